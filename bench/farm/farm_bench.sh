#!/usr/bin/env bash
# The farm's capacity: N = 1, 2, 4 answering machines (one per core, machine
# i on core i) behind one Kamailio (deploy/kamailio, on the core after the
# machines), loaded by sipp (on the remaining cores) through the balancer.
# For each N it raises the load step by step, RATE calls a second per
# machine from the list, each call playing the A-law capture until the
# machine ends its message after HOLD seconds, for SECONDS of arrivals; the
# highest step with 0 failed calls is what N machines hold. During each
# run it scrapes every machine's /metrics each second (the calls up, summed
# over the machines, give the concurrent calls held) and at its end
# compares the messages the metrics count with the mailbox's. Reports each
# N's figure and its ratio to N times one machine's (the goal: within 10%).
# A benchmark, not a test: bounded (each run by its arrivals, the hold and
# a minute's margin), on 127.0.0.1.
#   farm_bench.sh PROGRAM [RATES [SECONDS [HOLD [COUNTS]]]]
#   e.g. farm_bench.sh build/normal/tools/answering_machine/answering_machine "15 30 45" 20 10 "1 2 4"
set -uo pipefail
program=$(realpath "$1") rates=${2:-15 30 45} seconds=${3:-20} hold=${4:-10} counts=${5:-1 2 4}
here=$(cd "$(dirname "$0")" && pwd)
scenario=$here/../../tests/host/farm_caller.xml
. "$here/../../deploy/kamailio/farm.sh"
cores=$(nproc)
# FARM_BENCH_FIRST_CORE=K puts machine i on core K+i (default 1), to keep
# the run off cores other work holds.
first_core=${FARM_BENCH_FIRST_CORE:-1}
work=$(mktemp -d /tmp/corvane-farm-bench-XXXXXX)
pids=() kamailio_pid= sipp_pid=
stop_all() {
  local p
  for p in "${pids[@]}" $sipp_pid $kamailio_pid; do kill -KILL "$p" 2>/dev/null; done
  pids=() sipp_pid= kamailio_pid=
}
# FARM_BENCH_KEEP=1 keeps the logs (the machines', Kamailio's, sipp's).
trap 'stop_all; [ -n "${FARM_BENCH_KEEP:-}" ] && echo "logs kept in $work" || rm -rf "$work"' EXIT
sox -n -r 8000 -b 16 -c 1 "$work/greeting.wav" synth 0.2 sine 440 vol 0.3 || exit 1

# sum_metric NAME URL...: NAME summed over the machines' /metrics.
sum_metric() {
  local name=$1 url
  shift
  for url in "$@"; do curl -s --max-time 1 "$url"; done | awk -v n="$name" '$1 == n { s += $2 } END { print s + 0 }'
}

# run N RATE: one load of N machines at RATE calls a second each. Prints
# "failed peak messages kept listed".
run() {
  local n=$1 rate=$2 dir=$work/n$1-r$2 i ports=() urls=() calls total_rate
  mkdir -p "$dir"
  total_rate=$((n * rate)) calls=$((n * rate * seconds))
  for ((i = 0; i < n; i++)); do
    farm_prefix=(taskset -c $((first_core + i)))
    farm_start_machine "$program" "$dir/machine-$i.log" 0 0 --sip-user "m$i" --rings 0 --greeting "$work/greeting.wav" \
      --max-seconds "$hold" --silence-seconds 600 --max-call-rate $((rate * 2)) --mailbox "$dir/mailbox" || return 1
    pids+=("$machine_pid") ports+=("$machine_port") urls+=("$machine_metrics")
  done
  farm_prefix=()
  farm_write_list "$dir/dispatcher.list" "${ports[@]}"
  local balancer_port
  balancer_port=$(farm_free_udp_port)
  farm_start_kamailio "$dir" "$balancer_port" 1 || return 1
  local balancer_core=$((first_core + n)) p
  for p in $kamailio_pid $(pgrep -P "$kamailio_pid"); do taskset -pc $balancer_core "$p" >/dev/null; done
  for p in "${ports[@]}"; do farm_wait_state "$dir" "$p" AP 10 || return 1; done
  local others
  others=$(seq $((balancer_core + 1)) $((cores - 1)) | paste -sd,)
  [ -n "$others" ] || others=0
  timeout $((seconds + hold + 60)) taskset -c "$others" sipp 127.0.0.1:"$balancer_port" -i 127.0.0.1 -p 0 \
    -mi 127.0.0.1 -mp 0 -nostdin -timeout $((seconds + hold + 50))s -sf "$scenario" -m "$calls" -r "$total_rate" \
    -l "$calls" -trace_logs -log_file "$dir/sipp.log" -trace_err -error_file "$dir/sipp-errors.log" >"$dir/sipp.out" 2>&1 &
  sipp_pid=$!
  local peak=0 up
  while kill -0 "$sipp_pid" 2>/dev/null; do
    up=$(sum_metric corvane_calls_up "${urls[@]}")
    [ "$up" -gt "$peak" ] && peak=$up
    sleep 1
  done
  wait "$sipp_pid"
  sipp_pid=
  local kept ended
  kept=$(sum_metric corvane_messages_kept_total "${urls[@]}")
  for p in "${pids[@]}"; do kill -TERM "$p"; done
  for p in "${pids[@]}"; do timeout 30 tail --pid="$p" -f /dev/null; wait "$p"; done
  pids=()
  kill -TERM "$kamailio_pid" && wait "$kamailio_pid"
  kamailio_pid=
  ended=$(grep -c '^ended ' "$dir/sipp.log")
  local listed
  listed=$("$program" --list --mailbox "$dir/mailbox" | awk 'NR > 2' | wc -l)
  echo "$((calls - ended)) $peak $calls $kept $listed"
}

echo "$cores cores; machines on cores $first_core..$first_core+N-1, Kamailio on core $first_core+N, sipp on the cores above;" \
  "per machine steps of ${rates// /, } calls/s, $seconds s of arrivals, each call held $hold s"
declare -A held_calls=() held_rate=()
for n in $counts; do
  for rate in $rates; do
    run "$n" "$rate" >"$work/result" || { echo "N=$n: the farm did not start"; stop_all; break; }
    read -r failed peak messages kept listed <"$work/result"
    echo "N=$n, $((n * rate)) calls/s: $messages calls, $failed failed, $peak up at once at most (metrics);" \
      "messages: $kept kept (metrics), $listed in the mailbox$([ "$kept" -eq "$listed" ] || echo ' MISMATCH')"
    [ "$failed" -eq 0 ] || break
    held_calls[$n]=$peak held_rate[$n]=$((n * rate))
  done
done
first=${counts%% *}
for n in $counts; do
  [ -n "${held_calls[$n]:-}" ] || { echo "N=$n: no step held with 0 failed"; continue; }
  base_calls=${held_calls[$first]:-0} base_rate=${held_rate[$first]:-0}
  awk -v n="$n" -v f="$first" -v c="${held_calls[$n]}" -v r="${held_rate[$n]}" -v bc="$base_calls" -v br="$base_rate" \
    'BEGIN { printf "N=%d held %d concurrent calls at %d calls/s with 0 failed: %.2f and %.2f of %d x N=%d\n",
             n, c, r, bc ? c / (bc * n / f) : 0, br ? r / (br * n / f) : 0, n / f, f }'
done
