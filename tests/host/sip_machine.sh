# Shared by the answering machine's SIP line tests (sourced): starts the
# program on SIP lines on 127.0.0.1, finds where they listen, runs sipp
# against them, and stops whatever still runs when the test ends.
# The caller sets program, work and defines fail.

am= sipp_pid=
cleanup() {
  [ -n "$am" ] && kill "$am" 2>/dev/null
  [ -n "$sipp_pid" ] && kill "$sipp_pid" 2>/dev/null
}
trap cleanup EXIT

# start_machine LINES OPTIONS...: runs the program with its output in
# $work/am.out and fills `ports` with the LINES ports its lines listen on.
start_machine() {
  local lines=$1
  shift
  "$program" --sip-listen 127.0.0.1:0 "$@" >"$work/am.out" 2>&1 &
  am=$!
  ports=()
  for _ in $(seq 100); do
    mapfile -t ports < <(grep -o 'SIP line sip:[^@]*@127\.0\.0\.1:[0-9]*' "$work/am.out" | sed 's/.*://')
    [ ${#ports[@]} -eq "$lines" ] && return 0
    kill -0 "$am" 2>/dev/null || break
    sleep 0.1
  done
  cat "$work/am.out"
  fail "the program did not say where its $lines SIP line(s) listen"
}

# run_sipp SIPP_OPTIONS...: sipp toward the first line, on loopback and
# free ports, bounded in time; then waits for the program to end. Sets
# sipp_status and am_status.
run_sipp() {
  timeout 40 sipp 127.0.0.1:"${ports[0]}" -i 127.0.0.1 -p 0 -mi 127.0.0.1 -mp 0 -nostdin -timeout 35s -timeout_error \
    -trace_err -error_file "$work/sipp-errors.log" "$@" >"$work/sipp.out" 2>&1 &
  sipp_pid=$!
  wait "$sipp_pid"
  sipp_status=$?
  sipp_pid=
  timeout 20 tail --pid="$am" -f /dev/null
  wait "$am"
  am_status=$?
  am=
}
