#!/bin/sh
# Runs the panel's fits from jobs.R's list, JOBS processes at once, each
# fit's output into LOG; fits already in cache/fits are skipped.
#   bench/defaults/run_panel.sh JOBS LOG [jobs.R arguments]
# e.g. bench/defaults/run_panel.sh 6 /tmp/peers.log part=peers
#      bench/defaults/run_panel.sh 1 /tmp/ours.log part=ours threads=8
set -e
jobs=$1; log=$2; shift 2
here=$(dirname "$0")
Rscript "$here/jobs.R" "$@" |
  OMP_NUM_THREADS=1 xargs -P "$jobs" -L 1 sh -c 'Rscript "$0"/fit.R "$@" 2>&1 || echo "FAILED: $*"' "$here" >> "$log"
