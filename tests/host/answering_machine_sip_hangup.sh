#!/usr/bin/env bash
# The answering machine ends the message itself and hangs up before it
# exits: sipp calls once, plays its G.711 A-law capture (7.05 s), then
# either stays silent (`silence`: the machine's 1 s silence cut-off ends the
# message) or presses # (`pound`), or speaks past the machine's 2 s limit
# (`max-seconds`), and waits for Corvane's BYE, which it
# answers only after half a second. With --calls 1 the program must end
# after that answer, exit 0, and say the caller is hung up. In the
# `interrupt` case the program gets Ctrl-C (SIGINT) while it records:
# closing the line must hang up the call and wait for the answer before the
# program goes. The caller of the `pound` case gives no display name: the
# mailbox names it by its SIP user part.
#   answering_machine_sip_hangup.sh PROGRAM SCENARIOS WORKDIR silence|pound|max-seconds|interrupt
set -uo pipefail
program=$1 scenarios=$2 work=$3 how=$4

fail() { echo "FAIL: $*" >&2; exit 1; }

case $how in
  silence) scenario=caller_speaks_then_waits_for_bye.xml ended=silence limits='--silence-seconds 1'
    from='"Ada Lovelace" <sip:5550100@127.0.0.1>' number=5550100 name='Ada Lovelace' ;;
  pound) scenario=caller_presses_pound_then_waits_for_bye.xml ended='#' limits='--silence-seconds 1'
    from='<sip:alice@127.0.0.1>' number=alice name=alice ;;
  max-seconds) scenario=caller_speaks_then_waits_for_bye.xml ended=max-seconds limits='--max-seconds 2'
    from='"Ada Lovelace" <sip:5550100@127.0.0.1>' number=5550100 name='Ada Lovelace' ;;
  interrupt) scenario=caller_speaks_then_waits_for_bye.xml ended=stopped limits='--silence-seconds 4'
    from='"Ada Lovelace" <sip:5550100@127.0.0.1>' number=5550100 name='Ada Lovelace' ;;
  *) fail "no such case: $how" ;;
esac

rm -rf "$work" && mkdir -p "$work" || fail "cannot make $work"
mailbox=$work/mailbox
sox -n -r 8000 -b 16 -c 1 "$work/greeting.wav" synth 1.0 sine 440 vol 0.3 || fail "sox cannot make the greeting"

. "$(dirname "$0")/sip_machine.sh"
# shellcheck disable=SC2086 # $limits is two words
start_machine 1 --calls 1 --rings 0 $limits --greeting "$work/greeting.wav" --mailbox "$mailbox"
if [ "$how" = interrupt ]; then
  # Ctrl-C a second into the recording.
  (for _ in $(seq 200); do
     grep -q 'RecordStart' "$work/am.out" && { sleep 1; kill -INT "$am"; exit 0; }
     sleep 0.1
   done) &
fi
run_sipp -sf "$scenarios/$scenario" -m 1 -d 500 \
  -key from "$from" -key hdr1 'X-Corvane-Test: 1' -key hdr2 'X-Corvane-Test: 2'
cat "$work/am.out"
# sipp ends well only when it had the BYE and answered it.
[ $sipp_status -eq 0 ] || { tail -40 "$work/sipp.out"; fail "sipp's call failed ($sipp_status): no BYE?"; }
[ $am_status -eq 0 ] || fail "the program exited with $am_status"
grep -q "the message ended by $ended" "$work/am.out" || fail "the message did not end by $ended"
if [ "$how" = interrupt ]; then
  grep -q '^interrupted: ending the calls in progress$' "$work/am.out" || fail "the program did not see the interrupt"
else
  grep -q 'LineDrop done: the caller is hung up' "$work/am.out" || fail "the drop never completed on the BYE's answer"
  # The call was over (Idle) only after the caller's answer.
  awk '/LineDrop done: the caller is hung up/ { done = NR } /Idle: call 1 is over/ { idle = NR }
       END { exit !(done && idle > done) }' "$work/am.out" || fail "the call went idle before the caller answered the BYE"
fi
grep -q "\"ended\":\"$ended\"" "$mailbox/index.jsonl" || fail "the index does not say the message ended by $ended"
grep -q "\"number\":\"$number\",\"name\":\"$name\"" "$mailbox/index.jsonl" || fail "the index does not name the caller $name"
shopt -s nullglob
wavs=("$mailbox"/*_"$number".wav)
[ ${#wavs[@]} -eq 1 ] || fail "no message file named after $number: $(ls "$mailbox")"
grep -q '^check passed$' "$work/am.out" || fail "no passed check in the output"
echo "hung up after the message ended by $ended; the BYE was answered"
