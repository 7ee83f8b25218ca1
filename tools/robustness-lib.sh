# Shell functions shared by tools/sanitize.sh and tools/valgrind.sh (sourced,
# not run).

# Copies the package sources of the working tree (without git data, the
# benchmarks and built objects) to $2, so that a private build never writes
# objects into the developer's src/.
copy_package_source() {
  local root="$1" dest="$2"
  mkdir -p "$dest"
  tar -C "$root" --exclude=./.git --exclude=./bench --exclude='*.o' \
    --exclude='*.so' -cf - . | tar -C "$dest" -xf -
}

# Installs the package at $1 into the library $2 with the extra make
# variables of the file $3 (may be empty), in parallel, without R's test load
# (a sanitized library cannot be loaded into an uninstrumented R). The
# shared object keeps its debug information (STRIP_SHLIB empty, see
# src/Makevars), for the file and line of each frame of a report.
install_private() {
  local pkg="$1" lib="$2" makevars="$3" log="$4" user
  mkdir -p "$lib"
  user="$(dirname "$log")/private-build.Makevars"
  { if [ -n "$makevars" ]; then cat "$makevars"; fi; echo "STRIP_SHLIB ="; } >"$user"
  if ! env R_MAKEVARS_USER="$user" MAKEFLAGS="-j$(nproc)" \
      R CMD INSTALL --preclean --no-test-load --library="$lib" "$pkg" \
      >"$log" 2>&1; then
    cat "$log" >&2
    echo "installing $pkg failed" >&2
    return 1
  fi
}

# Installs Debian packages that are missing, when running as root. (The R
# packages the tests need come from tools/setup.sh --tests.) Off Debian it
# checks nothing: the caller tests for what it needs.
ensure_debs() {
  local missing="" p
  command -v dpkg-query >/dev/null 2>&1 || return 0
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" ||
      missing="$missing $p"
  done
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" != 0 ] || ! command -v apt-get >/dev/null 2>&1; then
    echo "missing Debian packages:$missing (install them as root)" >&2
    return 1
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
}

# The R expression that runs the test suite in $1 against the installed
# package, which must come from the library $2; extra testthat filter $3.
suite_expression() {
  cat <<EOF
lib <- normalizePath("$2")
suppressPackageStartupMessages(library(borvik.tane))
where <- normalizePath(find.package("borvik.tane"))
if (!startsWith(where, lib)) stop("borvik.tane was loaded from ", where, ", not ", lib)
options(testthat.progress.max_fails = 1000)
res <- testthat::test_dir("$1", package = "borvik.tane", load_package = "installed",
                          reporter = "summary", stop_on_failure = TRUE,
                          filter = ${3:-NULL})
EOF
}
