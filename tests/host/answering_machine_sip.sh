#!/usr/bin/env bash
# Runs the answering machine on a SIP line on 127.0.0.1 and calls it once
# from sipp, which plays its G.711 A-law capture (7.05 s) and an RFC 4733
# digit, then hangs up. The mailbox must then hold exactly that message:
#   answering_machine_sip.sh PROGRAM SCENARIOS WORKDIR
# The greeting is a 1.0 s tone and the beep lasts 0.4 s, so the recording
# starts 1.4 s into the call and holds the capture's last 5.65 s, plus
# what the silence cutter keeps after the last loud block (at most half a
# second) and a packet or two of network delay.
set -uo pipefail
program=$1 scenarios=$2 work=$3

fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work" && mkdir -p "$work" || fail "cannot make $work"
mailbox=$work/mailbox
sox -n -r 8000 -b 16 -c 1 "$work/greeting.wav" synth 1.0 sine 440 vol 0.3 || fail "sox cannot make the greeting"

. "$(dirname "$0")/sip_machine.sh"
start_machine 1 --calls 1 --rings 0 --greeting "$work/greeting.wav" --mailbox "$mailbox"
run_sipp -sf "$scenarios/caller_plays_capture.xml" -m 1 -d 200 \
  -key from '"Ada Lovelace" <sip:5550100@127.0.0.1>' -key hdr1 'X-Corvane-Test: 1' -key hdr2 'X-Corvane-Test: 2'
cat "$work/am.out"
[ $sipp_status -eq 0 ] || { tail -40 "$work/sipp.out"; fail "sipp's call failed ($sipp_status)"; }
[ $am_status -eq 0 ] || fail "the program exited with $am_status"
grep -q '^check passed$' "$work/am.out" || fail "no passed check in the output"

shopt -s nullglob dotglob
wavs=("$mailbox"/*.wav)
parts=("$mailbox"/.*.part)
[ ${#wavs[@]} -eq 1 ] || fail "the mailbox holds ${#wavs[@]} WAV files, not 1"
[ ${#parts[@]} -eq 0 ] || fail "half-written recordings are left: ${parts[*]}"
[ "$(grep -c . "$mailbox/index.jsonl")" -eq 1 ] || fail "the index does not have one line"
name=$(basename "${wavs[0]}")
grep -q "\"file\":\"$name\"" "$mailbox/index.jsonl" || fail "$name is not in the index"
grep -q '"number":"5550100","name":"Ada Lovelace"' "$mailbox/index.jsonl" || fail "the caller is not in the index"
grep -q '"ended":"hangup"' "$mailbox/index.jsonl" || fail "the message did not end by the hangup"
[ "$(soxi -r "${wavs[0]}")" = 8000 ] && [ "$(soxi -c "${wavs[0]}")" = 1 ] || fail "soxi gives another format"
seconds=$(soxi -D "${wavs[0]}") || fail "soxi cannot read $name"
awk -v s="$seconds" 'BEGIN { exit !(s >= 5.55 && s <= 6.35) }' || fail "$name holds $seconds s, not 5.55 to 6.35"
echo "mailbox checked: one message of $seconds s"
