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

# phone_config DIR LINES...: a baresip configuration in DIR for a phone on
# 127.0.0.1 that plays a 1 kHz tone, with LINES (more modules, settings)
# added.
phone_config() {
  local dir=$1
  shift
  mkdir -p "$dir"
  {
    cat <<CONFIG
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
module ausine.so
module aubridge.so
CONFIG
    printf '%s\n' "$@" 'module_app account.so' 'module_app menu.so'
  } >"$dir/config"
}

# tone_message MAILBOX: fails unless MAILBOX holds one WAV file, of the
# phone's 1 kHz tone for more than a second; sets message_wav,
# message_seconds and message_hz.
tone_message() {
  shopt -s nullglob
  local wavs=("$1"/*.wav) stat rms
  shopt -u nullglob
  [ ${#wavs[@]} -eq 1 ] || fail "the mailbox holds ${#wavs[@]} WAV files, not 1"
  message_wav=${wavs[0]}
  stat=$(sox "$message_wav" -n stat 2>&1) || fail "sox cannot read $message_wav"
  rms=$(awk '/RMS +amplitude/ { print $3 }' <<<"$stat")
  message_hz=$(awk '/Rough +frequency/ { print $3 }' <<<"$stat")
  message_seconds=$(awk '/Length/ { print $3 }' <<<"$stat")
  awk -v r="$rms" -v f="$message_hz" -v s="$message_seconds" 'BEGIN { exit !(r > 0.1 && f > 900 && f < 1100 && s > 1) }' ||
    fail "the message is not the phone's tone: $message_seconds s, RMS $rms, about $message_hz Hz"
}

# call_from_phone DIR URI: baresip as DIR configures it dials URI and plays
# its tone for seven seconds, bounded in time, its output in DIR.out; then
# waits for the program to end, shows its output and sets am_status.
call_from_phone() {
  timeout 30 baresip -f "$1" -t 7 -e "/dial $2" >"$1.out" 2>&1 &
  phone_pid=$!
  wait "$phone_pid"
  phone_pid=
  timeout 20 tail --pid="$am" -f /dev/null
  wait "$am"
  am_status=$?
  am=
  cat "$work/am.out"
}

# owner_keys DIR: the owner's keys for owner_deletes_first.xml (the PIN
# 4321, # , 1 to listen, 7 to delete) in DIR, from sipp's own RFC 4733
# captures, renumbered so each press comes later in RTP time than the one
# before (the captures' timestamps are not in key order).
owner_keys() {
  python3 - "$1" <<'PY' || fail "cannot make the key captures"
import struct, sys
keys = ["4", "3", "2", "1", "pound", "1", "7"]
for n, key in enumerate(keys, 1):
    data = open(f"/usr/share/sip-tester/dtmf_2833_{key}.pcap", "rb").read()
    out, off, packet = bytearray(data[:24]), 24, 0
    while off + 16 <= len(data):
        size = struct.unpack("<I", data[off + 8:off + 12])[0]
        rec = bytearray(data[off:off + 16 + size])
        off += 16 + size
        udp, rtp = 16 + 14 + 20, 16 + 42
        rec[udp + 6:udp + 8] = b"\0\0"  # no UDP checksum
        struct.pack_into(">HI", rec, rtp + 2, n * 100 + packet, n * 100000)
        packet += 1
        out += rec
    open(f"{sys.argv[1]}/owner-key-{n}.pcap", "wb").write(out)
PY
}

# owner_deletes SIGNAL: sipp calls the first line from the owner's number
# with the keys owner_keys made in $work (owner_deletes_first.xml, from
# $scenarios), bounded in time, its pid in sipp_pid; once the program says
# the first message is deleted, before the call ends, it gets SIGNAL.
owner_deletes() {
  (cd "$work" && exec timeout 40 sipp 127.0.0.1:"${ports[0]}" -i 127.0.0.1 -p 0 -mi 127.0.0.1 -mp 0 -nostdin \
    -timeout 35s -sf "$scenarios/owner_deletes_first.xml" -m 1 -d 200 \
    -key from '"The owner" <sip:5550199@127.0.0.1>' -key hdr1 'X-Corvane-Test: 1' -key hdr2 'X-Corvane-Test: 2') \
    >"$work/sipp.out" 2>&1 &
  sipp_pid=$!
  for _ in $(seq 400); do
    grep -q 'owner menu says: Message deleted' "$work/am.out" && break
    kill -0 "$am" 2>/dev/null || break
    sleep 0.05
  done
  kill -"$1" "$am" 2>/dev/null
  grep -q 'owner menu says: Message deleted' "$work/am.out" || { cat "$work/am.out"; fail "the owner never deleted"; }
}
