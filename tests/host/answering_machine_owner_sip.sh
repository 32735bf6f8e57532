#!/usr/bin/env bash
# The owner's menu over SIP on 127.0.0.1: the mailbox is filled by the
# scripted callers on the virtual clock, then sipp calls the SIP line from
# the owner's number and sends RFC 4733 digits: the PIN, # , 1 to listen
# and 7 to delete the first message. After the call the mailbox holds the
# other two, the first one's file is gone and the index says why.
# With "killed" the program is killed (SIGKILL) once the message is marked
# deleted, before the session ends: the file is still there, marked, and
# the next start removes it. With "early" the machine runs with
# --early-media: the owner's number is answered at once all the same, with
# no greeting before the answer. With "star" (also --early-media) another
# caller presses * during the greeting before the answer: the machine
# answers then, for the owner's menu, which asks for the PIN.
#   answering_machine_owner_sip.sh PROGRAM SCENARIOS WORKDIR [killed|early|star]
set -uo pipefail
program=$1 scenarios=$2 work=$3 mode=${4:-}

fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work" && mkdir -p "$work" || fail "cannot make $work"
mailbox=$work/mailbox
export XDG_CACHE_HOME=$work/cache
"$program" --virtual --mailbox "$mailbox" >"$work/script.out" 2>&1 || { cat "$work/script.out"; fail "the script run failed"; }
first=$(head -1 "$mailbox/index.jsonl" | sed 's/.*"file":"\([^"]*\)".*/\1/')
[ -f "$mailbox/$first" ] || fail "the script left no first message"
[ "$(ls "$mailbox"/*.wav | wc -l)" -eq 3 ] || fail "the script did not leave three messages"

. "$(dirname "$0")/sip_machine.sh"
owner_keys "$work"
export CORVANE_OWNER_PIN=4321
early=()
[ "$mode" = early ] || [ "$mode" = star ] && early=(--early-media)
start_machine 1 --calls 1 --rings 0 --owner-number 5550199 --mailbox "$mailbox" "${early[@]}"
unset CORVANE_OWNER_PIN
cd "$work" || fail "cannot enter $work"  # where the scenario finds the keys
sipp_options=(-sf "$scenarios/owner_deletes_first.xml" -m 1 -d 200
  -key from '"The owner" <sip:5550199@127.0.0.1>' -key hdr1 'X-Corvane-Test: 1' -key hdr2 'X-Corvane-Test: 2')

if [ "$mode" = star ]; then
  run_sipp -sf "$scenarios/caller_presses_star_during_early_greeting.xml" -m 1 \
    -key from '"Ada Lovelace" <sip:5550100@127.0.0.1>' -key hdr1 'X-Corvane-Test: 1' -key hdr2 'X-Corvane-Test: 2'
  cat "$work/am.out"
  [ $sipp_status -eq 0 ] || { tail -40 "$work/sipp.out"; fail "sipp's call failed ($sipp_status)"; }
  [ $am_status -eq 0 ] || fail "the program exited with $am_status"
  awk '/early media: the greeting plays before the answer/ { early = NR } /MonitorDigit \*/ { star = NR }
       /LineAnswer ->/ { answer = NR } /owner access: asking for the PIN/ { pin = NR }
       END { exit !(early && star > early && answer > star && pin > answer) }' "$work/am.out" ||
    fail "* during the early greeting did not lead to the answer and the question for the PIN"
  [ "$(ls "$mailbox"/*.wav | wc -l)" -eq 3 ] || fail "the mailbox changed"
  echo "* during the early greeting: answered for the owner's menu"
  exit 0
fi

if [ "$mode" = killed ]; then
  owner_deletes KILL
  wait "$am" 2>/dev/null
  am=
  [ -f "$mailbox/$first" ] || fail "the file went although the session never ended"
  grep -q "\"file\":\"$first\",\"state\":\"deleted\"" "$mailbox/index.jsonl" || fail "$first is not marked deleted"
  list=$("$program" --list --mailbox "$mailbox") || fail "--list failed on the mailbox the killed program left"
  grep -q '3 message(s)' <<<"$list" || { echo "$list"; fail "the killed session's mailbox does not read as three"; }
  again=$("$program" --virtual --calls 1 --mailbox "$mailbox") || { echo "$again"; fail "the next start failed"; }
  grep -q "^mailbox: removed $first\$" <<<"$again" || { echo "$again"; fail "the next start did not remove $first"; }
  [ ! -e "$mailbox/$first" ] || fail "$first is still there after the next start"
  list=$("$program" --list --mailbox "$mailbox") || fail "--list failed"
  echo "$list"
  grep -q '3 message(s)' <<<"$list" || fail "the mailbox does not hold the two left and the new one"
  echo "killed owner session checked: $first marked deleted, removed by the next start"
  exit 0
fi

run_sipp "${sipp_options[@]}"
cat "$work/am.out"
[ $sipp_status -eq 0 ] || { tail -40 "$work/sipp.out"; fail "sipp's call failed ($sipp_status)"; }
[ $am_status -eq 0 ] || fail "the program exited with $am_status"
grep -q 'owner access: asking for the PIN' "$work/am.out" || fail "the owner's number did not reach the menu"
if [ "$mode" = early ]; then
  grep -q 'LineAccept -> [1-9]' "$work/am.out" || fail "the machine did not take the call with early media"
  grep -q 'early media: the greeting plays' "$work/am.out" && fail "the owner heard the greeting before the answer"
fi
grep -q 'owner menu says: You have three new messages' "$work/am.out" || fail "the PIN was not taken"
grep -q '4321' "$work/am.out" && fail "the PIN is in the output"
[ ! -e "$mailbox/$first" ] || fail "the deleted message's file is still there"
grep -q "\"file\":\"$first\",\"state\":\"deleted\"" "$mailbox/index.jsonl" || fail "no index line marks $first deleted"
list=$("$program" --list --mailbox "$mailbox") || fail "--list failed"
echo "$list"
grep -q '2 message(s)' <<<"$list" || fail "the mailbox does not hold two messages"
echo "owner session over SIP checked: $first deleted, two messages left"
