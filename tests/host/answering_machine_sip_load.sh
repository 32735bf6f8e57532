#!/usr/bin/env bash
# Load on the answering machine, sized for a small CI machine: sipp places
# 100 calls at 10 a second, spread over the program's SIP lines on
# 127.0.0.1 in turn; each caller plays the A-law capture from the answer
# on and hangs up 1.5 s later. Every call must go through and leave its
# message: 100 index lines, 100 WAV files soxi reads, none shorter than
# the time between the beep and the hangup allows; no RTP may be ignored
# or go missing beyond what is in flight at each hangup.
#   answering_machine_sip_load.sh PROGRAM SCENARIOS WORKDIR
set -uo pipefail
program=$1 scenarios=$2 work=$3
calls=100 lines=24 pause_ms=1500

fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work" && mkdir -p "$work" || fail "cannot make $work"
mailbox=$work/mailbox
sox -n -r 8000 -b 16 -c 1 "$work/greeting.wav" synth 0.2 sine 440 vol 0.3 || fail "sox cannot make the greeting"

. "$(dirname "$0")/sip_machine.sh"
start_machine $lines --sip-lines $lines --calls $calls --rings 0 --greeting "$work/greeting.wav" --max-seconds 10 \
  --mailbox "$mailbox"

# Call n goes to line n mod lines.
{
  echo SEQUENTIAL
  for ((n = 0; n < calls; n++)); do echo "${ports[n % lines]}"; done
} >"$work/lines.csv"

run_sipp -sf "$scenarios/caller_leaves_message.xml" -inf "$work/lines.csv" -m $calls -r 10 -l 40 -d $pause_ms \
  -key from '"Load Caller" <sip:5550199@127.0.0.1>'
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
# hangs up 1.5 s after the answer, and the capture is loud throughout.
for f in "${wavs[@]}"; do
  seconds=$(soxi -D "$f") || fail "soxi cannot read $(basename "$f")"
  awk -v s="$seconds" 'BEGIN { exit !(s >= 0.6 && s <= 1.1) }' || fail "$(basename "$f") holds $seconds s, not 0.6 to 1.1"
done

read -r sent received ignored < <(sed -n 's/^RTP packets: \([0-9]*\) sent, \([0-9]*\) received, \([0-9]*\) ignored$/\1 \2 \3/p' "$work/am.out")
[ -n "${received:-}" ] || fail "the program did not report its RTP"
[ "$ignored" -eq 0 ] || fail "$ignored RTP packets were ignored"
# sipp sends the capture's packets by their times in the capture (30 ms
# apart) from the ACK on; the BYE follows the pause. At most a couple of
# each call's packets may still be on the way when the line takes it.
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
print(sum(t - times[0] < pause for t in times), sum(t - times[0] <= pause + 0.005 for t in times))
PY
)
[ -n "${upto:-}" ] || fail "cannot read the capture $capture"
[ "$received" -ge $((calls * (before - 2))) ] || fail "$received RTP packets arrived, sipp sent $((calls * before)) or more"
[ "$received" -le $((calls * upto)) ] || fail "$received RTP packets arrived, more than the $((calls * upto)) sipp sent"
expected=$((calls * before))
echo "load checked: $calls calls, $calls messages, RTP $sent sent, $received received (sipp sent about $expected)"
