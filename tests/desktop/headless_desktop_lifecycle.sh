#!/usr/bin/env bash
# Starting and stopping the headless desktop leaves nothing behind, and run hands on the status.
set -u
script=$1
failures=0
# An ended process whose parent is gone may linger unreaped; it no longer runs.
running() { [ -r "/proc/$1/stat" ] && [ "$(cut -d")" -f2 "/proc/$1/stat" | cut -c2)" != Z ]; }
check() { if eval "$2"; then echo "PASS: $1"; else echo "FAIL: $1"; failures=$((failures + 1)); fi; }

env_file=$(mktemp -u)
"$script" start --compositor --env-file "$env_file"
check "start writes the client's variables" "grep -q DISPLAY= '$env_file' && grep -q PULSE_SERVER= '$env_file'"
dir=$(sed -n "s/^export KORVEL_DESKTOP_DIR='\(.*\)'$/\1/p" "$env_file")
pids=$(cut -d' ' -f1 "$dir/pids")
check "six processes started" "[ \$(echo \$pids | wc -w) -eq 6 ]"
alive=0; for p in $pids; do running "$p" && alive=$((alive + 1)); done
check "all of them running" "[ $alive -eq 6 ]"
"$script" stop --env-file "$env_file"
left=0; for p in $pids; do running "$p" && left=$((left + 1)); done
check "stop leaves no process behind" "[ $left -eq 0 ]"
check "stop removes the runtime folder" "[ ! -e '$dir' ] && [ ! -e '$env_file' ]"

"$script" run --no-tray --no-pulse -- sh -c 'exit 3'
check "run hands on the command's status" "[ $? -eq 3 ]"
display=$("$script" run --no-pulse -- sh -c 'echo $DISPLAY')
check "run gives the command its own display" "[ -n '$display' ] && [ '$display' != '${DISPLAY:-}' ]"

passed=$((8 - failures))
echo "$passed passed, $failures failed"
[ $failures -eq 0 ]
