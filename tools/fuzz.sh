#!/usr/bin/env bash
# Fuzzes the registered routine in a child R process (tools/fuzz-routine.R),
# or with --entries the other native entry points (tools/fuzz-entries.R),
# and judges the child from outside, so that a crash or a hang is caught too:
# the child must exit 0, print its closing "fuzz: passed" line and write
# nothing else on either stream.
#
#   tools/fuzz.sh                 10,000 calls or 300 s, seed 1
#   tools/fuzz.sh --short         500 calls or 60 s (CI)
#   tools/fuzz.sh --entries ...   the other entry points, with any option
#   tools/fuzz.sh --calls N --time S --seed S
#   tools/fuzz.sh --replay I      rerun call I of the seed, output shown
#   tools/fuzz.sh --gctorture STEP  every call under gctorture2(STEP): R
#                                 collects garbage at every STEP-th allocation
#                                 (slow: STEP 1 takes seconds per call)
#
# RSCRIPT names the command that runs the child (default Rscript); the
# sanitizer build sets it to a wrapper. R_LIBS chooses the package library.
set -euo pipefail
cd "$(dirname "$0")/.."

calls=10000 time_limit=300 seed=1 replay="" torture="" script=tools/fuzz-routine.R
while [ $# -gt 0 ]; do
  case "$1" in
    --short) calls=500; time_limit=60 ;;
    --calls) calls="$2"; shift ;;
    --time) time_limit="$2"; shift ;;
    --seed) seed="$2"; shift ;;
    --replay) replay="$2"; shift ;;
    --gctorture) torture="--gctorture $2"; shift ;;
    --entries) script=tools/fuzz-entries.R ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
rscript="${RSCRIPT:-Rscript}"

if [ -n "$replay" ]; then
  exec $rscript --vanilla "$script" --seed "$seed" --replay "$replay" $torture
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A call is bounded in work, so a child still running well past the time
# limit hangs.
status=0
timeout --signal=KILL $((time_limit + 300)) \
  $rscript --vanilla "$script" --calls "$calls" --time "$time_limit" \
  --seed "$seed" --progress "$work/progress" $torture >"$work/stdout" 2>"$work/stderr" ||
  status=$?

cat "$work/stdout"
last_call() { grep '^call ' "$work/progress" 2>/dev/null | tail -n 1; }
fail() {
  echo "fuzz: FAILED: $1" >&2
  if [ -s "$work/stderr" ]; then
    echo "--- child's error stream (first 40 lines):" >&2
    head -n 40 "$work/stderr" >&2
  fi
  if [ -s "$work/progress" ] && ! tail -n 1 "$work/progress" | grep -q '^done$'; then
    echo "--- the call in progress: $(last_call)" >&2
    n=$(last_call | sed -E 's/^call ([0-9]+).*/\1/')
    entries=""
    [ "$script" = tools/fuzz-entries.R ] && entries="--entries "
    echo "--- rerun it with: tools/fuzz.sh ${entries}--seed $seed --replay $n" >&2
  fi
  exit 1
}

if [ "$status" -eq 137 ]; then
  fail "the child was still running after $((time_limit + 300)) s (a hang)"
elif [ "$status" -gt 128 ]; then
  fail "the child R process died of signal $((status - 128))"
elif [ "$status" -ne 0 ]; then
  fail "the child exited with status $status"
elif [ -s "$work/stderr" ]; then
  fail "the child wrote on its error stream"
elif [ "$(tail -n 1 "$work/stdout")" != "fuzz: passed" ]; then
  fail "the child did not report a pass"
elif [ "$(grep -vc '^fuzz: ' "$work/stdout")" -ne 0 ]; then
  fail "the child wrote more than its report on its output stream"
fi
