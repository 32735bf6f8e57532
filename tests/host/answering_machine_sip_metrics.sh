#!/usr/bin/env bash
# Health and metrics during a short load: sipp places 6 calls at 3 a second
# over 6 SIP lines, each caller leaving a message; /health and /metrics
# (on --metrics's own listener) are scraped throughout. While the calls run
# /health says "ok" and calls_up shows them; once they are over the figures
# must match the mailbox (messages kept, index writes, calls taken, none
# failed) and the RTP the program reports when it ends; then SIGTERM ends
# the idle machine at once, with exit 0.
#   answering_machine_sip_metrics.sh PROGRAM SCENARIOS WORKDIR
set -uo pipefail
program=$1 scenarios=$2 work=$3
calls=6 lines=6
get=$(dirname "$0")/http_get.py

fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work" && mkdir -p "$work" || fail "cannot make $work"
mailbox=$work/mailbox
sox -n -r 8000 -b 16 -c 1 "$work/greeting.wav" synth 0.2 sine 440 vol 0.3 || fail "sox cannot make the greeting"

. "$(dirname "$0")/sip_machine.sh"
start_machine 1 --max-calls $lines --rings 0 --greeting "$work/greeting.wav" --max-seconds 10 \
  --mailbox "$mailbox" --metrics 127.0.0.1:0
url=$(sed -n 's|^health and metrics: \(http://127\.0\.0\.1:[0-9]*\)/metrics$|\1|p' "$work/am.out")
[ -n "$url" ] || { cat "$work/am.out"; fail "the program did not say where its metrics are"; }

# figure NAME FILE: the sample's value in a scrape.
figure() { awk -v n="$1" '$1 == n { print $2 }' "$2"; }

"$get" "$url/health" >"$work/health-idle.out"
[ "$(head -1 "$work/health-idle.out")" = 200 ] && [ "$(sed -n 2p "$work/health-idle.out")" = ok ] ||
  fail "/health before the calls is not 200 ok: $(cat "$work/health-idle.out")"

{
  echo SEQUENTIAL
  for ((n = 0; n < calls; n++)); do echo "${ports[0]}"; done
} >"$work/lines.csv"
timeout 40 sipp 127.0.0.1:"${ports[0]}" -i 127.0.0.1 -p 0 -mi 127.0.0.1 -mp 0 -nostdin -timeout 35s -timeout_error \
  -trace_err -error_file "$work/sipp-errors.log" -sf "$scenarios/caller_leaves_message.xml" -inf "$work/lines.csv" \
  -m $calls -r 3 -l 10 -d 1500 -key from '"Load Caller" <sip:5550199@127.0.0.1>' >"$work/sipp.out" 2>&1 &
sipp_pid=$!
most_up=0 scrapes=0
for _ in $(seq 300); do
  kill -0 "$sipp_pid" 2>/dev/null || break
  "$get" "$url/metrics" >"$work/during.out"
  [ "$(head -1 "$work/during.out")" = 200 ] || fail "/metrics during the load: $(head -1 "$work/during.out")"
  scrapes=$((scrapes + 1))
  up=$(figure corvane_calls_up "$work/during.out")
  [ "${up:-0}" -gt "$most_up" ] && most_up=$up
  "$get" "$url/health" >"$work/health.out"
  [ "$(sed -n 2p "$work/health.out")" = ok ] || fail "/health during the load: $(cat "$work/health.out")"
  sleep 0.1
done
wait "$sipp_pid"
sipp_status=$?
sipp_pid=
[ $sipp_status -eq 0 ] || { tail -40 "$work/sipp.out"; fail "sipp reports failed calls ($sipp_status)"; }
echo "$scrapes scrapes during the load; at most $most_up call(s) up at once"
[ "$most_up" -ge 1 ] || fail "no scrape saw a call in progress"

# The last call is over once its message is kept and the line is idle.
for _ in $(seq 100); do
  "$get" "$url/metrics" >"$work/after.out"
  [ "$(figure corvane_calls_up "$work/after.out")" = 0 ] &&
    [ "$(figure corvane_messages_kept_total "$work/after.out")" = $calls ] && break
  sleep 0.1
done
cat "$work/after.out"
kill -TERM "$am"
timeout 20 tail --pid="$am" -f /dev/null
wait "$am"
am_status=$?
am=
grep -v '^\[' "$work/am.out" | tail -8
[ $am_status -eq 0 ] || fail "the program exited with $am_status"
grep -q '^drained (the calls in progress are over): ending the calls in progress$' "$work/am.out" ||
  fail "the idle machine did not end at once on SIGTERM"

shopt -s nullglob
wavs=("$mailbox"/*.wav)
index_lines=$(grep -c . "$mailbox/index.jsonl")
for check in "corvane_messages_kept_total ${#wavs[@]}" "corvane_mailbox_writes_total $index_lines" \
             "corvane_calls_offered_total $calls" "corvane_calls_taken_total $calls" "corvane_calls_failed_total 0" \
             "corvane_mailbox_write_failures_total 0" "corvane_calls_up 0" "corvane_taking_calls 1" \
             "corvane_rtp_packets_lost_total 0"; do
  read -r name want <<<"$check"
  [ "$(figure "$name" "$work/after.out")" = "$want" ] || fail "$name is $(figure "$name" "$work/after.out"), not $want"
done
[ "${#wavs[@]}" -eq $calls ] || fail "the mailbox holds ${#wavs[@]} messages, not $calls"
read -r sent received ignored < <(sed -n 's/^RTP packets: \([0-9]*\) sent, \([0-9]*\) received, \([0-9]*\) ignored$/\1 \2 \3/p' "$work/am.out")
[ "$(figure corvane_rtp_packets_sent_total "$work/after.out")" = "$sent" ] || fail "RTP sent differs from the program's own count ($sent)"
[ "$(figure corvane_rtp_packets_received_total "$work/after.out")" = "$received" ] || fail "RTP received differs ($received)"
[ "$(figure corvane_rtp_packets_ignored_total "$work/after.out")" = "$ignored" ] || fail "RTP ignored differs ($ignored)"
[ "$received" -gt 0 ] || fail "no RTP was received"
awk -v lag="$(figure corvane_loop_lag_max_seconds "$work/after.out")" 'BEGIN { exit !(lag >= 0 && lag < 0.5) }' ||
  fail "the loop lag is missing or past half a second"
grep -q '^# TYPE corvane_calls_taken_total counter$' "$work/after.out" || fail "no TYPE line for calls taken"
echo "the figures match the mailbox: ${#wavs[@]} messages, $index_lines index writes, RTP $sent/$received/$ignored"
