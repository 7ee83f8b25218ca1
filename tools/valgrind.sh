#!/usr/bin/env bash
# Runs the test suite under valgrind's memcheck (`R -d valgrind`) against a
# private build of the working tree, then reads valgrind's log. It fails on
# any invalid read or write, invalid or mismatched free, use of uninitialised
# memory, and on any block "definitely lost" whose allocation stack passes
# through this package's code (its shared object, its sources or the
# header-only libraries compiled into it).
#
#   tools/valgrind.sh            the test suite (8 to 11 minutes)
#   tools/valgrind.sh --quick    without the tests that start child R
#                                processes (interrupts, memory limits), which
#                                run uninstrumented anyway
#   tools/valgrind.sh --filter REGEX   only the test files matching REGEX
#   tools/valgrind.sh --self-test  shows that an invalid read, a jump on an
#                                uninitialised value and a lost block planted
#                                in a scratch copy fail it
#   --keep DIR                   build and logs in DIR, kept afterwards
#
# Child R processes started by tests are not traced (the fuzzer under the
# sanitizers, tools/sanitize.sh, covers those paths). Under valgrind the long
# double arithmetic inside digamma is done in double precision, so the last
# bits of a fit differ from a native run's: the tests therefore compare a
# child's fits with another child's only, never with this process's.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/tools/robustness-lib.sh"

filter=NULL invert=FALSE keep="" self_test=no
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) filter='"^routine-(interrupt|memory)$"'; invert=TRUE ;;
    --filter) filter="\"$2\""; invert=FALSE; shift ;;
    --self-test) self_test=yes ;;
    --keep) keep="$2"; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

started=$(date +%s)
ensure_debs valgrind
command -v valgrind >/dev/null 2>&1 || { echo "valgrind is not installed" >&2; exit 1; }

if [ -n "$keep" ]; then work="$keep"; rm -rf "$work"; mkdir -p "$work"
else work=$(mktemp -d); trap 'rm -rf "$work"' EXIT; fi
work="$(cd "$work" && pwd)"
mkdir -p "$work/logs"

memcheck="valgrind --tool=memcheck --leak-check=full --track-origins=yes \
  --fullpath-after= --num-callers=40 --log-file=$work/logs/memcheck.%p.log"
# A frame is this package's when it lies in its shared object or in its
# sources, including the header-only libraries compiled into it.
own_frames="borvik\\.tane\\.so|$work/pkg/src/|/RcppArmadillo/include/|/Rcpp/include/|/BH/include/"
read_logs() {
  Rscript --vanilla "$root/tools/valgrind-log.R" "$own_frames" "$work"/logs/memcheck.*.log
}

copy_package_source "$root" "$work/pkg"

if [ "$self_test" = yes ]; then
  cp "$root/tools/memcheck-self-test.cpp" "$work/pkg/src/zz_memcheck_self_test.cpp"
  install_private "$work/pkg" "$work/lib" "" "$work/install.log"
  R_LIBS="$work/lib" PLANTED_FAULTS=1 R -d "$memcheck" --vanilla --no-echo \
    -e 'library(borvik.tane)' >"$work/self-test.log" 2>&1 || true
  if read_logs >"$work/self-test-report.log"; then
    cat "$work/self-test-report.log"
    echo "self-test FAILED: the planted faults went unreported" >&2
    exit 1
  fi
  for kind in "Invalid read" "uninitialised" "leak from this package"; do
    if ! grep -q "$kind" "$work/self-test-report.log"; then
      cat "$work/self-test-report.log"
      echo "self-test FAILED: no record of: $kind" >&2
      exit 1
    fi
  done
  echo "self-test: the invalid read, the uninitialised jump and the lost block were reported"
  rm -f "$work"/logs/memcheck.*.log
  R_LIBS="$work/lib" R -d "$memcheck" --vanilla --no-echo -e 'library(borvik.tane)' \
    >"$work/self-test-none.log" 2>&1
  read_logs
  echo "self-test: passed (no record without the planted faults)"
  exit 0
fi

install_private "$work/pkg" "$work/lib" "" "$work/install.log"
suite_expression "$work/pkg/tests/testthat" "$work/lib" "$filter, invert = $invert" \
  >"$work/suite.R"
echo "valgrind: built in $(($(date +%s) - started)) s; running the test suite"

status=0
(cd "$work/pkg" &&
  R_LIBS="$work/lib" NOT_CRAN=true BORVIK_TANE_INSTRUMENTED=valgrind \
  R -d "$memcheck" --vanilla --no-echo -f "$work/suite.R") 2>&1 | tee "$work/suite.log" ||
  status=$?
echo "valgrind: test suite done at $(($(date +%s) - started)) s; reading the log"

if ! read_logs; then
  echo "valgrind: FAILED: memcheck found errors (above)" >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "valgrind: no memcheck error, but FAILED: the test suite failed under valgrind" >&2
  exit 1
fi
echo "valgrind: passed ($(($(date +%s) - started)) s)"
