#!/usr/bin/env bash
# The answering machine itself (greeting, beep, recording, mailbox) on one
# core, taking CALLS concurrent sipp calls on its one SIP port on 127.0.0.1:
# sipp places them at RATE a second, each playing the A-law capture and
# hanging up PAUSE_MS after the answer, so that all are up at once for a
# while. Reports whether every call went through and left its message, and
# the program's CPU: in all, and second by second (the busiest second, and
# the mean while every call was up). A benchmark, not a test.
#   machine_on_one_core.sh PROGRAM SCENARIOS [CALLS [RATE [PAUSE_MS [CORE [LOAD]]]]]
# LOAD is capture (the default: sipp replays the capture through raw
# sockets) or stream (sipp streams the capture's payloads from each call's
# own RTP socket). With the capture, sipp holds a raw socket per call, and
# the kernel matches every UDP packet on the host against each of them:
# at 1,000 calls that walk is charged to the program's own sends, a fifth
# of its CPU, which the stream load leaves out.
set -uo pipefail
program=$1 scenarios=$2 calls=${3:-1000} rate=${4:-100} pause_ms=${5:-12000} core=${6:-1} load=${7:-capture}
work=$(mktemp -d /tmp/corvane-machine-XXXXXX)
am=
trap '[ -n "$am" ] && kill $am 2>/dev/null; rm -rf "$work"' EXIT
capture=/usr/share/sip-tester/g711a.pcap
scenario="$scenarios/caller_leaves_message.xml"
case $load in
  capture) ;;
  stream)
    # The capture's RTP payloads (Ethernet, IPv4, UDP, 12-byte RTP) as one
    # raw A-law file, and the scenario streaming it once as PCMA.
    python3 - "$capture" "$work/capture.alaw" <<'PY' || exit 1
import struct, sys
data = open(sys.argv[1], "rb").read()
out, at = bytearray(), 24
while at + 16 <= len(data):
    (length,) = struct.unpack_from("<I", data, at + 8)
    packet, at = at + 16, at + 16 + length
    ip = (data[packet + 14] & 0x0F) * 4
    out += data[packet + 14 + ip + 8 + 12 : at]
open(sys.argv[2], "wb").write(out)
PY
    sed "s|play_pcap_audio=\"$capture\"|rtp_stream=\"$work/capture.alaw,1,8\"|" "$scenario" >"$work/caller_streams.xml"
    grep -q rtp_stream "$work/caller_streams.xml" || { echo "the scenario plays no capture to stream"; exit 1; }
    scenario="$work/caller_streams.xml" ;;
  *) echo "LOAD is capture or stream"; exit 2 ;;
esac
sox -n -r 8000 -b 16 -c 1 "$work/greeting.wav" synth 0.2 sine 440 vol 0.3 || exit 1
others=$(seq 0 $(($(nproc) - 1)) | grep -vx "$core" | paste -sd,)
taskset -c "$core" "$program" --sip-listen 127.0.0.1:0 --max-calls "$calls" --calls "$calls" --rings 0 \
  --greeting "$work/greeting.wav" --max-seconds $((pause_ms / 1000 + 10)) --silence-seconds 600 \
  --max-call-rate $((rate * 2)) --mailbox "$work/mailbox" >"$work/am.out" 2>&1 &
am=$!
port=
for _ in $(seq 100); do
  port=$(grep -o 'SIP line sip:[^@]*@127\.0\.0\.1:[0-9]*' "$work/am.out" | sed 's/.*://')
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { cat "$work/am.out"; echo "the program did not start"; exit 1; }
printf 'SEQUENTIAL\n%s\n' "$port" >"$work/lines.csv"
ticks=$(getconf CLK_TCK)
cpu() { awk '{ print $14 + $15 }' /proc/$am/stat 2>/dev/null; }
timeout $((calls / rate + pause_ms / 1000 + 60)) taskset -c "$others" sipp 127.0.0.1:"$port" -i 127.0.0.1 -p 0 \
  -mi 127.0.0.1 -mp 0 -nostdin -timeout $((calls / rate + pause_ms / 1000 + 50))s -timeout_error \
  -sf "$scenario" -inf "$work/lines.csv" -m "$calls" -r "$rate" -l "$calls" \
  -d "$pause_ms" -key from '"Load Caller" <sip:5550199@127.0.0.1>' >"$work/sipp.out" 2>&1 &
sipp=$!
samples=()
start=$(cpu)
while kill -0 $sipp 2>/dev/null; do
  sleep 1
  samples+=("$(cpu)")
done
wait $sipp
sipp_status=$?
timeout 30 tail --pid=$am -f /dev/null
# It ends after CALLS calls: with calls refused or lost, never on its own.
if kill -0 $am 2>/dev/null; then
  echo "the program had not taken every call 30 s after sipp ended: stopped"
  kill $am
fi
wait $am
am_status=$?
am=
# While every call is up: from the last call's answer (calls/rate s in) to
# the first hangup (pause_ms after the first answer).
full_from=$((calls / rate + 1)) full_to=$((pause_ms / 1000))
printf '%s\n' "${samples[@]}" | awk -v t=$ticks -v s0="$start" -v a=$full_from -v b=$full_to '
  { d = ($1 - prev) / t; if (NR == 1) d = ($1 - s0) / t; prev = $1; if (d > peak) peak = d
    if (NR > a && NR <= b) { full += d; n++ } total = $1 - s0 }
  END { printf "program CPU: %.1f s in all; busiest second %.0f%% of the core; %.0f%% while all calls were up (%d s)\n",
               total / t, 100 * peak, n ? 100 * full / n : 0, n }'
messages=$(ls "$work/mailbox"/*.wav 2>/dev/null | wc -l)
echo "$(nproc) cores, the program on core $core; $calls calls at $rate/s, each $pause_ms ms, $load load: sipp exit $sipp_status," \
  "program exit $am_status, $messages messages; $(grep '^RTP packets' "$work/am.out")"
grep '^summary' "$work/am.out"
[ $sipp_status -eq 0 ] && [ $am_status -eq 0 ] && [ "$messages" -eq "$calls" ]
