#!/usr/bin/env bash
# Kamailio (deploy/kamailio) in front of two answering machines, A and B,
# on one mailbox store, all on 127.0.0.1. sipp places CALLS calls at RATE a
# second through the balancer, each playing the A-law capture until the
# machine ends its message (3 s) with a BYE. Mid-load A is killed with
# SIGKILL and started again on its port; then B gets SIGTERM, drains and is
# started again. Each run of a machine answers as its own SIP user (a1, a2,
# b1, b2: the user of its Contact), so sipp's log tells who answered each
# call. Afterwards:
#  - every call ended well but those the killed A had answered, and none
#    went unanswered;
#  - the balancer relayed no INVITE to A later than BOUND s after the kill
#    (the figure is printed);
#  - the store holds one message for each call that ended well, none
#    interrupted, one interrupted message for each of the killed A's
#    recordings, the ones A's second run took over, and those the killed A
#    had kept whole before the kill cut their call off, each once;
#  - no start-up took over a recording another machine was writing;
#  - once both machines are gone, a new call gets 503 with Retry-After.
#   answering_machine_farm.sh PROGRAM WORKDIR [STORE [CALLS RATE BOUND]]
# STORE: folder (a mailbox folder the machines share) or postgresql (a
# server the test starts on a Unix socket in a temporary folder; each
# machine records into a folder of its own and sends to the database, A's
# second run the recordings A's first left; the store is read through B,
# which also plays two of A's messages, one the killed run's, fetching the
# very bytes A sent).
set -uo pipefail
program=$1 work=$2 store=${3:-folder} calls=${4:-150} rate=${5:-8} bound=${6:-5}
here=$(cd "$(dirname "$0")" && pwd)

fail() { echo "FAIL: $*" >&2; exit 1; }

if ! command -v kamailio >/dev/null || ! command -v kamcmd >/dev/null; then
  echo "SKIP: kamailio is not installed (scripts/setup-deps installs it)"
  exit 77
fi
case $store in
  folder) ;;
  postgresql) . "$here/postgres_server.sh" && pg_find_server ;;
  *) fail "no such store: $store" ;;
esac
rm -rf "$work" && mkdir -p "$work" || fail "cannot make $work"
# machine_store RUN: run_store, the store options of RUN's machine (a1 and
# a2 are A, b1 and b2 B).
machine_store() {
  local m=${1:0:1}
  case $store in
    folder) run_store=(--mailbox "$work/mailbox") ;;
    postgresql) run_store=(--store postgresql --store-conninfo "$pg_conninfo" --store-machine "machine-$m"
                           --mailbox "$work/mailbox-$m") ;;
  esac
}
sox -n -r 8000 -b 16 -c 1 "$work/greeting.wav" synth 0.2 sine 440 vol 0.3 || fail "sox cannot make the greeting"

. "$here/../../deploy/kamailio/farm.sh"
declare -A pid=()
sipp_pid=
cleanup() {
  local p
  for p in "${pid[@]}" $sipp_pid ${kamailio_pid:-}; do kill -KILL "$p" 2>/dev/null; done
  [ "$store" = postgresql ] && pg_remove_server
}
trap cleanup EXIT
if [ "$store" = postgresql ]; then
  pg_make_server
  start_server
fi

# machine RUN PORT: starts run RUN (a1, a2, b1, b2) of a machine on PORT.
machine() {
  machine_store "$1"
  farm_start_machine "$program" "$work/$1.out" "$2" 0 --sip-user "$1" --rings 0 --greeting "$work/greeting.wav" \
    --max-seconds 3 --silence-seconds 600 --drain-seconds 10 --max-call-rate $((rate * 2)) "${run_store[@]}" ||
    fail "machine $1 did not start"
  pid[$1]=$machine_pid
}
# answered RUN: how many calls RUN answered so far.
answered() { cat "$work/sipp.log" 2>/dev/null | grep -c "^answered [0-9]* by $1 "; }
# wait_for WHAT SECONDS COMMAND...: until COMMAND succeeds.
wait_for() {
  local what=$1 seconds=$2 i
  shift 2
  for ((i = 0; i < seconds * 10; i++)); do
    "$@" && return 0
    kill -0 "$sipp_pid" 2>/dev/null || fail "the load ended before $what"
    sleep 0.1
  done
  fail "no $what within $seconds s"
}
at_least() { [ "$(answered "$1")" -ge "$2" ]; }
recording() { [ "$(grep -c RecordStart "$work/$1.out")" -gt "$(grep -c 'message ended by' "$work/$1.out")" ]; }
now() { date +%s.%N; }
stop_machine() {  # stop_machine RUN: SIGTERM, then its exit status must be 0
  kill -TERM "${pid[$1]}"
  timeout 30 tail --pid="${pid[$1]}" -f /dev/null
  wait "${pid[$1]}"
  local status=$?
  unset "pid[$1]"
  [ $status -eq 0 ] || { tail -30 "$work/$1.out"; fail "machine $1 exited with $status after its drain"; }
  grep -q '^check passed$' "$work/$1.out" || fail "machine $1's check did not pass"
}

machine a1 0
port_a=$machine_port
machine b1 0
port_b=$machine_port
farm_write_list "$work/dispatcher.list" "$port_a" "$port_b"
balancer_port=$(farm_free_udp_port)
farm_start_kamailio "$work" "$balancer_port" 1 || fail "Kamailio did not start"
for p in "$port_a" "$port_b"; do farm_wait_state "$work" "$p" AP 10 || fail "the balancer never took $p for active"; done

timeout 90 sipp 127.0.0.1:"$balancer_port" -i 127.0.0.1 -p 0 -mi 127.0.0.1 -mp 0 -nostdin -timeout 80s \
  -sf "$here/farm_caller.xml" -m "$calls" -r "$rate" -l "$calls" -trace_logs -log_file "$work/sipp.log" \
  >"$work/sipp.out" 2>&1 &
sipp_pid=$!

# A dies while it records; it comes back on its port as a2.
wait_for "A answering calls" 20 at_least a1 20
wait_for "a recording of A's in progress" 10 recording a1
kill -KILL "${pid[a1]}"
killed_at=$(now)
wait "${pid[a1]}" 2>/dev/null
unset "pid[a1]"
farm_wait_state "$work" "$port_a" IP 10 || fail "the balancer did not mark the killed A inactive within 10 s"
down_at=$(now)
machine a2 "$port_a"
farm_wait_state "$work" "$port_a" AP 10 || fail "the balancer did not take A back"
wait_for "a2 answering calls" 20 at_least a2 3

# B drains (its calls end by themselves meanwhile) and comes back as b2.
wait_for "a recording of B's in progress" 10 recording b1
stop_machine b1
machine b2 "$port_b"
farm_wait_state "$work" "$port_b" AP 10 || fail "the balancer did not take B back"
wait_for "b2 answering calls" 20 at_least b2 3

wait "$sipp_pid"
sipp_status=$?
sipp_pid=
stop_machine a2
stop_machine b2
# With no machine left, the farm turns a new call away, with Retry-After.
for p in "$port_a" "$port_b"; do farm_wait_state "$work" "$p" IP 10 || fail "the balancer did not see $p go"; done
[ "$("$here/sip_probe.py" "$balancer_port" INVITE)" = "503 5" ] || fail "a call to a farm without machines did not get 503 with Retry-After"
kill -TERM "$kamailio_pid"
wait "$kamailio_pid" 2>/dev/null
kamailio_pid=

# Calls, by the run that answered them.
grep -v '^answered\|^ended' "$work/sipp.log" | head -5
declare -A by=() ended=()
while read -r what number _ run _; do
  [ "$what" = answered ] && by[$number]=$run
  [ "$what" = ended ] && ended[$number]=1
done < <(grep '^answered\|^ended' "$work/sipp.log")
lost=() unanswered=0
for ((n = 1; n <= calls; n++)); do
  number=4000$n
  [ -n "${ended[$number]:-}" ] && continue
  case ${by[$number]:-} in
    a1) lost+=("$number") ;;
    "") unanswered=$((unanswered + 1)) ;;
    *) fail "call $number, answered by ${by[$number]}, a machine that was not killed, failed" ;;
  esac
done
summary=""
for run in a1 a2 b1 b2; do summary+=" $run $(answered $run),"; done
echo "calls answered by:${summary%,}; ${#ended[@]} ended well, ${#lost[@]} of the killed A's cut off (sipp exit $sipp_status)"
[ "$unanswered" -eq 0 ] || { tail -30 "$work/sipp.out"; fail "$unanswered call(s) were never answered"; }
[ "${#ended[@]}" -eq $((calls - ${#lost[@]})) ] || fail "sipp logged ${#ended[@]} calls ended, not $((calls - ${#lost[@]}))"

# The balancer moved away from the dead A.
last=$(awk -v after="$killed_at" -v before="$down_at" -v to="sip:127.0.0.1:$port_a" '
  $5 == "relay" && $6 == "INVITE" && $9 == to && $4 >= after && $4 <= before { last = $4 }
  END { print last }' "$work/kamailio.log")
last_s=$(awk -v k="$killed_at" -v l="${last:-$killed_at}" 'BEGIN { printf "%.2f", l - k }')
down_s=$(awk -v k="$killed_at" -v d="$down_at" 'BEGIN { printf "%.2f", d - k }')
echo "after the kill: last INVITE relayed to A at +$last_s s, A marked inactive by +$down_s s (bound $bound s)"
awk -v s="$last_s" -v b="$bound" 'BEGIN { exit !(s <= b) }' || fail "INVITEs went to the dead A for $last_s s"
grep -q "machine down sip:127.0.0.1:$port_a" "$work/kamailio.log" || fail "Kamailio did not log A going down"

# The store: one message for each call that ended well, one interrupted for
# each recording A's second run took over. (The database's is read through
# B; its listing names the machine that took each message.)
machine_store b1
"$program" --list "${run_store[@]}" >"$work/list.out" || fail "--list failed"
declare -A messages=() how=() file=() taken_by=() index=()
saved_cut=0  # messages the killed A kept whole before it was killed with their call
while read -r i end number wav machine; do
  messages[$number]=$((${messages[$number]:-0} + 1))
  how[$number]=$end file[$number]=$wav taken_by[$number]=$machine index[$number]=$i
done < <(awk 'NR > 2 { m = $NF ~ /^\(.*\)$/; print $1, $4, $6, $(NF - m), m ? substr($NF, 2, length($NF) - 2) : "-" }' \
  "$work/list.out")
for number in "${!messages[@]}"; do
  [ "${messages[$number]}" -eq 1 ] || fail "the store holds ${messages[$number]} messages of call $number"
  if [ "${how[$number]}" = interrupted ]; then
    [ "${by[$number]:-}" = a1 ] && [ -z "${ended[$number]:-}" ] ||
      fail "call $number's message (answered by ${by[$number]:-nobody}) was taken over as interrupted"
  elif [ -z "${ended[$number]:-}" ]; then
    [ "${by[$number]:-}" = a1 ] &&
      grep -q "message saved: .*/${file[$number]} (.*, ended by ${how[$number]})$" "$work/a1.out" ||
      fail "call $number failed but its message ended by ${how[$number]}"
    saved_cut=$((saved_cut + 1))
  fi
  if [ "$store" = postgresql ]; then
    run=${by[$number]:-nobody}
    [ "${taken_by[$number]}" = "machine-${run:0:1}" ] ||
      fail "call $number, answered by $run, is in the database as machine ${taken_by[$number]}'s"
  fi
done
for number in "${!ended[@]}"; do
  [ -n "${messages[$number]:-}" ] || fail "call $number ended well but left no message"
done
interrupted=$(grep -c ', interrupted by the end of an earlier run$' "$work/a2.out")
[ "$(grep -c ' interrupted ' "$work/list.out")" -eq "$interrupted" ] ||
  fail "the store holds $(grep -c ' interrupted ' "$work/list.out") interrupted messages, a2 took over $interrupted"
[ "$interrupted" -ge 1 ] || fail "a2 took none of the killed A's recordings over"
[ "${#messages[@]}" -eq $((${#ended[@]} + interrupted + saved_cut)) ] || fail "the store holds ${#messages[@]} messages"
# Start-ups: a2 took over only the killed A's recordings, b2 none (B
# drained cleanly).
while read -r line; do
  number=$(sed -n 's/.*\(kept\|removed\|indexed\) \.\{0,1\}[0-9]*-[0-9]*_\([0-9]*\).*/\2/p' <<<"$line")
  [ "${by[$number]:-}" = a1 ] && [ -z "${ended[$number]:-}" ] || fail "a2's start took over another's recording: $line"
done < <(grep 'earlier run$' "$work/a2.out")
grep 'earlier run$' "$work/b2.out" && fail "b2's start took over a recording"
for run in a1 b1 a2 b2; do grep -h 'earlier run$' "$work/$run.out" | sed "s/^/$run: /"; done
shopt -s nullglob dotglob
case $store in
  folder)
    leftovers=("$work/mailbox"/.*.part "$work/mailbox"/.*claim-*)
    [ ${#leftovers[@]} -eq 0 ] || fail "left in the mailbox: ${leftovers[*]}"
    wavs=("$work/mailbox"/*.wav)
    [ ${#wavs[@]} -eq ${#messages[@]} ] || fail "the folder holds ${#wavs[@]} WAV files for ${#messages[@]} messages"
    ;;
  postgresql)
    # Every message went to the database, with its audio, and left its
    # machine's folder; the killed A's went at A's second start.
    for m in a b; do
      left=("$work/mailbox-$m"/*.wav "$work/mailbox-$m"/.*.part "$work/mailbox-$m"/.*claim-*)
      [ ${#left[@]} -eq 0 ] || fail "left in machine ${m^^}'s folder: ${left[*]}"
      [ ! -s "$work/mailbox-$m/index.jsonl" ] || fail "machine ${m^^}'s folder index still names messages"
    done
    [ "$(sql "SELECT count(*) FROM corvane_messages WHERE audio IS NOT NULL AND state = 'new'")" -eq ${#messages[@]} ] ||
      fail "the table does not hold the ${#messages[@]} messages with their audio"
    for number in "${!messages[@]}"; do
      [ "${how[$number]}" = interrupted ] || continue
      grep -q "stored ${file[$number]} in the database (" "$work/a2.out" ||
        fail "the killed A's ${file[$number]} did not go to the database at A's second start"
    done
    # B plays one message a1 kept and sent and one a2 took over from the
    # killed a1: the bytes it fetches are those A sent.
    kept= cut=
    for number in "${!messages[@]}"; do
      [ "${by[$number]:-}" = a1 ] || continue
      if [ "${how[$number]}" = interrupted ]; then
        cut=$number
      elif grep -q "stored ${file[$number]} in the database (" "$work/a1.out"; then
        kept=$number
      fi
    done
    [ -n "$kept" ] && [ -n "$cut" ] || fail "a1 sent no message to the database, or left none interrupted"
    for number in "$kept" "$cut"; do
      played=$("$program" --virtual --play "${index[$number]}" "${run_store[@]}" 2>&1) ||
        fail "B's --play ${index[$number]} failed: $played"
      echo "$played" | head -3
      name=${file[$number]}
      grep -q "^message ${index[$number]}: .*($number), .*, ended by ${how[$number]}$" <<<"$played" ||
        fail "B's --play ${index[$number]} did not play call $number's message"
      sent=$(sed -n "s/.*stored $name in the database (\\([0-9]* bytes, sha256 [0-9a-f]*\\)).*/\\1/p" \
        "$work/a1.out" "$work/a2.out")
      [ -n "$sent" ] || fail "A did not log sending $name"
      grep -q "^fetched $name of machine-a from the database: $sent$" <<<"$played" ||
        fail "B fetched other bytes of $name than A sent ($sent)"
      grep -Eq "^(playing .* on the sound card|no sound card on this machine: playing .* on)" <<<"$played" ||
        fail "B's --play did not play $name"
    done
    ;;
esac
echo "farm checked ($store): ${#messages[@]} messages, each once, $interrupted of them the killed A's, interrupted" \
  "($saved_cut kept whole by A before the kill cut their call off)"
