#!/usr/bin/env bash
# Load on the answering machine's one SIP port on 127.0.0.1, sized for a
# small CI machine: sipp places CALLS calls at RATE a second into a program
# that takes MAX_CALLS at once; each caller plays the A-law capture from
# the answer on and hangs up PAUSE_MS later. Every call must go through and
# leave its message: CALLS index lines, CALLS WAV files soxi reads, none
# shorter than the time between the beep and the hangup allows; no RTP may
# be ignored or go missing beyond what is in flight at each hangup.
# With "full", once MAX_CALLS calls record at once one more caller must
# get 486 Busy Here.
#   answering_machine_sip_load.sh PROGRAM SCENARIOS WORKDIR [CALLS RATE PAUSE_MS MAX_CALLS [full]]
set -uo pipefail
program=$1 scenarios=$2 work=$3
calls=${4:-100} rate=${5:-10} pause_ms=${6:-1500} max_calls=${7:-24} full=${8:-}

fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work" && mkdir -p "$work" || fail "cannot make $work"
mailbox=$work/mailbox
sox -n -r 8000 -b 16 -c 1 "$work/greeting.wav" synth 0.2 sine 440 vol 0.3 || fail "sox cannot make the greeting"

. "$(dirname "$0")/sip_machine.sh"
start_machine 1 --max-calls $max_calls --max-call-rate $((rate * 2)) --calls $calls --rings 0 \
  --greeting "$work/greeting.wav" --max-seconds 20 --mailbox "$mailbox"
grep -q "^taking up to $max_calls call(s) at once" "$work/am.out" || fail "the program does not take $max_calls calls at once"
printf 'SEQUENTIAL\n%s\n' "${ports[0]}" >"$work/lines.csv"

# One more caller once every line records: it must be turned away busy.
busy_probe() {
  for _ in $(seq 300); do
    [ "$(grep -c 'RecordStart' "$work/am.out")" -ge "$max_calls" ] && break
    sleep 0.05
  done
  [ "$(grep -c 'RecordStart' "$work/am.out")" -ge "$max_calls" ] || { echo "never $max_calls recording"; return 1; }
  timeout 20 sipp 127.0.0.1:"${ports[0]}" -i 127.0.0.1 -p 0 -mi 127.0.0.1 -mp 0 -nostdin -timeout 15s -timeout_error \
    -sf "$scenarios/caller_gets_busy.xml" -m 1 -key from '"One Too Many" <sip:5550100@127.0.0.1>' \
    -key hdr1 'X-Load: probe' -key hdr2 'X-Load: probe' >"$work/sipp-busy.out" 2>&1
}
if [ -n "$full" ]; then
  busy_probe &
  probe=$!
fi
run_sipp -sf "$scenarios/caller_leaves_message.xml" -inf "$work/lines.csv" -m $calls -r $rate -l $max_calls -d $pause_ms \
  -key from '"Load Caller" <sip:5550199@127.0.0.1>'
if [ -n "$full" ]; then
  wait $probe || { tail -20 "$work/sipp-busy.out"; fail "the call beyond $max_calls at once did not get 486 Busy Here"; }
fi
grep -v '^\[' "$work/am.out" | tail -8
[ $sipp_status -eq 0 ] || { tail -40 "$work/sipp.out"; cat "$work/sipp-errors.log" 2>/dev/null | head -40; fail "sipp reports failed calls ($sipp_status)"; }
[ $am_status -eq 0 ] || { tail -60 "$work/am.out"; fail "the program exited with $am_status"; }
grep -q '^check passed$' "$work/am.out" || fail "no passed check in the output"

shopt -s nullglob dotglob
wavs=("$mailbox"/*.wav)
[ ${#wavs[@]} -eq $calls ] || fail "the mailbox holds ${#wavs[@]} WAV files, not $calls"
[ "$(grep -c . "$mailbox/index.jsonl")" -eq $calls ] || fail "the index does not have $calls lines"
[ "$(grep -c '"ended":"hangup"' "$mailbox/index.jsonl")" -eq $calls ] || fail "not every message ended by its hangup"
# Recording starts after the 0.2 s greeting and the 0.4 s beep; the caller
# hangs up PAUSE_MS after the answer, and the capture is loud throughout.
# On a loaded machine sipp's pause may end late (see the RTP count below):
# up to a second longer is taken, a recording that outlived its hangup
# would run on for the 4 s of quiet.
low=$(awk -v p=$pause_ms 'BEGIN { print p / 1000 - 0.9 }') high=$(awk -v p=$pause_ms 'BEGIN { print p / 1000 + 0.6 }')
for f in "${wavs[@]}"; do
  seconds=$(soxi -D "$f") || fail "soxi cannot read $(basename "$f")"
  awk -v s="$seconds" -v lo=$low -v hi=$high 'BEGIN { exit !(s >= lo && s <= hi) }' ||
    fail "$(basename "$f") holds $seconds s, not $low to $high"
done

read -r sent received ignored < <(sed -n 's/^RTP packets: \([0-9]*\) sent, \([0-9]*\) received, \([0-9]*\) ignored$/\1 \2 \3/p' "$work/am.out")
[ -n "${received:-}" ] || fail "the program did not report its RTP"
[ "$ignored" -eq 0 ] || fail "$ignored RTP packets were ignored"
# sipp sends the capture's packets by their times in the capture (30 ms
# apart) from the ACK on; the BYE follows the pause. At most a couple of
# each call's packets may still be on the way when the line takes it. On a
# loaded machine sipp's pause may end late and let more of the capture go
# out first: up to a second's more is taken (a packet counted twice would
# still show).
capture=/usr/share/sip-tester/g711a.pcap
read -r before upto < <(python3 - "$capture" $pause_ms <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
pause = int(sys.argv[2]) / 1000
offset, times = 24, []
while offset + 16 <= len(data):
    sec, usec, size, _ = struct.unpack('<IIII', data[offset:offset + 16])
    times.append(sec + usec / 1e6)
    offset += 16 + size
print(sum(t - times[0] < pause for t in times), sum(t - times[0] <= pause + 1.0 for t in times))
PY
)
[ -n "${upto:-}" ] || fail "cannot read the capture $capture"
[ "$received" -ge $((calls * (before - 2))) ] || fail "$received RTP packets arrived, sipp sent $((calls * before)) or more"
[ "$received" -le $((calls * upto)) ] || fail "$received RTP packets arrived, more than the $((calls * upto)) sipp sends"
expected=$((calls * before))
echo "load checked: $calls calls, $calls messages, RTP $sent sent, $received received (sipp sent about $expected)"
