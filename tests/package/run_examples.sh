#!/usr/bin/env bash
# Runs the example programs built from the installed package and checks
# what each left behind:
#   run_examples.sh EXAMPLES_BUILD SIPP_SCENARIOS WORKDIR
# (a) the simulated line on the virtual clock, (b) a SIP line called once by
# sipp on 127.0.0.1, (c) the sound card as an ALSA PCM of its own (a file
# plugin over the null device, defined by ALSA_CONFIG_PATH), bounded in time.
set -uo pipefail
built=$1 scenarios=$2 work=$3

fail() { echo "FAIL: $*" >&2; exit 1; }
seconds_between() { awk -v s="$1" -v lo="$2" -v hi="$3" 'BEGIN { exit !(s >= lo && s <= hi) }'; }

rm -rf "$work" && mkdir -p "$work" || fail "cannot make $work"
sox -n -r 8000 -b 16 -c 1 "$work/prompt.wav" synth 1.0 sine 440 vol 0.3 || fail "sox cannot make the prompt"

# (a) Two rings, the prompt (1 s), then the caller until it hangs up 4 s
# after the second ring: about 3 s recorded.
timeout 20 "$built/simulated_line/answer_and_record" --virtual "$work/prompt.wav" "$work/simulated.wav" \
  >"$work/simulated.out" 2>&1 || { cat "$work/simulated.out"; fail "the simulated-line example failed"; }
cat "$work/simulated.out"
s=$(soxi -D "$work/simulated.wav") || fail "no recording from the simulated line"
seconds_between "$s" 2.5 3.5 || fail "the simulated line's recording holds $s s, not about 3"

# (b) sipp calls, plays its 7 s capture and hangs up; the example answers at
# the first ring, plays the prompt, records the rest and ends by itself.
sip_out=$work/sip.out
timeout 60 "$built/sip_line/sip_answer" --listen 127.0.0.1:0 --seconds 20 "$work/prompt.wav" "$work/sip.wav" \
  >"$sip_out" 2>&1 &
example=$!
trap 'kill $example 2>/dev/null' EXIT
port=
for _ in $(seq 100); do
  port=$(grep -o 'listening on sip:corvane@127\.0\.0\.1:[0-9]*' "$sip_out" | sed 's/.*://')
  [ -n "$port" ] && break
  kill -0 $example 2>/dev/null || break
  sleep 0.1
done
[ -n "$port" ] || { cat "$sip_out"; fail "the SIP example did not say where it listens"; }
timeout 40 sipp 127.0.0.1:"$port" -i 127.0.0.1 -p 0 -mi 127.0.0.1 -mp 0 -nostdin -timeout 35s -timeout_error \
  -sf "$scenarios/caller_plays_capture.xml" -m 1 \
  -key from '"Ada Lovelace" <sip:5550100@127.0.0.1>' -key hdr1 'X-Corvane-Example: 1' -key hdr2 'X-Corvane-Example: 2' \
  >"$work/sipp.out" 2>&1
sipp_status=$?
wait $example
example_status=$?
trap - EXIT
cat "$sip_out"
[ $sipp_status -eq 0 ] || { tail -30 "$work/sipp.out"; fail "sipp's call failed ($sipp_status)"; }
[ $example_status -eq 0 ] || fail "the SIP example exited with $example_status"
grep -q 'caller  *Ada Lovelace <5550100>' "$sip_out" || fail "the SIP example did not see the caller"
s=$(soxi -D "$work/sip.wav") || fail "no recording from the SIP line"
seconds_between "$s" 5.5 7.5 || fail "the SIP line's recording holds $s s, not about 6.5"

# (c) The default sound device plays into speaker.raw and records from
# mic.raw (two seconds at 16 kHz 16-bit mono).
python3 -c "
import struct, sys
sys.stdout.buffer.write(b''.join(struct.pack('<h', (i % 40 - 20) * 400) for i in range(32000)))" >"$work/mic.raw" ||
  fail "cannot make the microphone's samples"
cat >"$work/asound.conf" <<CONF
pcm.nul { type null }
pcm.!default { type file slave.pcm "nul" file "$work/speaker.raw" infile "$work/mic.raw" format raw }
CONF
ALSA_CONFIG_PATH=$work/asound.conf timeout 30 "$built/sound_card/play_and_record" --seconds 1 "$work/prompt.wav" \
  "$work/card.wav" >"$work/card.out" 2>&1 || { cat "$work/card.out"; fail "the sound-card example failed"; }
cat "$work/card.out"
grep -q '^output device [0-9]*: default' "$work/card.out" || fail "the example did not list the card's output"
[ "$(tr -d '\0' <"$work/speaker.raw" | wc -c)" -gt 1000 ] || fail "the card played nothing"
# The recorded file's audio (behind its 68-byte header) starts with the
# microphone's samples, byte for byte.
cmp -s -i 68:0 -n "$(stat -c %s "$work/mic.raw")" "$work/card.wav" "$work/mic.raw" ||
  fail "the recording does not hold the microphone's samples"
echo "examples checked: simulated line, SIP line, sound card"
