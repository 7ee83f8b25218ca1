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

debs="r-base-dev r-cran-rcpp r-cran-rcpparmadillo r-cran-bh r-cran-matrix"
r_pkgs="Rcpp RcppArmadillo BH Matrix"
bench=no
for arg in "$@"; do
  case "$arg" in
    --tests)
      debs="$debs r-cran-testthat r-cran-slam r-cran-bit64 qpdf"
      r_pkgs="$r_pkgs testthat slam bit64" ;;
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
  missing=""
  for p in $debs; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
  done
  if [ -n "$missing" ]; then
    $as_root apt-get update -qq
    $as_root env DEBIAN_FRONTEND=noninteractive \
      apt-get install -y -qq --no-install-recommends $missing
  fi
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
  R_PKGS="$r_pkgs" Rscript --vanilla -e '
    lib <- Sys.getenv("R_LIBS_USER")
    dir.create(lib, recursive = TRUE, showWarnings = FALSE)
    .libPaths(c(lib, .libPaths()))
    need <- setdiff(strsplit(Sys.getenv("R_PKGS"), " ")[[1]],
                    rownames(installed.packages()))
    if (length(need)) {
      if (identical(getOption("repos")[["CRAN"]], "@CRAN@")) chooseCRANmirror(ind = 1)
      install.packages(need, lib = lib)
    }'
fi

log=$(mktemp)
if ! R CMD INSTALL . >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
rm -f "$log"
echo "borvik.tane $(Rscript -e 'cat(format(packageVersion("borvik.tane")))') is installed."
