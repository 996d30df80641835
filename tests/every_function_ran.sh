#!/usr/bin/env bash
# Runs a Qt Test program and fails when it ended before every test function it was to run had
# run: a sanitizer that stops a program with an exit status of 0 (ThreadSanitizer's "Dying" with
# exitcode=0) would otherwise pass it.
# Usage: every_function_ran.sh PROGRAM [FUNCTION[:ROW]…]  (no FUNCTION: all that PROGRAM lists)
# KORVEL_TEST_LEAVE_OUT="PROGRAM::FUNCTION …" runs all of PROGRAM's functions but those, and says so.
set -euo pipefail
program=$1; shift
name=$(basename "$program")

expected=()
for argument in "$@"; do
  [[ $argument == -* ]] || expected+=("${argument%%:*}")
done
if [ ${#expected[@]} -eq 0 ]; then
  listing=$("$program" -functions) || { echo "every_function_ran: $name -functions failed" >&2; exit 1; }
  mapfile -t expected < <(printf '%s\n' "$listing" | sed -n 's/^\([A-Za-z_][A-Za-z0-9_]*\)()$/\1/p')
  left_out=()
  for entry in ${KORVEL_TEST_LEAVE_OUT:-}; do
    [ "${entry%%::*}" != "$name" ] || left_out+=("${entry#*::}")
  done
  if [ ${#left_out[@]} -gt 0 ]; then
    mapfile -t expected < <(printf '%s\n' "${expected[@]}" | grep -vxF -f <(printf '%s\n' "${left_out[@]}"))
    echo "every_function_ran: $name runs without ${left_out[*]} here"
    set -- "${expected[@]}" "$@"
  fi
fi

log=$(mktemp "${TMPDIR:-/tmp}/every-function-ran.XXXXXX")
trap 'rm -f "$log"' EXIT
status=0
"$program" "$@" -o "$log,txt" -o -,txt || status=$?
[ "$status" -eq 0 ] || exit "$status"

# Every outcome line names its function, as in "PASS   : Class::function(row)".
mapfile -t ran < <(sed -n 's/^[A-Z!]* *: [A-Za-z0-9_:]*::\([A-Za-z_][A-Za-z0-9_]*\)(.*/\1/p' "$log" | sort -u)
# A test case skipped as a whole at its start runs none of its functions, and says so.
if grep -q '^SKIP *: [A-Za-z0-9_:]*::initTestCase()' "$log"; then exit 0; fi

# No pipe into grep -q here: under pipefail its early exit fails the writer now and then.
missing=()
for function in "${expected[@]}"; do
  [[ " ${ran[*]} " == *" $function "* ]] || missing+=("$function")
done
if [ ${#missing[@]} -gt 0 ] || ! grep -q '^Totals: ' "$log"; then
  echo "every_function_ran: $(basename "$program") exited with status 0 before it ran" \
    "${missing[*]:-its totals}" >&2
  exit 1
fi
