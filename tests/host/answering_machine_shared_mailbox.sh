#!/usr/bin/env bash
# Three answering machines on one mailbox folder. Machine A records a long
# SIP call; machine B starts on the same folder meanwhile, runs its own
# callers and must leave A's recording in progress alone; A is killed with
# SIGKILL mid-message; machine C then starts and keeps A's recording as
# interrupted. Every message must be in the mailbox exactly once.
#   answering_machine_shared_mailbox.sh PROGRAM SCENARIOS WORKDIR
set -uo pipefail
program=$1 scenarios=$2 work=$3

fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work" && mkdir -p "$work" || fail "cannot make $work"
mailbox=$work/mailbox
sox -n -r 8000 -b 16 -c 1 "$work/greeting.wav" synth 0.5 sine 440 vol 0.3 || fail "sox cannot make the greeting"
shopt -s nullglob dotglob

. "$(dirname "$0")/sip_machine.sh"
start_machine 1 --calls 1 --rings 0 --greeting "$work/greeting.wav" --silence-seconds 600 --max-seconds 600 \
  --mailbox "$mailbox"
# The caller plays its capture, then stays on the line far longer than the test.
timeout 60 sipp 127.0.0.1:"${ports[0]}" -i 127.0.0.1 -p 0 -mi 127.0.0.1 -mp 0 -nostdin -timeout 50s \
  -sf "$scenarios/caller_plays_capture.xml" -m 1 -d 45000 -key from '"Ada Lovelace" <sip:5550100@127.0.0.1>' \
  -key hdr1 'X-Corvane-Test: 1' -key hdr2 'X-Corvane-Test: 2' >"$work/sipp.out" 2>&1 &
sipp_pid=$!

parts=()
for _ in $(seq 100); do
  parts=("$mailbox"/.*.wav.part)
  [ ${#parts[@]} -gt 0 ] && break
  sleep 0.1
done
[ ${#parts[@]} -eq 1 ] || { cat "$work/am.out"; fail "machine A has no recording in progress"; }
live=${parts[0]}
echo "machine A records into $(basename "$live")"

# Machine B starts on the folder while A records.
"$program" --virtual --mailbox "$mailbox" >"$work/b.out" 2>&1
b_status=$?
cat "$work/b.out"
[ $b_status -eq 0 ] || fail "machine B exited with $b_status"
grep -q '^check passed$' "$work/b.out" || fail "machine B's check did not pass"
grep -q "$(basename "$live" .part | sed 's/^\.//')" "$work/b.out" && fail "machine B's start touched A's recording"
[ -f "$live" ] || fail "A's recording in progress is gone after B's start"
kill -0 "$am" 2>/dev/null || fail "machine A ended before it was killed"

# A dies mid-message; C takes its recording over.
kill -KILL "$am"
wait "$am" 2>/dev/null
am=
kill "$sipp_pid" 2>/dev/null
wait "$sipp_pid" 2>/dev/null
sipp_pid=
"$program" --virtual --calls 1 --mailbox "$mailbox" >"$work/c.out" 2>&1
c_status=$?
cat "$work/c.out"
[ $c_status -eq 0 ] || fail "machine C exited with $c_status"
kept=$(basename "$live" .part | sed 's/^\.//')
grep -q "kept $kept, interrupted" "$work/c.out" || fail "machine C did not keep A's recording as interrupted"

wavs=("$mailbox"/*.wav)
leftovers=("$mailbox"/.*.part "$mailbox"/.*claim-*)
[ ${#wavs[@]} -eq 5 ] || fail "the mailbox holds ${#wavs[@]} WAV files, not 5 (B's 3, C's 1, A's interrupted one)"
[ ${#leftovers[@]} -eq 0 ] || fail "left in the mailbox: ${leftovers[*]}"
[ "$(grep -c . "$mailbox/index.jsonl")" -eq 5 ] || fail "the index does not have 5 lines"
for f in "${wavs[@]}"; do
  name=$(basename "$f")
  [ "$(grep -c "\"file\":\"$name\"" "$mailbox/index.jsonl")" -eq 1 ] || fail "the index does not name $name once"
  soxi -D "$f" >/dev/null || fail "soxi cannot read $name"
done
grep -q "\"file\":\"$kept\".*\"ended\":\"interrupted\"" "$mailbox/index.jsonl" || fail "A's message is not interrupted"
echo "shared mailbox checked: 5 messages, each once"
