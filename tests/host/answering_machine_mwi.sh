#!/usr/bin/env bash
# Message-waiting lights over SIP on 127.0.0.1: sipp subscribes to the
# machine's message-summary and sees "no"; another sipp call leaves a
# message and the subscriber is told "yes" and 1/0; a --delete from another
# process puts it back to "no"; the subscriber unsubscribes and gets the
# final NOTIFY. The machine logs each count it set.
#   answering_machine_mwi.sh PROGRAM SCENARIOS WORKDIR
set -uo pipefail
program=$1 scenarios=$2 work=$3

fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work" && mkdir -p "$work" || fail "cannot make $work"
mailbox=$work/mailbox
sox -n -r 8000 -b 16 -c 1 "$work/greeting.wav" synth 0.5 sine 440 vol 0.3 || fail "sox cannot make the greeting"

. "$(dirname "$0")/sip_machine.sh"
start_machine 1 --rings 0 --greeting "$work/greeting.wav" --mailbox "$mailbox"
sipp_at=(127.0.0.1:"${ports[0]}" -i 127.0.0.1 -p 0 -mi 127.0.0.1 -mp 0 -nostdin -timeout 50s -timeout_error)

timeout 60 sipp "${sipp_at[@]}" -sf "$scenarios/mwi_subscriber.xml" -m 1 -trace_msg -message_file "$work/mwi.log" \
  -trace_err -error_file "$work/mwi-errors.log" >"$work/mwi.out" 2>&1 &
sipp_pid=$!

# wait_for PATTERN FILE: up to 20 s for the pattern to show in the file.
wait_for() {
  for _ in $(seq 200); do
    grep -q "$1" "$2" 2>/dev/null && return 0
    kill -0 "$sipp_pid" 2>/dev/null || break
    sleep 0.1
  done
  return 1
}
wait_for 'Messages-Waiting: no' "$work/mwi.log" || { cat "$work/mwi.out" "$work/am.out"; fail "no first NOTIFY"; }

timeout 40 sipp "${sipp_at[@]}" -sf "$scenarios/caller_plays_capture.xml" -m 1 -d 200 \
  -key from '"Ada Lovelace" <sip:5550100@127.0.0.1>' -key hdr1 'X-Corvane-Test: 1' -key hdr2 'X-Corvane-Test: 2' \
  >"$work/caller.out" 2>&1 || { tail -30 "$work/caller.out"; fail "the caller's call failed"; }
wait_for 'Messages-Waiting: yes' "$work/mwi.log" || { cat "$work/am.out"; fail "no NOTIFY of the new message"; }

"$program" --delete 1 --mailbox "$mailbox" >"$work/delete.out" 2>&1 || { cat "$work/delete.out"; fail "--delete failed"; }
wait "$sipp_pid"
status=$?
sipp_pid=
[ $status -eq 0 ] || { cat "$work/mwi.out" "$work/mwi-errors.log" 2>/dev/null; tail -60 "$work/mwi.log"; fail "the subscriber's scenario failed ($status)"; }

kill -TERM "$am"
timeout 20 tail --pid="$am" -f /dev/null
wait "$am"
am_status=$?
am=
cat "$work/am.out"
# The message its owner deleted meanwhile does not fail the machine's check.
[ $am_status -eq 0 ] || fail "the machine exited with $am_status"
grep -q '^check passed$' "$work/am.out" || fail "no passed check in the output"
for counts in '0 new, 0 saved' '1 new, 0 saved'; do
  grep -q "message waiting: $counts" "$work/am.out" || fail "the machine never set $counts"
done
[ "$(grep -c 'message waiting:' "$work/am.out")" -eq 3 ] || fail "the machine did not set the counts three times"
echo "message-waiting checked: no, then yes 1/0 after the call, no after the delete, and the final NOTIFY"
