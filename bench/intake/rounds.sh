#!/bin/sh
# Rounds of `run.R threads` that alternate builds, thread counts and what is
# timed, one fit per process, appending to threads.csv; the load averages
# (uptime) before each fit go to LOG.
#
# Usage: sh bench/intake/rounds.sh ROUNDS "THREADS ..." "MODES ..." LOG \
#          LABEL=LIB [LABEL=LIB ...]
#   MODES  whole (the benchmark's fit), triplets (the benchmark's fit with
#          its triplets converted inside the clock, triplets=1), engine
#          (engine=1), online (online=1)
# The builds go in the order given in odd rounds and in reverse in even ones.
# The corpus is /tmp/corpora/synth-1e6 (CORPUS overrides it). Run it under
# taskset to keep the fits on cores of their own.
rounds=$1; thread_counts=$2; modes=$3; log=$4
shift 4
here=$(dirname "$0")
corpus=${CORPUS:-/tmp/corpora/synth-1e6}
builds="$*"
reversed=""
for build in "$@"; do reversed="$build $reversed"; done
round=1
while [ "$round" -le "$rounds" ]; do
  for threads in $thread_counts; do
    for mode in $modes; do
      order=$builds
      [ $((round % 2)) -eq 0 ] && order=$reversed
      for build in $order; do
        label=${build%%=*}; lib=${build#*=}
        case $mode in
          whole) extra=""; name=$label ;;
          triplets) extra="triplets=1"; name="$label triplets" ;;
          engine) extra="engine=1"; name="$label engine" ;;
          online) extra="online=1"; name="$label lda_online" ;;
        esac
        echo "round $round threads $threads $name: $(uptime)" >> "$log"
        Rscript "$here/run.R" threads "$lib" "$name" corpus="$corpus" \
          threads="$threads" rounds=1 $extra
      done
    done
  done
  round=$((round + 1))
done
