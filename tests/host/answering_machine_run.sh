#!/usr/bin/env bash
# Runs the answering machine on the virtual clock into a fresh mailbox and
# checks, from outside the program, what it left there.
#   answering_machine_run.sh PROGRAM MAILBOX MESSAGES [RUN_COMMAND...]
# RUN_COMMAND runs the calls (the program and options, or the program
# with a fault injected); --virtual --mailbox MAILBOX are added. PROGRAM
# reads the mailbox afterwards (--list, --play). MESSAGES is how many
# messages the mailbox must hold; with fewer than the script's three calls
# the run must also fail, and say which step failed.
set -uo pipefail
program=$1 mailbox=$2 messages=$3
shift 3
[ $# -gt 0 ] || set -- "$program"

fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$mailbox"
output=$("$@" --virtual --mailbox "$mailbox")
status=$?
echo "$output"

if [ "$messages" -eq 3 ]; then
  [ $status -eq 0 ] || fail "the program exited with $status"
  grep -q '^check passed$' <<<"$output" || fail "no passed check in the output"
  # The meter counts down to the silence cut-off before it ends a message.
  grep -B2 'the message ended by silence' <<<"$output" | grep -q 'quiet: ends in' ||
    fail "no countdown before the message ended by silence"
else
  [ $status -ne 0 ] || fail "the program exited 0 although a call failed"
  grep -q 'FAILED: RecordStart failed' <<<"$output" || fail "the failing step is not reported"
fi

shopt -s nullglob dotglob
wavs=("$mailbox"/*.wav)
parts=("$mailbox"/.*.part "$mailbox"/*.part)
[ ${#wavs[@]} -eq "$messages" ] || fail "the mailbox holds ${#wavs[@]} WAV files, not $messages"
[ ${#parts[@]} -eq 0 ] || fail "half-written recordings are left: ${parts[*]}"
[ "$(grep -c . "$mailbox/index.jsonl")" -eq "$messages" ] || fail "the index does not have $messages lines"
for f in "${wavs[@]}"; do
  name=$(basename "$f")
  grep -q "\"file\":\"$name\"" "$mailbox/index.jsonl" || fail "$name is not in the index"
  seconds=$(soxi -D "$f") || fail "soxi cannot read $name"
  awk -v s="$seconds" 'BEGIN { exit !(s > 1.0) }' || fail "$name holds only $seconds s"
done
listing=$("$program" --list --mailbox "$mailbox") || fail "--list failed"
echo "$listing"
grep -q "$messages message(s)" <<<"$listing" || fail "--list does not show $messages messages"
played=$("$program" --virtual --play "$messages" --mailbox "$mailbox") || fail "--play $messages failed"
# It says where it plays, and when that is a silent stand-in for a sound card.
grep -Eq '^(playing .* on the sound card ".+" \(wave out [0-9]+\)|no sound card on this machine: playing .* which is silent)$' <<<"$played" ||
  fail "--play does not say where it plays: $played"
# The owner keeps the first message and deletes the last.
"$program" --save 1 --mailbox "$mailbox" || fail "--save 1 failed"
"$program" --delete "$messages" --mailbox "$mailbox" || fail "--delete $messages failed"
"$program" --delete "$messages" --mailbox "$mailbox" 2>/dev/null && fail "--delete of a message no longer there succeeded"
listing=$("$program" --list --mailbox "$mailbox") || fail "--list failed after the changes"
echo "$listing"
grep -q "$((messages - 1)) message(s)" <<<"$listing" || fail "--list does not show $((messages - 1)) messages after a delete"
[ "$(grep -c ' saved ' <<<"$listing")" -eq 1 ] || fail "--list does not show the saved message"
wavs=("$mailbox"/*.wav)
[ ${#wavs[@]} -eq $((messages - 1)) ] || fail "the deleted message's file is still there"
echo "mailbox checked: $messages message(s)"
