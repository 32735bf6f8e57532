#!/usr/bin/env bash
# The answering machine with G.722 first among its codecs: baresip calls it
# offering G.722 and PCMU and plays a 1 kHz tone. The call is wideband: the
# greeting (8 kHz) and the beep are played through the mapper, the message
# is kept as a 16 kHz WAV of that tone, and the check passes.
#   answering_machine_sip_g722.sh PROGRAM WORKDIR
set -uo pipefail
program=$1 work=$2

fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work" && mkdir -p "$work/phone" || fail "cannot make $work"
. "$(dirname "$0")/sip_machine.sh"
phone_pid=
trap '[ -n "$phone_pid" ] && kill "$phone_pid" 2>/dev/null; cleanup' EXIT

start_machine 1 --sip-codecs g722,pcmu,pcma --rings 0 --calls 1 --mailbox "$work/mailbox"
port=${ports[0]}

cat >"$work/phone/config" <<CONFIG
sip_listen 127.0.0.1:0
net_interface 127.0.0.1
audio_source ausine,1000
audio_player aubridge,phone
audio_alert aubridge,phone
ausrc_srate 48000
auplay_srate 48000
ausrc_channels 2
auplay_channels 1
module_path /usr/lib/baresip/modules
module g711.so
module g722.so
module ausine.so
module aubridge.so
module_app account.so
module_app menu.so
CONFIG
echo '<sip:phone@127.0.0.1>;regint=0;audio_codecs=PCMU,G722/16000/1' >"$work/phone/accounts"
timeout 30 baresip -f "$work/phone" -t 7 -e "/dial sip:corvane@127.0.0.1:$port" >"$work/phone.out" 2>&1 &
phone_pid=$!
wait "$phone_pid"
phone_pid=
timeout 20 tail --pid="$am" -f /dev/null
wait "$am"
am_status=$?
am=
cat "$work/am.out"
[ $am_status -eq 0 ] || fail "the program exited with $am_status"
grep -q '^check passed$' "$work/am.out" || fail "no passed check in the output"
grep -q 'RecordStart on wave in .*16000' "$work/am.out" || fail "the message was not recorded at 16 kHz"

shopt -s nullglob
wavs=("$work/mailbox"/*.wav)
[ ${#wavs[@]} -eq 1 ] || fail "the mailbox holds ${#wavs[@]} WAV files, not 1"
rate=$(sox --i -r "${wavs[0]}") || fail "sox cannot read ${wavs[0]}"
[ "$rate" = 16000 ] || fail "the message is kept at $rate Hz, not 16000"
stat=$(sox "${wavs[0]}" -n stat 2>&1) || fail "sox cannot read ${wavs[0]}"
rms=$(awk '/RMS +amplitude/ { print $3 }' <<<"$stat")
hz=$(awk '/Rough +frequency/ { print $3 }' <<<"$stat")
seconds=$(awk '/Length/ { print $3 }' <<<"$stat")
awk -v r="$rms" -v f="$hz" -v s="$seconds" 'BEGIN { exit !(r > 0.1 && f > 900 && f < 1100 && s > 1) }' ||
  fail "the message is not baresip's tone: $seconds s, RMS $rms, about $hz Hz"
echo "mailbox checked: one 16 kHz message of $seconds s of a $hz Hz tone, over G.722"
