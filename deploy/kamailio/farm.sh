# Shared by start-farm and the farm's test (sourced): starts answering
# machines and the Kamailio balancer in front of them on 127.0.0.1, and
# asks the balancer about its machines. Functions that fail print why and
# return 1; they exit nothing themselves.

farm_cfg=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/kamailio-farm.cfg
# A command farm_start_machine runs the machine through (setsid, taskset...).
farm_prefix=()

# farm_free_udp_port: a UDP port on 127.0.0.1 nobody holds right now.
farm_free_udp_port() {
  python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# farm_start_machine PROGRAM LOG SIP_PORT METRICS_PORT OPTIONS...: one
# answering machine in the background on 127.0.0.1 (a port 0 lets the kernel
# pick), its output in LOG. Sets machine_pid, machine_port (its SIP port)
# and machine_metrics (its /metrics URL) once it waits for calls.
farm_start_machine() {
  local program=$1 log=$2 port=$3 metrics=$4
  shift 4
  "${farm_prefix[@]}" "$program" --sip-listen "127.0.0.1:$port" --metrics "127.0.0.1:$metrics" "$@" >"$log" 2>&1 &
  machine_pid=$!
  machine_port= machine_metrics=
  for _ in $(seq 150); do
    if grep -q 'waiting for calls' "$log"; then
      machine_port=$(grep -o 'SIP line sip:[^@]*@127\.0\.0\.1:[0-9]*' "$log" | head -1 | sed 's/.*://')
      machine_metrics=$(sed -n 's|^health and metrics: \(http://127\.0\.0\.1:[0-9]*/metrics\)$|\1|p' "$log" | head -1)
      [ -n "$machine_port" ] && [ -n "$machine_metrics" ] && return 0
    fi
    kill -0 "$machine_pid" 2>/dev/null || break
    sleep 0.1
  done
  farm_not_started "$log" "the answering machine"
}

# farm_not_started LOG WHAT: says WHAT did not start, with its log's end.
farm_not_started() {
  tail -20 "$1" >&2
  echo "$2 did not start (its log: $1)" >&2
  return 1
}

# farm_write_list FILE PORT...: dispatcher set 1, one destination a machine.
farm_write_list() {
  local file=$1 port
  shift
  : >"$file"
  for port in "$@"; do echo "1 sip:127.0.0.1:$port" >>"$file"; done
}

# farm_start_kamailio DIR PORT [PING_INTERVAL]: Kamailio in the foreground
# of a background job, listening on udp:127.0.0.1:PORT, balancing over the
# machines of DIR/dispatcher.list; its runtime files (pid, control socket)
# are in DIR/run and its log in DIR/kamailio.log. Shared memory 64 MB,
# private 8 MB; in a session of its own, so that a Ctrl-C meant for the
# script that started it does not end it before the machines have drained.
# Sets kamailio_pid once it takes requests.
farm_start_kamailio() {
  local dir=$1 port=$2 ping=${3:-1}
  mkdir -p "$dir/run" || return 1
  setsid kamailio -DD -E -f "$farm_cfg" -Y "$dir/run" -P "$dir/run/kamailio.pid" -m 64 -M 8 \
    -A "LISTEN=udp:127.0.0.1:$port" -A "DS_LIST=\"$dir/dispatcher.list\"" \
    -A "CTL_SOCKET=\"unix:$dir/run/kamailio_ctl\"" -A "PING_INTERVAL=$ping" >"$dir/kamailio.log" 2>&1 &
  kamailio_pid=$!
  for _ in $(seq 100); do
    farm_kamcmd "$dir" core.uptime >/dev/null 2>&1 && return 0
    kill -0 "$kamailio_pid" 2>/dev/null || break
    sleep 0.1
  done
  farm_not_started "$dir/kamailio.log" Kamailio
}

# farm_kamcmd DIR COMMAND...: a control command to DIR's Kamailio.
farm_kamcmd() {
  local dir=$1
  shift
  timeout 5 kamcmd -s "unix:$dir/run/kamailio_ctl" "$@"
}

# farm_states DIR: "PORT FLAGS" for each machine (flags AP: active, IP:
# inactive, both being pinged).
farm_states() {
  farm_kamcmd "$1" dispatcher.list |
    awk '/URI:/ { n = split($2, a, ":"); port = a[n] } /FLAGS:/ { print port, $2 }'
}

# farm_wait_state DIR PORT FLAGS SECONDS: until the balancer holds the
# machine on PORT in FLAGS; 1 if it does not within SECONDS.
farm_wait_state() {
  local dir=$1 port=$2 flags=$3 seconds=$4 i
  for ((i = 0; i < seconds * 10; i++)); do
    farm_states "$dir" | grep -qx "$port $flags" && return 0
    sleep 0.1
  done
  return 1
}
