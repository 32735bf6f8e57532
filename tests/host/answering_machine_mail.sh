#!/usr/bin/env bash
# New-message mail through a local SMTP server (aiosmtpd on 127.0.0.1, a
# free port, login required), the answering machine on the virtual clock:
#  1. the server is up: each message gets its mail, the WAV attached byte
#     for byte, and so does a recording an earlier run left half-written,
#     taken over at the start; the password (from the environment) never
#     shows;
#  2. the server is down: every message is still kept, the mails wait in
#     the mailbox's queue;
#  3. the server is back: the next start sends the mails owed (the
#     password now from a file) along with its own;
#  4. --smtp-require-tls with a server that offers no STARTTLS: nothing is
#     sent, the mails stay owed;
#  5. a server that offers STARTTLS and takes mail only after it: the mails
#     go over TLS unasked, its certificate trusted through --smtp-ca-file;
#     without that file the certificate is refused and nothing is sent.
#   answering_machine_mail.sh PROGRAM WORKDIR
set -uo pipefail
program=$1 work=$2
here=$(dirname "$0")
python=/usr/bin/python3  # Debian's, with python3-aiosmtpd

fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work" && mkdir -p "$work" || fail "cannot make $work"
password="pw-$RANDOM-$RANDOM-loopback"
printf '%s\n' "$password" >"$work/password"
user=corvane-test to=owner@example.test

sink=
stop_sink() {
  [ -n "$sink" ] || return 0
  kill "$sink" 2>/dev/null
  wait "$sink" 2>/dev/null
  sink=
}
trap stop_sink EXIT

# start_sink FOLDER [PORT [SERVER_OPTIONS...]]: the server on PORT (default
# or 0: a free one), its port in $port once it listens.
start_sink() {
  local folder=$1 at=${2:-0}
  shift $(($# < 2 ? $# : 2))
  rm -f "$work/port"
  timeout 100 "$python" "$here/smtp_sink.py" --folder "$folder" --port-file "$work/port" --port "$at" --user "$user" \
    --password-file "$work/password" --max-seconds 90 "$@" 2>"$work/sink.err" &
  sink=$!
  for _ in $(seq 100); do
    [ -s "$work/port" ] && { port=$(cat "$work/port"); return 0; }
    kill -0 "$sink" 2>/dev/null || break
    sleep 0.1
  done
  cat "$work/sink.err" >&2
  fail "the SMTP server did not start"
}

# run_machine MAILBOX LOG OPTIONS...: one run of the scripted calls, which
# must pass its own check.
run_machine() {
  local mailbox=$1 log=$2
  shift 2
  timeout 60 "$program" --virtual --mailbox "$mailbox" --mail-to "$to" --mail-from machine@example.test \
    --smtp-server "smtp://127.0.0.1:$port" --smtp-user "$user" "$@" >"$log" 2>&1
  local status=$?
  [ $status -eq 0 ] || { cat "$log"; fail "the program exited with $status"; }
  grep -q '^check passed$' "$log" || { cat "$log"; fail "no passed check in the output"; }
  if grep -qF -- "$password" "$log"; then fail "the SMTP password shows in the output"; fi
}

owed() { find "$1/.mail-queue" -name '*.wav.mail' | wc -l; }

shopt -s nullglob
# 1. Server up, and a recording left by a run that died.
start_sink "$work/mails-1"
mkdir -p "$work/box-1" || fail "cannot make the mailbox"
sox -n -r 8000 -b 16 -c 1 -t wav "$work/box-1/.20261224-120000_5550199.wav.part" synth 1.5 sine 440 vol 0.3 ||
  fail "sox cannot make the half-written recording"
CORVANE_SMTP_PASSWORD=$password run_machine "$work/box-1" "$work/run-1.log"
grep -q '"file":"20261224-120000_5550199.wav".*"ended":"interrupted"' "$work/box-1/index.jsonl" ||
  fail "the half-written recording was not taken over"
"$python" "$here/smtp_mail_check.py" "$work/mails-1" "$work/box-1" 4 "$to" "$user" plain || fail "the mails of run 1"
[ "$(owed "$work/box-1")" -eq 0 ] || fail "mails are still owed after run 1"
stop_sink

# 2. Server down (nothing listens on its port now).
CORVANE_SMTP_PASSWORD=$password run_machine "$work/box-2" "$work/run-2.log"
grep -q 'FAILED to send the mail' "$work/run-2.log" || { cat "$work/run-2.log"; fail "no failure logged"; }
wavs=("$work/box-2"/*.wav)
[ ${#wavs[@]} -eq 3 ] || fail "the mailbox holds ${#wavs[@]} messages with the server down, not 3"
[ "$(owed "$work/box-2")" -eq 3 ] || fail "$(owed "$work/box-2") mails owed with the server down, not 3"

# 3. Server back on the same port; the password from a file this time.
start_sink "$work/mails-3" "$port"
(
  unset CORVANE_SMTP_PASSWORD
  run_machine "$work/box-2" "$work/run-3.log" --smtp-password-file "$work/password"
) || exit 1
grep -q "3 mail(s) owed from an earlier run" "$work/run-3.log" || { cat "$work/run-3.log"; fail "the owed mails were not taken over"; }
"$python" "$here/smtp_mail_check.py" "$work/mails-3" "$work/box-2" 6 "$to" "$user" || fail "the mails of run 3"
[ "$(owed "$work/box-2")" -eq 0 ] || fail "mails are still owed after run 3"

# 4. TLS required, the server offers none.
CORVANE_SMTP_PASSWORD=$password run_machine "$work/box-4" "$work/run-4.log" --smtp-require-tls
[ "$(owed "$work/box-4")" -eq 3 ] || fail "$(owed "$work/box-4") mails owed when TLS is required, not 3"
mails=("$work/mails-3"/*.eml)
[ ${#mails[@]} -eq 6 ] || fail "a mail went out without TLS"
stop_sink

# 5. STARTTLS offered and required by the server.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=127.0.0.1 \
  -addext subjectAltName=IP:127.0.0.1 -keyout "$work/key.pem" -out "$work/cert.pem" 2>"$work/openssl.err" ||
  fail "openssl cannot make the server's certificate"
start_sink "$work/mails-5" 0 --tls-cert "$work/cert.pem" --tls-key "$work/key.pem"
CORVANE_SMTP_PASSWORD=$password run_machine "$work/box-5" "$work/run-5.log" --smtp-ca-file "$work/cert.pem"
"$python" "$here/smtp_mail_check.py" "$work/mails-5" "$work/box-5" 3 "$to" "$user" tls || fail "the mails over TLS"
CORVANE_SMTP_PASSWORD=$password run_machine "$work/box-6" "$work/run-6.log"
[ "$(owed "$work/box-6")" -eq 3 ] || fail "$(owed "$work/box-6") mails owed with an unknown certificate, not 3"
mails=("$work/mails-5"/*.eml)
[ ${#mails[@]} -eq 3 ] || fail "a mail went out to a server whose certificate is not trusted"
stop_sink
echo "new-message mail checked"
