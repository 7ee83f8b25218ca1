#!/usr/bin/env bash
# Installs what the tests need, then runs the whole test suite against the
# installed package, slow and child-process tests included.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh --tests
NOT_CRAN=true Rscript --vanilla -e '
  options(testthat.progress.max_fails = 1000)
  res <- testthat::test_dir("tests/testthat", package = "borvik.tane",
                            load_package = "installed", reporter = "summary",
                            stop_on_failure = TRUE)
  invisible(res)'
