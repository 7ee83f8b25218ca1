#!/usr/bin/env bash
# Reads an R CMD check log and passes only if there is no ERROR or WARNING
# and every NOTE is one that the machine, not the package, causes:
# - a new submission (CRAN incoming),
# - Debian's BH, which keeps Boost's headers outside BH's own directory,
# - no clock to compare file times with.
set -euo pipefail
log=$1
status=$(grep -E "^Status:" "$log" || echo "Status: missing")
echo "$status"
if grep -qE "^\* checking .*\.\.\. (ERROR|WARNING)" "$log"; then
  echo "R CMD check reported an ERROR or WARNING" >&2
  exit 1
fi
# Each NOTE block: the "* checking ... NOTE" line and its indented details.
notes=$(awk '/^\* checking .*\.\.\. NOTE/ {keep = 1; print; next}
             /^\* / {keep = 0}
             keep {print}' "$log")
if [ -n "$notes" ]; then
  unexplained=$(printf '%s\n' "$notes" | grep -vE \
    "^\* checking .*NOTE$|^Maintainer:|New submission|LinkingTo.* for .BH. is unused|unable to verify current time|^ *$" || true)
  if [ -n "$unexplained" ]; then
    echo "R CMD check gave NOTEs that the package causes:" >&2
    printf '%s\n' "$unexplained" >&2
    exit 1
  fi
fi
echo "R CMD check passed."
