#!/usr/bin/env bash
# Builds borvik.tane with AddressSanitizer and UndefinedBehaviorSanitizer
# (gcc's -fsanitize=address,undefined) into a private library and runs the
# whole test suite and the routine fuzzer under them. Any sanitizer report,
# from R or from any child process it starts, fails the run.
#
#   tools/sanitize.sh              test suite + fuzzer (10,000 calls / 300 s)
#   tools/sanitize.sh --short      test suite + fuzzer (500 calls / 60 s), for CI
#   tools/sanitize.sh --calls N --time S --seed S
#   tools/sanitize.sh --self-test  shows that a heap overflow and a signed
#                                  overflow planted in a scratch copy fail it
#   --keep DIR                     build and logs in DIR, kept afterwards
#
# R itself is not built with ASan, so the sanitizer runtime is preloaded
# (LD_PRELOAD) into every R process. Leak detection is off: R keeps its heap
# to the end by design. Allocations the allocator cannot satisfy return null
# (allocator_may_return_null), as malloc does, so that the package's own
# out-of-memory handling is what gets tested.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/tools/robustness-lib.sh"

fuzz_args=() self_test=no keep=""
while [ $# -gt 0 ]; do
  case "$1" in
    --short) fuzz_args+=(--short) ;;
    --calls|--time|--seed) fuzz_args+=("$1" "$2"); shift ;;
    --self-test) self_test=yes ;;
    --keep) keep="$2"; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

started=$(date +%s)
ensure_debs libgcc-12-dev
libasan=$(readlink -f "$(gcc -print-file-name=libasan.so)")
if [ ! -f "$libasan" ]; then
  echo "gcc's libasan.so was not found (Debian: libgcc-12-dev)" >&2
  exit 1
fi

if [ -n "$keep" ]; then work="$keep"; rm -rf "$work"; mkdir -p "$work"
else work=$(mktemp -d); trap 'rm -rf "$work"' EXIT; fi
work="$(cd "$work" && pwd)"

cat >"$work/Makevars" <<'EOF'
SANITIZE = -fsanitize=address,undefined -fno-omit-frame-pointer
CFLAGS = -g -O1 $(SANITIZE)
CXXFLAGS = -g -O1 $(SANITIZE)
CXX11FLAGS = -g -O1 $(SANITIZE)
CXX14FLAGS = -g -O1 $(SANITIZE)
CXX17FLAGS = -g -O1 $(SANITIZE)
CXX20FLAGS = -g -O1 $(SANITIZE)
LDFLAGS = $(SANITIZE)
EOF

# An Rscript that runs under the sanitizers, with the private library first.
make_wrapper() {
  local lib="$1" reports="$2" wrapper="$3"
  mkdir -p "$reports"
  cat >"$wrapper" <<EOF
#!/bin/sh
export LD_PRELOAD="$libasan"
export ASAN_OPTIONS="detect_leaks=0:allocator_may_return_null=1:log_path=$reports/asan"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan"
export R_LIBS="$lib"
export NOT_CRAN=true
export BORVIK_TANE_INSTRUMENTED=sanitizers
exec Rscript "\$@"
EOF
  chmod +x "$wrapper"
}

# Prints every sanitizer report found in the report files of $1 and in the
# logs $2...; fails if there is one. ASan writes its reports to the files;
# UBSan, a runtime of its own here, always writes to the error stream (and
# halts), so the logs of the runs are searched as well. The allocator's notice
# that it could not satisfy a request (the out-of-memory tests) is no report.
report_pattern='ERROR: AddressSanitizer|AddressSanitizer:DEADLYSIGNAL|runtime error:|SUMMARY: [A-Za-z]*Sanitizer'
check_reports() {
  local reports="$1" found=no f
  shift
  for f in "$reports"/*; do
    [ -e "$f" ] || continue
    if grep -qv 'WARNING: AddressSanitizer failed to allocate' "$f"; then
      found=yes
      echo "--- sanitizer report $f:" >&2
      cat "$f" >&2
    fi
  done
  for f in "$@"; do
    if grep -qE "$report_pattern" "$f"; then
      found=yes
      echo "--- sanitizer report in $f:" >&2
      grep -E -A 30 "$report_pattern" "$f" | head -n 200 >&2
    fi
  done
  [ "$found" = no ]
}

build() {
  local pkg="$1" lib="$2"
  install_private "$pkg" "$lib" "$work/Makevars" "$work/install.log"
  if ! ldd "$lib/borvik.tane/libs/borvik.tane.so" | grep -q libasan; then
    echo "the private build is not instrumented (see $work/install.log)" >&2
    exit 1
  fi
}

if [ "$self_test" = yes ]; then
  # A scratch copy with a unit that, when asked through the environment, reads
  # past a heap block or overflows a signed int as the library loads.
  copy_package_source "$root" "$work/pkg"
  cat >"$work/pkg/src/zz_sanitizer_self_test.cpp" <<'EOF'
#include <climits>
#include <cstdlib>
#include <cstring>
namespace {
char* volatile escaped;  // keeps the compiler from eliding the block
struct PlantedFault {
  PlantedFault() {
    const char* kind = std::getenv("PLANTED_FAULT");
    if (kind == nullptr) return;
    if (kind[0] == 'h') {
      escaped = new char[16];
      std::memset(escaped, 0, 17 + std::atoi(kind + 1));
      delete[] escaped;
    } else {
      volatile int big = INT_MAX;
      volatile int y = big + std::atoi(kind + 1) + 1;
      (void)y;
    }
  }
} planted_fault;
}  // namespace
EOF
  build "$work/pkg" "$work/lib"
  for fault in h0 u0; do
    reports="$work/reports-$fault"
    make_wrapper "$work/lib" "$reports" "$work/Rscript-san"
    log="$work/self-test-$fault.log"
    PLANTED_FAULT=$fault "$work/Rscript-san" --vanilla -e 'library(borvik.tane)' \
      >"$log" 2>&1 || true
    if check_reports "$reports" "$log" 2>/dev/null; then
      echo "self-test FAILED: the planted fault $fault went unreported" >&2
      exit 1
    fi
    echo "self-test: planted fault $fault reported: $(cat "$reports"/* "$log" 2>/dev/null | grep -Eo 'ERROR: AddressSanitizer: [a-z-]*|runtime error: .*' | head -n 1)"
  done
  make_wrapper "$work/lib" "$work/reports-none" "$work/Rscript-san"
  "$work/Rscript-san" --vanilla -e 'library(borvik.tane)' >"$work/self-test-none.log" 2>&1
  check_reports "$work/reports-none" "$work/self-test-none.log"
  echo "self-test: passed (no report without a planted fault)"
  exit 0
fi

copy_package_source "$root" "$work/pkg"
build "$work/pkg" "$work/lib"
make_wrapper "$work/lib" "$work/reports" "$work/Rscript-san"
echo "sanitizers: built in $(($(date +%s) - started)) s; running the test suite"

status=0
(cd "$work/pkg" && "$work/Rscript-san" --vanilla \
  -e "$(suite_expression "$work/pkg/tests/testthat" "$work/lib")") 2>&1 |
  tee "$work/suite.log" || status=$?
echo "sanitizers: test suite done at $(($(date +%s) - started)) s; running the fuzzer"
(cd "$work/pkg" && RSCRIPT="$work/Rscript-san" bash tools/fuzz.sh "${fuzz_args[@]}") 2>&1 |
  tee "$work/fuzz.log" || status=$?

if ! check_reports "$work/reports" "$work/suite.log" "$work/fuzz.log"; then
  echo "sanitizers: FAILED: see the reports above" >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "sanitizers: no sanitizer report, but FAILED: the test suite or the fuzzer failed" >&2
  exit 1
fi
echo "sanitizers: passed, no report ($(($(date +%s) - started)) s)"
