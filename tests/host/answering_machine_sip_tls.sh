#!/usr/bin/env bash
# The answering machine on a SIP line over TLS that requires SRTP, with a
# CA made here: baresip, presenting a certificate the CA signed, calls it
# with SRTP it will not do without and plays a 1 kHz tone; the mailbox
# then holds one message of that tone. A client whose certificate the CA
# did not sign is refused in the handshake.
#   answering_machine_sip_tls.sh PROGRAM WORKDIR
set -uo pipefail
program=$1 work=$2

fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work" && mkdir -p "$work" && chmod 700 "$work" || fail "cannot make $work"
. "$(dirname "$0")/sip_machine.sh"
phone_pid=
# The keys go with the test; the rest stays for a look after a failure.
trap '[ -n "$phone_pid" ] && kill "$phone_pid" 2>/dev/null; rm -f "$work"/*.key "$work/phone/cert.pem"; cleanup' EXIT

cert() {  # cert NAME SUBJECT [OPTIONS...]: an RSA key and certificate
  local name=$1 subject=$2
  shift 2
  timeout 20 openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "$subject" -keyout "$work/$name.key" \
    -out "$work/$name.pem" "$@" >>"$work/openssl.out" 2>&1 || { cat "$work/openssl.out"; fail "openssl: $name"; }
}
cert ca /CN=Corvane-Test-CA -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign
cert line /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -CA "$work/ca.pem" -CAkey "$work/ca.key"
cert phone /CN=phone -CA "$work/ca.pem" -CAkey "$work/ca.key"
cert rogue /CN=rogue

start_machine 1 --sip-transport tls --sip-tls-cert "$work/line.pem" --sip-tls-key "$work/line.key" \
  --sip-tls-ca "$work/ca.pem" --sip-srtp required --rings 0 --calls 1 --mailbox "$work/mailbox"
port=${ports[0]}

# The handshake of a client the CA did not sign fails; the line's own
# certificate checks out against the CA for 127.0.0.1.
timeout 10 openssl s_client -connect "127.0.0.1:$port" -CAfile "$work/ca.pem" -verify_ip 127.0.0.1 \
  -verify_return_error -cert "$work/rogue.pem" -key "$work/rogue.key" -tls1_2 </dev/null >"$work/rogue.out" 2>&1 &&
  fail "a client with a certificate the CA did not sign got through: $(tail -5 "$work/rogue.out")"
grep -q "Verify return code: 0 (ok)" "$work/rogue.out" || fail "the line's certificate does not check out: $(tail -20 "$work/rogue.out")"

mkdir -p "$work/phone" && cat "$work/phone.pem" "$work/phone.key" >"$work/phone/cert.pem"
phone_config "$work/phone" "sip_certificate $work/phone/cert.pem" "module srtp.so"
echo '<sip:phone@127.0.0.1>;regint=0;mediaenc=srtp-mand;audio_codecs=PCMU' >"$work/phone/accounts"
call_from_phone "$work/phone" "sip:corvane@127.0.0.1:$port;transport=tls"
grep -q "SRTP is Enabled" "$work/phone.out" || { tail -30 "$work/phone.out"; fail "baresip did not use SRTP"; }
[ $am_status -eq 0 ] || fail "the program exited with $am_status"
grep -q '^check passed$' "$work/am.out" || fail "no passed check in the output"
grep -q "RTP packets: [1-9][0-9]* sent, [1-9][0-9]* received, 0 ignored" "$work/am.out" ||
  fail "the call's SRTP did not go both ways, every packet authenticated"

tone_message "$work/mailbox"
echo "mailbox checked: one message of $message_seconds s of a $message_hz Hz tone, over TLS and SRTP"
