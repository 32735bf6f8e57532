#!/usr/bin/env bash
# The answering machine with G.722 first among its codecs: baresip calls it
# offering G.722 and PCMU and plays a 1 kHz tone. The call is wideband: the
# greeting (8 kHz) and the beep are played through the mapper, the message
# is kept as a 16 kHz WAV of that tone, and the check passes.
#   answering_machine_sip_g722.sh PROGRAM WORKDIR
set -uo pipefail
program=$1 work=$2

fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work" && mkdir -p "$work" || fail "cannot make $work"
. "$(dirname "$0")/sip_machine.sh"
phone_pid=
trap '[ -n "$phone_pid" ] && kill "$phone_pid" 2>/dev/null; cleanup' EXIT

start_machine 1 --sip-codecs g722,pcmu,pcma --rings 0 --calls 1 --mailbox "$work/mailbox"
port=${ports[0]}

phone_config "$work/phone" "module g722.so"
echo '<sip:phone@127.0.0.1>;regint=0;audio_codecs=PCMU,G722/16000/1' >"$work/phone/accounts"
call_from_phone "$work/phone" "sip:corvane@127.0.0.1:$port"
grep -q "Set audio encoder: G722" "$work/phone.out" || { tail -30 "$work/phone.out"; fail "baresip did not send G.722"; }
[ $am_status -eq 0 ] || fail "the program exited with $am_status"
grep -q '^check passed$' "$work/am.out" || fail "no passed check in the output"
grep -q 'RecordStart on wave in .*16000' "$work/am.out" || fail "the message was not recorded at 16 kHz"

tone_message "$work/mailbox"
rate=$(sox --i -r "$message_wav") || fail "sox cannot read $message_wav"
[ "$rate" = 16000 ] || fail "the message is kept at $rate Hz, not 16000"
echo "mailbox checked: one 16 kHz message of $message_seconds s of a $message_hz Hz tone, over G.722"
