#!/usr/bin/env bash
# SIGTERM drains the machine: sipp calls once, the machine records, and a
# second into the message it gets SIGTERM. From then on an OPTIONS and a new
# INVITE must get 503 with Retry-After, and /health 503 "draining", while
# the call in progress goes on.
# `finish`: the caller's message ends by itself (silence) within the drain
# deadline; `deadline`: it is still recording when the 3 s deadline passes;
# `second-term`: a second SIGTERM ends the long drain at once. Either way
# the caller gets a BYE (sipp waits for it), the message is in the mailbox,
# and the program exits 0. /health is on its own listener (--metrics), or
# on the mailbox page's server (--web) in the `second-term` case.
#   answering_machine_sip_drain.sh PROGRAM SCENARIOS WORKDIR finish|deadline|second-term
set -uo pipefail
program=$1 scenarios=$2 work=$3 how=$4
probe=$(dirname "$0")/sip_probe.py

fail() { echo "FAIL: $*" >&2; exit 1; }

health_on='--metrics 127.0.0.1:0'
case $how in
  finish) ended=silence limits='--silence-seconds 1 --drain-seconds 30' why='the calls in progress are over' ;;
  deadline) ended=stopped limits='--silence-seconds 600 --drain-seconds 3' why='the drain deadline has passed' ;;
  second-term) ended=stopped limits='--silence-seconds 600 --drain-seconds 60' why='a second SIGTERM'
    health_on='--web 127.0.0.1:0' ;;
  *) fail "no such case: $how" ;;
esac

rm -rf "$work" && mkdir -p "$work" || fail "cannot make $work"
mailbox=$work/mailbox
sox -n -r 8000 -b 16 -c 1 "$work/greeting.wav" synth 0.5 sine 440 vol 0.3 || fail "sox cannot make the greeting"

. "$(dirname "$0")/sip_machine.sh"
# shellcheck disable=SC2086 # $limits and $health_on are several words
start_machine 1 --rings 0 --max-seconds 600 $limits --greeting "$work/greeting.wav" --mailbox "$mailbox" \
  $health_on
port=${ports[0]}
health=$(sed -n 's|^health and metrics: \(http://127\.0\.0\.1:[0-9]*\)/metrics$|\1/health|p' "$work/am.out")
"$probe" "$port" OPTIONS >"$work/probe-before.out"
(for _ in $(seq 200); do
   if grep -q 'RecordStart' "$work/am.out"; then
     sleep 1
     kill -TERM "$am"
     for _ in $(seq 50); do grep -q '^draining:' "$work/am.out" && break; sleep 0.1; done
     "$probe" "$port" OPTIONS >"$work/probe-options.out"
     "$probe" "$port" INVITE >"$work/probe-invite.out"
     "$(dirname "$0")/http_get.py" "$health" | tr '\n' ' ' >"$work/probe-health.out"
     [ "$how" = second-term ] && kill -TERM "$am"
     exit 0
   fi
   sleep 0.1
 done) &
prober=$!
run_sipp -sf "$scenarios/caller_speaks_then_waits_for_bye.xml" -m 1 \
  -key from '"Ada Lovelace" <sip:5550100@127.0.0.1>' -key hdr1 'X-Corvane-Test: 1' -key hdr2 'X-Corvane-Test: 2'
wait "$prober"
cat "$work/am.out"
echo "OPTIONS before: $(cat "$work/probe-before.out"); while draining: OPTIONS $(cat "$work/probe-options.out"), INVITE $(cat "$work/probe-invite.out")"
[ "$(cat "$work/probe-before.out")" = "200 -" ] || fail "OPTIONS before the drain was not answered 200"
[ "$(cat "$work/probe-options.out")" = "503 10" ] || fail "OPTIONS while draining was not answered 503 with Retry-After"
[ "$(cat "$work/probe-invite.out")" = "503 10" ] || fail "a new INVITE while draining was not answered 503 with Retry-After"
[ "$(cat "$work/probe-health.out")" = "503 draining " ] || fail "/health while draining: $(cat "$work/probe-health.out")"
[ $sipp_status -eq 0 ] || { tail -40 "$work/sipp.out"; fail "sipp's call failed ($sipp_status): no BYE?"; }
[ $am_status -eq 0 ] || fail "the program exited with $am_status"
grep -q "^drained ($why): ending the calls in progress$" "$work/am.out" || fail "the drain did not end by: $why"
grep -q "the message ended by $ended" "$work/am.out" || fail "the message did not end by $ended"
grep -q "\"ended\":\"$ended\"" "$mailbox/index.jsonl" || fail "the index does not say the message ended by $ended"
[ "$(wc -l <"$mailbox/index.jsonl")" -eq 1 ] || fail "the mailbox does not hold exactly the one message"
grep -q '^check passed$' "$work/am.out" || fail "no passed check in the output"
echo "drained ($why); the message ended by $ended and is kept; the BYE was answered"
