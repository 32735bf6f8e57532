#!/usr/bin/env bash
# The answering machine with --early-media: it takes the call with 183
# Session Progress and its SDP, plays the greeting (a 1.0 s tone) before it
# answers, and answers only then to beep and record. sipp calls once; the
# audio its SDP asks for goes to a listener of this test, which counts the
# packets that come before sipp has the 200.
#   early: the greeting's packets come before the 200 (at least 30 of its
#          50, with sound), then the caller leaves the 7.05 s A-law capture
#          and hangs up: one message, ended by the hang-up.
#   cancel: the caller cancels half a second into the greeting: 487, no
#          message, and the program ends well.
#   answering_machine_sip_early_media.sh PROGRAM SCENARIOS WORKDIR early|cancel
set -uo pipefail
program=$1 scenarios=$2 work=$3 how=$4
here=$(dirname "$0")

fail() { echo "FAIL: $*" >&2; exit 1; }

case $how in
  early) scenario=caller_hears_early_greeting.xml ;;
  cancel) scenario=caller_cancels_early_greeting.xml ;;
  *) fail "no such case: $how" ;;
esac

rm -rf "$work" && mkdir -p "$work" || fail "cannot make $work"
mailbox=$work/mailbox
sox -n -r 8000 -b 16 -c 1 "$work/greeting.wav" synth 1.0 sine 440 vol 0.3 || fail "sox cannot make the greeting"

. "$here/sip_machine.sh"
python3 "$here/rtp_sink.py" "$work/sink.port" "$work/answered" "$work/sink.out" 30 &
sink=$!
for _ in $(seq 50); do [ -s "$work/sink.port" ] && break; sleep 0.1; done
[ -s "$work/sink.port" ] || { kill "$sink"; fail "the RTP listener did not start"; }
start_machine 1 --calls 1 --rings 0 --early-media --greeting "$work/greeting.wav" --mailbox "$mailbox"
run_sipp -sf "$scenarios/$scenario" -m 1 -d 500 \
  -key from '"Ada Lovelace" <sip:5550100@127.0.0.1>' -key hdr1 'X-Corvane-Test: 1' -key hdr2 'X-Corvane-Test: 2' \
  -key sink_port "$(cat "$work/sink.port")" -key answered_marker "$work/answered"
[ "$how" = cancel ] && kill "$sink" 2>/dev/null
wait "$sink"
cat "$work/am.out"
[ $sipp_status -eq 0 ] || { tail -40 "$work/sipp.out"; fail "sipp's call failed ($sipp_status)"; }
[ $am_status -eq 0 ] || fail "the program exited with $am_status"
grep -q 'LineAccept -> [1-9]' "$work/am.out" || fail "the machine did not take the call with LineAccept"
grep -q 'early media: the greeting plays before the answer' "$work/am.out" || fail "no greeting before the answer"
grep -q '^check passed$' "$work/am.out" || fail "no passed check in the output"
shopt -s nullglob dotglob
wavs=("$mailbox"/*.wav)
parts=("$mailbox"/.*.part)
[ ${#parts[@]} -eq 0 ] || fail "half-written recordings are left: ${parts[*]}"

if [ "$how" = cancel ]; then
  grep -q 'LineAnswer' "$work/am.out" && fail "the machine answered a call the caller had cancelled"
  [ ${#wavs[@]} -eq 0 ] || fail "the mailbox holds ${#wavs[@]} WAV files, not none"
  [ ! -s "$mailbox/index.jsonl" ] || fail "the index has lines: $(cat "$mailbox/index.jsonl")"
  echo "cancelled during the early greeting: 487, no message"
  exit 0
fi

read -r _ before _ sound _ after <"$work/sink.out" || fail "the RTP listener wrote nothing"
echo "RTP before the 200: $before packets ($sound with sound); after it: $after"
[ "$sound" -ge 30 ] || fail "only $sound packets of the greeting came before the 200"
awk '/the greeting is done: answering to record/ { done = NR } /LineAnswer ->/ { answer = NR }
     /PlayStart beep/ { beep = NR } END { exit !(done && answer > done && beep > answer) }' "$work/am.out" ||
  fail "the machine did not answer after the greeting and beep after the answer"
[ ${#wavs[@]} -eq 1 ] || fail "the mailbox holds ${#wavs[@]} WAV files, not 1"
[ "$(grep -c . "$mailbox/index.jsonl")" -eq 1 ] || fail "the index does not have one line"
grep -q '"number":"5550100","name":"Ada Lovelace"' "$mailbox/index.jsonl" || fail "the caller is not in the index"
grep -q '"ended":"hangup"' "$mailbox/index.jsonl" || fail "the message did not end by the hangup"
# The capture starts at the answer; the recording after the 0.4 s beep.
seconds=$(soxi -D "${wavs[0]}") || fail "soxi cannot read the message"
awk -v s="$seconds" 'BEGIN { exit !(s >= 5.9 && s <= 7.0) }' || fail "the message holds $seconds s, not 5.9 to 7.0"
echo "mailbox checked: one message of $seconds s"
