#!/usr/bin/env bash
# Reads an R CMD check log and passes only if there is no ERROR or WARNING
# and every NOTE is one that the machine, not the package, causes:
# - a new submission (CRAN incoming),
# - Debian's BH, which keeps Boost's headers outside BH's own directory,
# - no clock to compare file times with,
# - an installed size over the limit only through the debug information that
#   R's default -g puts into the shared object: that note is accepted when
#   the installed package, its shared objects stripped of debug information,
#   stays under the 5 MB the check allows.
set -euo pipefail
log=$1
check_dir=$(dirname "$log")
installed="$check_dir/$(basename "$check_dir" .Rcheck)"
status=$(grep -E "^Status:" "$log" || echo "Status: missing")
echo "$status"
# No status line: the check stopped before its end.
if [ "$status" = "Status: missing" ]; then
  echo "R CMD check did not finish: $log has no status line" >&2
  exit 1
fi
if grep -qE "^\* checking .*\.\.\. (ERROR|WARNING)" "$log"; then
  echo "R CMD check reported an ERROR or WARNING" >&2
  exit 1
fi
# Each NOTE block: the "* checking ... NOTE" line and its indented details.
notes=$(awk '/^\* checking .*\.\.\. NOTE/ {keep = 1; print; next}
             /^\* / {keep = 0}
             keep {print}' "$log")

size_without_debug_info_kb() {
  local copy
  copy=$(mktemp -d)
  cp -r "$installed" "$copy/"
  find "$copy" -name '*.so' -exec strip --strip-debug {} +
  du -sk "$copy" | cut -f1
  rm -rf "$copy"
}
if printf '%s\n' "$notes" | grep -q "checking installed package size ... NOTE" &&
   [ -d "$installed" ] && command -v strip >/dev/null 2>&1; then
  kb=$(size_without_debug_info_kb)
  echo "Installed size without debug information: $kb KB"
  if [ "$kb" -lt 5120 ]; then
    notes=$(printf '%s\n' "$notes" | awk '/^\* checking installed package size/ {skip = 1; next}
                                          /^\* / {skip = 0}
                                          !skip {print}')
  fi
fi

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
