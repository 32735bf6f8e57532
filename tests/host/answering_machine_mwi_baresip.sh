#!/usr/bin/env bash
# Message-waiting lights in baresip (its mwi module, which subscribes to
# its account's message-summary once registered; a relay on 127.0.0.1
# registers it and carries its requests to the machine): baresip shows
# "Messages-Waiting: no", then "yes" after a sipp caller leaves a message,
# then "no" after --delete from another process, and its subscription is
# closed by the machine's final NOTIFY when the machine stops.
#   answering_machine_mwi_baresip.sh PROGRAM SCENARIOS WORKDIR
set -uo pipefail
program=$1 scenarios=$2 work=$3

fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work" && mkdir -p "$work/phone" || fail "cannot make $work"
mailbox=$work/mailbox
sox -n -r 8000 -b 16 -c 1 "$work/greeting.wav" synth 0.5 sine 440 vol 0.3 || fail "sox cannot make the greeting"

. "$(dirname "$0")/sip_machine.sh"
relay_pid= phone_pid=
trap '[ -n "$phone_pid" ] && kill "$phone_pid" 2>/dev/null; [ -n "$relay_pid" ] && kill "$relay_pid" 2>/dev/null; cleanup' EXIT
start_machine 1 --rings 0 --greeting "$work/greeting.wav" --mailbox "$mailbox"

python3 "$(dirname "$0")/registrar_relay.py" "${ports[0]}" "$work/relay.port" 60 &
relay_pid=$!
for _ in $(seq 50); do [ -s "$work/relay.port" ] && break; sleep 0.1; done
relay=$(cat "$work/relay.port" 2>/dev/null) || fail "the relay did not start"

cat >"$work/phone/config" <<CONFIG
sip_listen 127.0.0.1:0
net_interface 127.0.0.1
module_path /usr/lib/baresip/modules
module g711.so
module_app account.so
module_app menu.so
module_app mwi.so
CONFIG
echo "<sip:owner@127.0.0.1:$relay>;regint=60;audio_codecs=PCMU" >"$work/phone/accounts"
timeout 60 stdbuf -oL -eL baresip -f "$work/phone" -t 50 >"$work/phone.out" 2>&1 &
phone_pid=$!

# shown N TEXT: waits up to 20 s for baresip to have shown TEXT N times.
shown() {
  for _ in $(seq 200); do
    [ "$(grep -c "$2" "$work/phone.out")" -ge "$1" ] && return 0
    kill -0 "$phone_pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$work/phone.out"
  return 1
}
shown 1 'Messages-Waiting: no' || fail "baresip never showed the first summary"

timeout 40 sipp 127.0.0.1:"${ports[0]}" -i 127.0.0.1 -p 0 -mi 127.0.0.1 -mp 0 -nostdin -timeout 35s -timeout_error \
  -sf "$scenarios/caller_plays_capture.xml" -m 1 -d 200 \
  -key from '"Ada Lovelace" <sip:5550100@127.0.0.1>' -key hdr1 'X-Corvane-Test: 1' -key hdr2 'X-Corvane-Test: 2' \
  >"$work/caller.out" 2>&1 || { tail -30 "$work/caller.out"; fail "the caller's call failed"; }
shown 1 'Messages-Waiting: yes' || fail "baresip never showed the new message"
grep -q 'Voice-Message: 1/0' "$work/phone.out" || fail "baresip was not told one new message"

"$program" --delete 1 --mailbox "$mailbox" >"$work/delete.out" 2>&1 || { cat "$work/delete.out"; fail "--delete failed"; }
shown 2 'Messages-Waiting: no' || fail "baresip never showed the message gone"

kill -TERM "$am"
timeout 20 tail --pid="$am" -f /dev/null
am=
shown 1 'mwi: subscription for .* closed' || fail "baresip's subscription was not closed by the machine"
echo "baresip's message-waiting checked: no, yes 1/0 after the call, no after the delete, closed at the end"
