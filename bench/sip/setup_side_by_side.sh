#!/usr/bin/env bash
# Two builds' call set-up side by side in one run: bench_sip_setup of a
# baseline build and of this one, in turn, ROUNDS times at the same rate,
# each run in a fresh process, so that both meet the same machine at the
# same time. Prints each run's line with the build it came from.
#   setup_side_by_side.sh BASE_BENCH NEW_BENCH [RATE [SECONDS [ROUNDS]]]
set -uo pipefail
base=$1 new=$2 rate=${3:-300} seconds=${4:-20} rounds=${5:-2}
echo "call set-up side by side: $(nproc) cores, rate $rate/s, $seconds s a run, $rounds round(s)"
for ((r = 1; r <= rounds; r++)); do
  for side in base new; do
    bench=$base
    [ $side = new ] && bench=$new
    line=$(timeout $((seconds * 3 + 60)) "$bench" --rate "$rate" --seconds "$seconds" 2>/dev/null | tail -1)
    echo "$side  $line"
  done
done
