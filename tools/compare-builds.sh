#!/usr/bin/env bash
# Compares the fit of another revision with the working tree's on a table of
# cases: the same .Random.seed afterwards, Lambda and Gamma within 1e-9
# relative, the same error class and text for the failing cases.
#   tools/compare-builds.sh [revision]     (default: a6ff942, the first,
#                                           straightforward engine)
set -euo pipefail
cd "$(dirname "$0")/.."
revision=${1:-a6ff942}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

git archive "$revision" | tar -x -C "$work" --one-top-level=old
mkdir -p "$work/old-lib" "$work/new-lib"
R CMD INSTALL --preclean -l "$work/old-lib" "$work/old" >"$work/old.log" 2>&1 || { cat "$work/old.log"; exit 1; }
R CMD INSTALL --preclean -l "$work/new-lib" . >"$work/new.log" 2>&1 || { cat "$work/new.log"; exit 1; }

for side in old new; do
  Rscript --vanilla tools/compare-cases.R "$work/$side-lib" "$work/$side.rds"
done
Rscript --vanilla -e '
  args <- commandArgs(TRUE)
  old <- readRDS(args[1]); new <- readRDS(args[2])
  relative <- function(a, b) if (length(a)) max(abs(a - b) / pmax(abs(a), abs(b), 1e-300)) else 0
  ok <- TRUE
  for (name in names(old)) {
    o <- old[[name]]; n <- new[[name]]
    same_seed <- identical(o$seed, n$seed)
    if (!is.null(o$error) || !is.null(n$error)) {
      same <- identical(o$error, n$error)
      cat(sprintf("%-28s error  %-5s seed %-5s %s\n", name, same, same_seed, o$error[2]))
      ok <- ok && same && same_seed
    } else {
      dl <- relative(o$fit$Lambda, n$fit$Lambda); dg <- relative(o$fit$Gamma, n$fit$Gamma)
      cat(sprintf("%-28s fit    seed %-5s Lambda %.1e Gamma %.1e\n", name, same_seed, dl, dg))
      ok <- ok && same_seed && dl <= 1e-9 && dg <= 1e-9
    }
  }
  if (!ok) quit(status = 1)
  cat("All cases agree.\n")' "$work/old.rds" "$work/new.rds"
