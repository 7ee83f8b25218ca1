#!/usr/bin/env bash
# The inner loop of a developer: rebuild what changed and run the matching
# test files, in seconds where little changed.
#   tools/dev.sh              rebuild, then run every test file
#   tools/dev.sh FILTER       rebuild, then the test files whose names match
#                             FILTER (a regular expression, as testthat's
#                             filter: "tidiers", "routine-(fit|errors)")
#   tools/dev.sh --build      rebuild only
# The package goes into a library of its own (DEV_LIB, default .dev-lib/ at
# the top of the checkout), so the installed package that tools/test.sh and
# the user's sessions see is left alone. Needs what tools/setup.sh --tests
# installs.
#
# Incremental: make reuses an object file newer than its .cpp. Object files
# do not track the headers they include, so when any header in src/ is newer
# than the last shared object, every object file is rebuilt; ccache, where
# present, makes that rebuild cheap (it hashes the preprocessed source).
set -euo pipefail
cd "$(dirname "$0")/.."

build_only=no
filter=""
case "${1:-}" in
  --build) build_only=yes ;;
  -h|--help) sed -n '2,17p' "$0"; exit 0 ;;
  *) filter="${1:-}" ;;
esac

lib="${DEV_LIB:-$PWD/.dev-lib}"
mkdir -p "$lib"

shlib=src/borvik.tane.so
if [ -f "$shlib" ] && [ -n "$(find src -maxdepth 1 -name '*.h' -newer "$shlib" -print -quit)" ]; then
  rm -f src/*.o
fi

makevars=$(mktemp)
trap 'rm -f "$makevars"' EXIT
if command -v ccache >/dev/null 2>&1; then
  for var in CXX CXX11 CXX14 CXX17; do
    compiler=$(R CMD config "$var" 2>/dev/null || true)
    [ -n "$compiler" ] && echo "$var = ccache $compiler" >>"$makevars"
  done
fi

log=$(mktemp)
start=$(date +%s)
if ! R_MAKEVARS_USER="$makevars" MAKEFLAGS="-j${DEV_JOBS:-$(nproc)}" \
  R CMD INSTALL --no-test-load --no-docs --no-multiarch -l "$lib" . >"$log" 2>&1; then
  cat "$log" >&2
  rm -f "$log"
  exit 1
fi
rm -f "$log"
echo "built into $lib in $(( $(date +%s) - start )) s"
[ "$build_only" = yes ] && exit 0

R_LIBS="$lib${R_LIBS:+:$R_LIBS}" NOT_CRAN=true FILTER="$filter" Rscript --vanilla -e '
  filter <- Sys.getenv("FILTER")
  # Every failure of the run, not the first ten.
  options(testthat.summary.max_reports = 1000L)
  res <- testthat::test_dir("tests/testthat", package = "borvik.tane",
                            load_package = "installed", reporter = "summary",
                            filter = if (nzchar(filter)) filter,
                            stop_on_failure = TRUE)
  invisible(res)'
