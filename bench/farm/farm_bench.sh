#!/usr/bin/env bash
# The farm's capacity: N = 1, 2, 4 answering machines (one per core, machine
# i on core FIRST+i) behind one Kamailio (deploy/kamailio, on the core after
# the machines), loaded through the balancer by N sipp processes, one per
# machine's share of the load, each on SIPP_CORES cores of its own above
# Kamailio's, so that the load generator grows with the farm and what is
# measured is the farm, not sipp. The callers stream the A-law capture's
# audio from their RTP sockets (see below on why not replay it).
# For each N it raises the load step by step, RATE calls a second per
# machine from the list, each call streaming the A-law capture until the
# machine ends its message after HOLD seconds, for SECONDS of arrivals; the
# highest step with 0 failed calls is what N machines hold. During each
# run it scrapes every machine's /metrics each second (the calls up, summed
# over the machines, give the concurrent calls held; each second's calls
# up, loop lag and CPU per machine go to the run's metrics.log) and at its end
# compares the messages the metrics count with the mailbox's. Reports each
# N's figure and its ratio to N times one machine's (the goal: within 10%).
# A benchmark, not a test: bounded (each run by its arrivals, the hold and
# a minute's margin), on 127.0.0.1.
#   farm_bench.sh PROGRAM [RATES [SECONDS [HOLD [COUNTS]]]]
#   e.g. farm_bench.sh build/normal/tools/answering_machine/answering_machine "30 40 50 60" 20 10 "1 2 4"
# Others' work on the same cores skews the figures: the bench prints the
# load average before each run; FARM_BENCH_FIRST_CORE moves the whole run.
set -uo pipefail
program=$(realpath "$1") rates=${2:-15 30 45} seconds=${3:-20} hold=${4:-10} counts=${5:-1 2 4}
here=$(cd "$(dirname "$0")" && pwd)
scenario=$here/../../tests/host/farm_caller.xml
. "$here/../../deploy/kamailio/farm.sh"
cores=$(nproc) clk=$(getconf CLK_TCK)
# FARM_BENCH_FIRST_CORE=K puts machine i on core K+i (default 1), to keep
# the run off cores other work holds.
first_core=${FARM_BENCH_FIRST_CORE:-1}
# FARM_BENCH_SIPP_CORES=K gives each sipp K cores (default 2).
sipp_cores=${FARM_BENCH_SIPP_CORES:-2}
work=$(mktemp -d /tmp/corvane-farm-bench-XXXXXX)
pids=() kamailio_pid= sipp_pids=()
stop_all() {
  local p
  for p in "${pids[@]}" "${sipp_pids[@]}" $kamailio_pid; do kill -KILL "$p" 2>/dev/null; done
  pids=() sipp_pids=() kamailio_pid=
}
# FARM_BENCH_KEEP=1 keeps the logs (the machines', Kamailio's, sipp's).
trap 'stop_all; [ -n "${FARM_BENCH_KEEP:-}" ] && echo "logs kept in $work" || rm -rf "$work"' EXIT
sox -n -r 8000 -b 16 -c 1 "$work/greeting.wav" synth 0.2 sine 440 vol 0.3 || exit 1
# The callers stream the capture's A-law audio from their own RTP sockets
# (rtp_stream) rather than replaying the capture (play_pcap_audio): a
# replay opens a raw UDP socket and a thread per call, and the kernel offers
# every UDP packet delivered on the host to each of those sockets, a cost
# that grows with the calls up on the whole host and falls on whoever sends
# to sipp, the machines. Four machines' calls made each machine's own
# packets dearer, so that N machines measured less than N times one.
capture=/usr/share/sip-tester/g711a.pcap
python3 - "$capture" "$work/capture.alaw" <<'PY' || exit 1
import struct, sys
data = open(sys.argv[1], "rb").read()
audio, at = bytearray(), 24
while at + 16 <= len(data):
    length = struct.unpack_from("<I", data, at + 8)[0]
    packet, at = at + 16, at + 16 + length
    ip = (data[packet + 14] & 0x0F) * 4
    audio += data[packet + 14 + ip + 8 + 12:at]
open(sys.argv[2], "wb").write(audio)
PY

# sum_metric NAME URL...: NAME summed over the machines' /metrics.
sum_metric() {
  local name=$1 url
  shift
  for url in "$@"; do curl -s --max-time 1 "$url"; done | awk -v n="$name" '$1 == n { s += $2 } END { print s + 0 }'
}

# run N RATE: one load of N machines at RATE calls a second each. Prints
# "failed peak messages kept listed".
run() {
  local n=$1 rate=$2 dir=$work/n$1-r$2 i ports=() urls=() calls
  mkdir -p "$dir"
  calls=$((n * rate * seconds))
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
  # sipp i places machine i's share, as callers 4i00N (N its call's number).
  local i0 c0 cpus
  for ((i = 0; i < n; i++)); do
    c0=$((balancer_core + 1 + i * sipp_cores))
    cpus=$(seq $c0 $((c0 + sipp_cores - 1)) | awk -v c="$cores" '$1 < c' | paste -sd,)
    [ -n "$cpus" ] || cpus=$((cores - 1))
    sed -e "s/4000\[call_number\]/4${i}00[call_number]/g" \
      -e "s|play_pcap_audio=\"$capture\"|rtp_stream=\"$work/capture.alaw,1,8\"|" "$scenario" >"$dir/caller-$i.xml"
    grep -q rtp_stream "$dir/caller-$i.xml" || { echo "the callers' scenario plays no capture" >&2; return 1; }
    timeout $((seconds + hold + 60)) taskset -c "$cpus" sipp 127.0.0.1:"$balancer_port" -i 127.0.0.1 -p 0 \
      -mi 127.0.0.1 -mp 0 -nostdin -timeout $((seconds + hold + 50))s -sf "$dir/caller-$i.xml" -m "$((rate * seconds))" \
      -r "$rate" -l "$((rate * seconds))" -trace_logs -log_file "$dir/sipp-$i.log" -trace_err \
      -error_file "$dir/sipp-errors-$i.log" -trace_stat -fd 1 -stf "$dir/sipp-stat-$i.csv" >"$dir/sipp-$i.out" 2>&1 &
    sipp_pids+=($!)
  done
  local peak=0 up t0=$SECONDS running ticks=() last_ms=$(( ${EPOCHREALTIME/./} / 1000 ))
  for ((i = 0; i < n; i++)); do ticks[i]=$(awk '{ print $14 + $15 }' "/proc/${pids[i]}/stat"); done
  while :; do
    running=0
    for p in "${sipp_pids[@]}"; do kill -0 "$p" 2>/dev/null && running=1; done
    [ $running -eq 1 ] || break
    # Each second: its offset; calls up, loop lag (ms) and CPU (% of a
    # core since the last line) of each machine; the kernel's dirty and
    # writeback page cache (kB).
    local line="$((SECONDS - t0))" total=0 m cpu now_ms
    now_ms=$(( ${EPOCHREALTIME/./} / 1000 ))
    for ((i = 0; i < n; i++)); do
      m=$(curl -s --max-time 1 "${urls[i]}" | awk '$1 == "corvane_calls_up" { c = $2 } $1 == "corvane_loop_lag_seconds" { l = $2 }
        END { printf "%d %s", c, l == "" ? "-" : sprintf("%.1f", l * 1000) }')
      cpu=$(awk '{ print $14 + $15 }' "/proc/${pids[i]}/stat" 2>/dev/null)
      line+=" $m $(( (${cpu:-0} - ${ticks[i]:-0}) * 100000 / clk / (now_ms - last_ms > 0 ? now_ms - last_ms : 1) ))%"
      ticks[i]=${cpu:-0}
      total=$((total + ${m%% *}))
    done
    last_ms=$now_ms
    echo "$line $(awk '$1 == "Dirty:" || $1 == "Writeback:" { printf " %s", $2 }' /proc/meminfo)" >>"$dir/metrics.log"
    up=$total
    [ "$up" -gt "$peak" ] && peak=$up
    sleep 1
  done
  for p in "${sipp_pids[@]}"; do wait "$p"; done
  sipp_pids=()
  local kept ended
  kept=$(sum_metric corvane_messages_kept_total "${urls[@]}")
  for p in "${pids[@]}"; do kill -TERM "$p"; done
  for p in "${pids[@]}"; do timeout 30 tail --pid="$p" -f /dev/null; wait "$p"; done
  pids=()
  kill -TERM "$kamailio_pid" && wait "$kamailio_pid"
  kamailio_pid=
  ended=$(cat "$dir"/sipp-*.log | grep -c '^ended ')
  local listed
  listed=$("$program" --list --mailbox "$dir/mailbox" | awk 'NR > 2' | wc -l)
  echo "$((calls - ended)) $peak $calls $kept $listed"
}

echo "$cores cores; machines on cores $first_core..$first_core+N-1, Kamailio on core $first_core+N, N sipp on $sipp_cores cores each above;" \
  "per machine steps of ${rates// /, } calls/s, $seconds s of arrivals, each call held $hold s"
declare -A held_calls=() held_rate=()
for n in $counts; do
  for rate in $rates; do
    echo "N=$n, $((n * rate)) calls/s: load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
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
