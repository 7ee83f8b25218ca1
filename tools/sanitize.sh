#!/usr/bin/env bash
# Builds borvik.tane with gcc's sanitizers into a private library and runs
# tests under them. Any sanitizer report, from R or from any child process
# it starts, fails the run.
#
# AddressSanitizer and UndefinedBehaviorSanitizer (-fsanitize=address,undefined):
#   tools/sanitize.sh              test suite + fuzzer (10,000 calls / 300 s)
#   tools/sanitize.sh --short      test suite + fuzzer (500 calls / 60 s), for CI
#   tools/sanitize.sh --calls N --time S --seed S
#   tools/sanitize.sh --self-test  shows that a heap overflow and a signed
#                                  overflow planted in a scratch copy fail it
# ThreadSanitizer (-fsanitize=thread):
#   tools/sanitize.sh --threads    the threaded tests: test-threads.R
#                                  (with its SIGINT test, whose child R
#                                  process runs under TSan too),
#                                  test-inference-native.R and
#                                  test-start-draws.R (the start values
#                                  shared over a team)
#   tools/sanitize.sh --threads --self-test
#                                  shows that a data race planted in a scratch
#                                  copy, between two items of a parallel
#                                  loop, fails it
# Both:
#   --keep DIR                     build and logs in DIR, kept afterwards
#
# R itself is not built with a sanitizer, so the sanitizer runtime is
# preloaded (LD_PRELOAD) into every R process, and so into every process R
# starts.
#
# ASan/UBSan: leak detection is off: R keeps its heap to the end by design.
# Allocations the allocator cannot satisfy return null
# (allocator_may_return_null), as malloc does, so that the package's own
# out-of-memory handling is what gets tested.
#
# TSan: two things stand between an uninstrumented R and TSan.
# - libtsan sets itself up at its first intercepted call. A shell's first
#   one is _setjmp, whose interceptor jumps through a pointer that only the
#   set-up fills in, so every `sh -c` of R's system() would crash. A tiny
#   library preloaded after libtsan (tsan-init.so, built here) calls
#   __tsan_init() as it loads, which makes every process started under the
#   preload safe, shells included.
# - OpenMP's runtime, libgomp, is not instrumented: TSan does not see the
#   ordering its barriers give, and would report every value that OpenMP
#   hands to the threads of a region as a race. The package hands nothing
#   over that way: each parallel loop reaches its threads through one atomic
#   pointer stored with release and loaded with acquire ordering, and R's
#   thread waits for an atomic count of the threads done (src/thread_team.*);
#   TSan sees both. So no suppression is needed and none is used: every race
#   between the package's own accesses is reported, as the self-test shows.
#   Races inside libgomp itself are not checked.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/tools/robustness-lib.sh"

fuzz_args=() self_test=no keep="" threads=no
while [ $# -gt 0 ]; do
  case "$1" in
    --threads) threads=yes ;;
    --short) fuzz_args+=(--short) ;;
    --calls|--time|--seed) fuzz_args+=("$1" "$2"); shift ;;
    --self-test) self_test=yes ;;
    --keep) keep="$2"; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
if [ "$threads" = yes ] && [ "${#fuzz_args[@]}" -gt 0 ]; then
  echo "--threads runs the threaded tests, not the fuzzer: no fuzzer options" >&2
  exit 2
fi

started=$(date +%s)
ensure_debs libgcc-12-dev
if [ "$threads" = yes ]; then runtime_name=libtsan.so; else runtime_name=libasan.so; fi
runtime=$(readlink -f "$(gcc -print-file-name=$runtime_name)")
if [ ! -f "$runtime" ]; then
  echo "gcc's $runtime_name was not found (Debian: libgcc-12-dev)" >&2
  exit 1
fi

if [ -n "$keep" ]; then work="$keep"; rm -rf "$work"; mkdir -p "$work"
else work=$(mktemp -d); trap 'rm -rf "$work"' EXIT; fi
work="$(cd "$work" && pwd)"

if [ "$threads" = yes ]; then
  sanitize="-fsanitize=thread"
  cat >"$work/tsan-init.c" <<'EOF'
/* Sets libtsan up as it is preloaded, before the program's first call. */
extern void __tsan_init(void);
__attribute__((constructor)) static void tsan_init_early(void) { __tsan_init(); }
EOF
  gcc -shared -fPIC -o "$work/tsan-init.so" "$work/tsan-init.c" "$runtime"
  preload="$runtime $work/tsan-init.so"
else
  sanitize="-fsanitize=address,undefined"
  preload="$runtime"
fi

cat >"$work/Makevars" <<EOF
SANITIZE = $sanitize -fno-omit-frame-pointer
CFLAGS = -g -O1 \$(SANITIZE)
CXXFLAGS = -g -O1 \$(SANITIZE)
CXX11FLAGS = -g -O1 \$(SANITIZE)
CXX14FLAGS = -g -O1 \$(SANITIZE)
CXX17FLAGS = -g -O1 \$(SANITIZE)
CXX20FLAGS = -g -O1 \$(SANITIZE)
LDFLAGS = \$(SANITIZE)
EOF

# An Rscript that runs under the sanitizers, with the private library first.
make_wrapper() {
  local lib="$1" reports="$2" wrapper="$3" options
  mkdir -p "$reports"
  if [ "$threads" = yes ]; then
    options="export TSAN_OPTIONS=\"log_path=$reports/tsan:second_deadlock_stack=1\"
export BORVIK_TANE_INSTRUMENTED=thread-sanitizer"
  else
    options="export ASAN_OPTIONS=\"detect_leaks=0:allocator_may_return_null=1:log_path=$reports/asan\"
export UBSAN_OPTIONS=\"print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan\"
export BORVIK_TANE_INSTRUMENTED=sanitizers"
  fi
  cat >"$wrapper" <<EOF
#!/bin/sh
export LD_PRELOAD="$preload"
$options
export R_LIBS="$lib"
export NOT_CRAN=true
exec Rscript "\$@"
EOF
  chmod +x "$wrapper"
}

# Prints every sanitizer report found in the report files of $1 and in the
# logs $2...; fails if there is one. ASan and TSan write their reports to
# the files; UBSan, a runtime of its own here, always writes to the error
# stream (and halts), so the logs of the runs are searched as well. The
# allocator's notice that it could not satisfy a request (the out-of-memory
# tests) is no report.
report_pattern='ERROR: AddressSanitizer|AddressSanitizer:DEADLYSIGNAL|WARNING: ThreadSanitizer|FATAL: ThreadSanitizer|ThreadSanitizer:DEADLYSIGNAL|runtime error:|SUMMARY: [A-Za-z]*Sanitizer'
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
  if ! ldd "$lib/borvik.tane/libs/borvik.tane.so" | grep -q "${runtime_name%.so}"; then
    echo "the private build is not instrumented (see $work/install.log)" >&2
    exit 1
  fi
}

# Loads the library of the scratch copy with the planted fault $1 (none if
# empty) into an R under the sanitizers; $2 names the reports and the log.
load_scratch_copy() {
  local fault="$1" name="$2"
  make_wrapper "$work/lib" "$work/reports-$name" "$work/Rscript-san"
  env ${fault:+PLANTED_FAULT="$fault"} "$work/Rscript-san" --vanilla \
    -e 'library(borvik.tane)' >"$work/self-test-$name.log" 2>&1 || [ -n "$fault" ]
}

# Shows that each planted fault of $@ is reported, and that none is
# reported without one.
self_test_faults() {
  local fault
  build "$work/pkg" "$work/lib"
  for fault in "$@"; do
    load_scratch_copy "$fault" "$fault"
    if check_reports "$work/reports-$fault" "$work/self-test-$fault.log" 2>/dev/null; then
      echo "self-test FAILED: the planted fault $fault went unreported" >&2
      exit 1
    fi
    echo "self-test: planted fault $fault reported: $(cat "$work/reports-$fault"/* "$work/self-test-$fault.log" 2>/dev/null | grep -Eo 'ERROR: AddressSanitizer: [a-z-]*|WARNING: ThreadSanitizer: [a-z ]*|runtime error: .*' | head -n 1)"
  done
  load_scratch_copy "" none
  check_reports "$work/reports-none" "$work/self-test-none.log"
  echo "self-test: passed (no report without a planted fault)"
}

if [ "$self_test" = yes ] && [ "$threads" = yes ]; then
  # A scratch copy with a unit that, when asked through the environment,
  # runs a parallel loop of the package's own thread team on four threads
  # whose items all add to one plain counter, as the library loads.
  copy_package_source "$root" "$work/pkg"
  cat >"$work/pkg/src/zz_sanitizer_self_test.cpp" <<'EOF'
#include <cstdlib>
#include "thread_team.h"
namespace {
volatile long counter;
struct PlantedRace {
  PlantedRace() {
    if (std::getenv("PLANTED_FAULT") == nullptr) return;
    const borvik::no_poll nothing;
    const borvik::thread_team team(4, nothing);
    team.run(4096, [](std::size_t i, const borvik::task_context&) {
      counter = counter + static_cast<long>(i);
    });
  }
} planted_race;
}  // namespace
EOF
  self_test_faults race
  exit 0
fi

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
  self_test_faults h0 u0
  exit 0
fi

copy_package_source "$root" "$work/pkg"
build "$work/pkg" "$work/lib"
make_wrapper "$work/lib" "$work/reports" "$work/Rscript-san"
echo "sanitizers: built in $(($(date +%s) - started)) s; running the test suite"

status=0
if [ "$threads" = yes ]; then
  # The threaded tests only: the rest of the suite runs on R's thread alone.
  (cd "$work/pkg" && "$work/Rscript-san" --vanilla \
    -e "$(suite_expression "$work/pkg/tests/testthat" "$work/lib" \
          '"^(threads|inference-native|start-draws)$"')") 2>&1 |
    tee "$work/suite.log" || status=$?
  logs=("$work/suite.log")
else
  (cd "$work/pkg" && "$work/Rscript-san" --vanilla \
    -e "$(suite_expression "$work/pkg/tests/testthat" "$work/lib")") 2>&1 |
    tee "$work/suite.log" || status=$?
  echo "sanitizers: test suite done at $(($(date +%s) - started)) s; running the fuzzer"
  (cd "$work/pkg" && RSCRIPT="$work/Rscript-san" bash tools/fuzz.sh "${fuzz_args[@]}") 2>&1 |
    tee "$work/fuzz.log" || status=$?
  logs=("$work/suite.log" "$work/fuzz.log")
fi

if ! check_reports "$work/reports" "${logs[@]}"; then
  echo "sanitizers: FAILED: see the reports above" >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "sanitizers: no sanitizer report, but FAILED: the tests or the fuzzer failed" >&2
  exit 1
fi
echo "sanitizers: passed, no report ($(($(date +%s) - started)) s)"
