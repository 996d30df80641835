#!/usr/bin/env bash
# Sets up what is missing, builds Korvel, checks its formatting and runs every test, then runs the
# tests again under AddressSanitizer with UndefinedBehaviorSanitizer. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
. scripts/build.sh
jobs=$(nproc)

scripts/check-format.sh

build_korvel
ctest --test-dir build --output-on-failure -j "$jobs"

build build-asan -DCMAKE_BUILD_TYPE=Debug -DKORVEL_SANITIZE=address,undefined
# The GNOME tests run once, above: a library that the portal capture loads and unloads again
# takes the only pointer to an allocation of its own with it, which LSan then reports as lost
# from an unknown module (with dlclose stubbed out, nothing is reported).
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE wayland

# The engine's threads under ThreadSanitizer; reports that lie wholly inside Qt are only counted.
build build-tsan -DCMAKE_BUILD_TYPE=Debug -DKORVEL_SANITIZE=thread -- tst_CaptureEngine tst_CaptureEngineMP3 tst_CaptureEngineFiles
rm -f build-tsan/tsan-log.*
# With exitcode=0 a fatal TSan stop exits with 0 too; a test program fails all the same when it
# ends before all its functions ran (tests/every_function_ran.sh), and so does a log that tells of
# one. TSan stops a process that starts a thread after it started a QProcess child while it had
# threads, so diskFillsWhileTheEncoderRuns (which runs itself again through unshare) is left out
# here, as are the desktop tests, which start players and windows.
KORVEL_TEST_LEAVE_OUT="tst_CaptureEngineMP3::diskFillsWhileTheEncoderRuns" \
TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp:log_path=$PWD/build-tsan/tsan-log:exitcode=0" \
  ctest --test-dir build-tsan -L engine -LE desktop --output-on-failure -j "$jobs"
scripts/tsan-korvel-reports.sh "$PWD" build-tsan/tsan-log.*
