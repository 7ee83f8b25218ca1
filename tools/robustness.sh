#!/usr/bin/env bash
# Runs the robustness checks one after another, then lists each one's verdict
# and time; exits non-zero if any failed (all of them run regardless).
#
#   tools/robustness.sh           the long forms, for a release (about 20 min
#                                 here): the full fuzzers of the routine and
#                                 of the other entry points, both under
#                                 gctorture, the tests under process and
#                                 memory limits, the leak check, the whole suite
#                                 and the full fuzzer under ASan/UBSan, the
#                                 threaded tests under TSan, the whole suite
#                                 under memcheck, and the three runners'
#                                 self-tests
#   tools/robustness.sh --short   the short forms, for CI (.ci/run, about
#                                 9 min): the short fuzzers of the routine
#                                 and of the other entry points, the latter
#                                 briefly under gctorture, the tests under
#                                 process and memory limits, the suite and the
#                                 short fuzzer under ASan/UBSan, the threaded
#                                 tests under TSan, the routine's argument
#                                 and error tests under memcheck, the leak
#                                 check, the digamma verifier's short form
#
# The fuzzer and the leak check use the installed package (R_LIBS chooses
# the library), so install the working tree first; the sanitizer and
# memcheck runs make their own private builds of it. Each tool's header says
# what it checks; tools/README.md has the overview.
set -uo pipefail
cd "$(dirname "$0")/.."

short=no
case "${1:-}" in
  "") ;;
  --short) short=yes ;;
  *) echo "usage: tools/robustness.sh [--short]" >&2; exit 2 ;;
esac

if ! Rscript --vanilla -e 'invisible(find.package("borvik.tane"))' >/dev/null 2>&1; then
  echo "robustness: borvik.tane is not installed (R_LIBS chooses the library)" >&2
  exit 1
fi

verdicts=() failed=0
run() {
  local started status=0 seconds
  started=$(date +%s)
  echo "=== robustness: $*"
  "$@" || status=$?
  seconds=$(($(date +%s) - started))
  if [ "$status" -eq 0 ]; then
    verdicts+=("passed  $(printf '%5d' "$seconds") s  $*")
  else
    verdicts+=("FAILED  $(printf '%5d' "$seconds") s  $*")
    failed=$((failed + 1))
  fi
}

# The test files that run child R processes under ulimit -v, a limit on
# processes and R's vector heap limit, with thread counts far above the
# cores: the routine's memory exhaustion, the memory check, the threads and
# the streams (whose files hold other tests of those units as well).
limits() {
  NOT_CRAN=true Rscript --vanilla -e 'testthat::test_dir("tests/testthat", package = "borvik.tane", load_package = "installed", reporter = "summary", filter = "^(routine-memory|fit-memory|threads|stream)$", stop_on_failure = TRUE)'
}

if [ "$short" = yes ]; then
  run bash tools/fuzz.sh --short
  run bash tools/fuzz.sh --entries --short
  run bash tools/fuzz.sh --entries --gctorture 5 --calls 60
  run limits
  run bash tools/sanitize.sh --short
  run bash tools/sanitize.sh --threads
  run bash tools/valgrind.sh --filter "routine-(boundary|errors)"
  run Rscript --vanilla tools/leak-check.R
  run Rscript --vanilla tools/digamma-verify.R --short
else
  run bash tools/fuzz.sh
  run bash tools/fuzz.sh --gctorture 10 --calls 300
  run bash tools/fuzz.sh --entries
  run bash tools/fuzz.sh --entries --gctorture 2 --calls 300
  run limits
  run Rscript --vanilla tools/leak-check.R
  run bash tools/sanitize.sh
  run bash tools/sanitize.sh --self-test
  run bash tools/sanitize.sh --threads
  run bash tools/sanitize.sh --threads --self-test
  run bash tools/valgrind.sh
  run bash tools/valgrind.sh --self-test
  run Rscript --vanilla tools/digamma-verify.R
fi

echo "=== robustness: verdicts"
printf '%s\n' "${verdicts[@]}"
if [ "$failed" -gt 0 ]; then
  echo "robustness: FAILED ($failed of ${#verdicts[@]})"
  exit 1
fi
echo "robustness: passed (${#verdicts[@]} of ${#verdicts[@]})"
