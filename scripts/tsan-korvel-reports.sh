#!/usr/bin/env bash
# Reads ThreadSanitizer logs and fails when a report concerns Korvel's code. A data race whose two
# accesses both lie wholly inside Qt (Debian's Qt is not built for TSan, so it cannot see Qt's own
# futex locks) is Qt's affair and only counted; every other report, and a process TSan stopped,
# fails.
# Usage: tsan-korvel-reports.sh SOURCE_ROOT LOG...
set -euo pipefail
root=$1; shift
[ $# -gt 0 ] && [ -e "$1" ] || { echo "ThreadSanitizer: no reports"; exit 0; }

awk -v root="$root" '
  function finish() {
    if (!inReport) return
    if (!isRace || ours) { print report; bad++ } else qt++
    inReport = 0
  }
  # A process it stopped ("… is not supported. Dying") ran only part of its tests.
  /^==[0-9]+==ThreadSanitizer: .*Dying/ { finish(); print; stopped++; next }
  /^WARNING: ThreadSanitizer:/ {
    finish()
    inReport = 1; report = ""; ours = 0; stanza = 0
    isRace = ($0 ~ /data race/)
  }
  inReport {
    report = report $0 "\n"
    if ($0 ~ /^  (Write|Read|Atomic|Previous)/) { stanza++; inAccess = 1 }
    else if ($0 ~ /^  [A-Z]/ || $0 ~ /^SUMMARY/) inAccess = 0
    if (inAccess && stanza <= 2 && (index($0, root "/src/") || index($0, root "/tests/"))) ours = 1
    if ($0 ~ /^SUMMARY/) finish()
  }
  END {
    finish()
    printf "ThreadSanitizer: %d report(s) in Korvel code, %d inside Qt alone, %d process(es) stopped\n", bad, qt, stopped
    exit bad + stopped > 0
  }
' "$@"
