#!/usr/bin/env bash
# Installs what borvik.tane needs on Debian, then the package itself.
#   tools/setup.sh           what a fit needs
#   tools/setup.sh --tests   also what the tests and R CMD check need
#   tools/setup.sh --bench   also what bench/run and bench/profile need
#                            (scikit-learn, gensim, npm, time, perf; Debian's
#                            packages only)
# As root (or with password-less sudo) it uses Debian's packages; otherwise it
# installs the missing R packages from CRAN into the user's library.
set -euo pipefail
cd "$(dirname "$0")/.."

debs="r-base-dev r-cran-rcpp r-cran-rcpparmadillo r-cran-bh r-cran-matrix r-cran-generics r-cran-cli"
r_pkgs="Rcpp RcppArmadillo BH Matrix generics cli"
# What the tests use that Debian does not package comes from CRAN, as root
# too: topicmodels (built on Debian's libgsl-dev, with tm and modeltools),
# LDAvis (with proxy, and RJSONIO from CRAN) and seededlda (with quanteda,
# on Debian's stringi and the like; see install_seededlda below).
cran_pkgs=""
seededlda=no
bench=no
for arg in "$@"; do
  case "$arg" in
    --tests)
      debs="$debs r-cran-testthat r-cran-slam r-cran-bit64 r-cran-tibble r-cran-jsonlite qpdf"
      debs="$debs libgsl-dev r-cran-tm r-cran-modeltools r-cran-proxy"
      debs="$debs r-cran-stringi r-cran-snowballc r-cran-xml2 r-cran-yaml"
      debs="$debs r-cran-magrittr r-cran-fastmatch r-cran-isocodes r-cran-lifecycle"
      r_pkgs="$r_pkgs testthat slam bit64 tibble jsonlite tm modeltools proxy"
      cran_pkgs="topicmodels LDAvis"
      seededlda=yes ;;
    --bench)
      bench=yes
      debs="$debs r-cran-jsonlite r-cran-bench python3-sklearn python3-gensim"
      debs="$debs python3-scipy python3-threadpoolctl npm time linux-perf"
      r_pkgs="$r_pkgs jsonlite bench" ;;
    *) echo "unknown option: $arg (--tests, --bench)" >&2; exit 2 ;;
  esac
done

if [ "$(id -u)" = 0 ]; then
  as_root=""
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  as_root="sudo"
else
  as_root="no"
fi

if [ "$as_root" != "no" ] && command -v apt-get >/dev/null 2>&1; then
  # A machine whose Node.js comes with its own npm (not Debian's nodejs)
  # cannot take Debian's npm beside it, and needs none.
  if command -v npm >/dev/null 2>&1; then
    debs=$(echo " $debs " | sed 's/ npm / /')
  fi
  missing=""
  for p in $debs; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
  done
  if [ -n "$missing" ]; then
    $as_root apt-get update -qq
    $as_root env DEBIAN_FRONTEND=noninteractive \
      apt-get install -y -qq --no-install-recommends $missing
  fi
  # As root, into R's default library.
  from_cran="$cran_pkgs"
  cran_lib="default"
  cran_prefix="$as_root"
else
  if [ "$bench" = yes ]; then
    echo "Without root the benchmark's Debian packages are not installed:" \
      "python3-sklearn python3-gensim python3-scipy python3-threadpoolctl" \
      "npm time linux-perf." >&2
  fi
  command -v Rscript >/dev/null 2>&1 || {
    echo "R is not installed and there is no root access to install it." >&2
    exit 1
  }
  # Without root, everything into the user's library.
  from_cran="$r_pkgs $cran_pkgs"
  cran_lib="user"
  cran_prefix=""
fi
# The start of both R scripts below: `lib`, the library that CRAN's
# packages go into (R's default one as root, else the user's), first on
# R's library path, and use_cran(), which picks a mirror if none is set.
r_preamble='
  if (Sys.getenv("R_LIB") == "user") {
    lib <- Sys.getenv("R_LIBS_USER")
    dir.create(lib, recursive = TRUE, showWarnings = FALSE)
    .libPaths(c(lib, .libPaths()))
  }
  lib <- .libPaths()[1L]
  use_cran <- function() {
    if (identical(getOption("repos")[["CRAN"]], "@CRAN@")) chooseCRANmirror(ind = 1)
  }
'
if [ -n "${from_cran// /}" ]; then
  $cran_prefix env R_PKGS="$from_cran" R_LIB="$cran_lib" Rscript --vanilla -e "$r_preamble"'
    need <- setdiff(strsplit(trimws(Sys.getenv("R_PKGS")), " +")[[1]],
                    rownames(installed.packages()))
    if (length(need)) {
      use_cran()
      install.packages(need, lib = lib)
    }'
fi

# seededlda needs proxyC, whose C++ uses Armadillo features newer than
# Debian's RcppArmadillo: proxyC and seededlda are compiled against a current
# RcppArmadillo (with the Rcpp it needs) held in a throwaway library, so that
# this package itself is still built and tested on Debian's.
if [ "$seededlda" = yes ]; then
  $cran_prefix env R_LIB="$cran_lib" MAKEFLAGS="-j$(nproc)" Rscript --vanilla -e "$r_preamble"'
    if (!requireNamespace("seededlda", quietly = TRUE)) {
      use_cran()
      build_lib <- tempfile("seededlda-build-")
      dir.create(build_lib)
      tryCatch({
        install.packages("RcppArmadillo", lib = build_lib)
        .libPaths(c(lib, build_lib, .libPaths()[-1L]))
        install.packages("seededlda", lib = lib, Ncpus = parallel::detectCores())
      }, error = function(e) message(conditionMessage(e)))
      unlink(build_lib, recursive = TRUE)
      # One peer for one test: without it that test is skipped (and says
      # so), the rest runs.
      if (!requireNamespace("seededlda", quietly = TRUE)) {
        message("seededlda could not be installed: its test will be skipped")
      }
    }'
fi

# --preclean and --clean: object files left in src/ by an earlier build
# would be linked as they are even where a header they include has changed.
log=$(mktemp)
if ! R CMD INSTALL --preclean --clean . >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
rm -f "$log"
echo "borvik.tane $(Rscript -e 'cat(format(packageVersion("borvik.tane")))') is installed."
