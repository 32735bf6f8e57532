#!/usr/bin/env bash
# The answering machine registers its SIP line with a registrar (sipp on
# 127.0.0.1) that asks for digest authentication: with the password from
# --sip-password-file it is taken, with a wrong one from the environment
# it is refused and the program says so; the password never shows in its
# output. The program ends on SIGTERM with its mailbox check.
#   answering_machine_sip_register.sh PROGRAM SCENARIOS WORKDIR
set -uo pipefail
program=$1 scenarios=$2 work=$3

fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work" && mkdir -p "$work" || fail "cannot make $work"
. "$(dirname "$0")/sip_machine.sh"

password="pw-$RANDOM$RANDOM"
(umask 077 && printf '%s\n' "$password" >"$work/password") || fail "cannot write the password file"

registrar=
stop_registrar() { [ -n "$registrar" ] && kill "$registrar" 2>/dev/null; registrar=; }
trap 'stop_registrar; cleanup' EXIT

# register WANTED [PROGRAM_OPTIONS...]: one registration against a fresh
# registrar; WANTED is the line the program must print.
register() {
  local wanted=$1
  shift
  local port
  port=$(python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  timeout 20 sipp -sf "$scenarios/registrar.xml" -i 127.0.0.1 -p "$port" -m 1 -nostdin -set pw "$password" \
    >"$work/registrar.out" 2>&1 &
  registrar=$!
  start_machine 1 --sip-user alice --sip-register "sip:127.0.0.1:$port" --mailbox "$work/mailbox" "$@"
  for _ in $(seq 100); do
    grep -q "$wanted" "$work/am.out" && break
    kill -0 "$am" 2>/dev/null || break
    sleep 0.1
  done
  kill -TERM "$am"
  wait "$am"
  local status=$?
  am=
  stop_registrar
  cat "$work/am.out"
  grep -q "$wanted" "$work/am.out" || fail "the program did not print \"$wanted\""
  [ $status -eq 0 ] || fail "the program exited with $status after SIGTERM"
  grep -q '^check passed$' "$work/am.out" || fail "no mailbox check at the end"
  ! grep -qF "$password" "$work/am.out" || fail "the password shows in the program's output"
}

register "registered with sip:127.0.0.1" --sip-password-file "$work/password"
CORVANE_SIP_PASSWORD="${password}x" register "FAILED: sip:127.0.0.1:[0-9]* refused the registration"
echo "registration checked: taken with the right password, refused with a wrong one"
