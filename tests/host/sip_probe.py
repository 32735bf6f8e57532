#!/usr/bin/env python3
"""Sends one SIP request (OPTIONS, or a new INVITE with an offer) over UDP on
loopback and prints the final answer's status code and its Retry-After
("503 10", "200 -"), or "none" when no final answer comes within two
seconds. A non-2xx answer to the INVITE is acknowledged.
    sip_probe.py PORT OPTIONS|INVITE"""
import random
import socket
import sys
import time

port, method = int(sys.argv[1]), sys.argv[2]
sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.bind(("127.0.0.1", 0))
here = sock.getsockname()[1]
tag = "%08x" % random.getrandbits(32)
branch = "z9hG4bK-probe-%08x" % random.getrandbits(32)
call_id = "probe-%08x@127.0.0.1" % random.getrandbits(32)
target = "sip:corvane@127.0.0.1:%d" % port
body = ""
if method == "INVITE":
    body = ("v=0\r\no=probe 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
            "m=audio 40000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n")


def request(name, to_tail=""):
    lines = ["%s %s SIP/2.0" % (name, target),
             "Via: SIP/2.0/UDP 127.0.0.1:%d;branch=%s" % (here, branch),
             "From: <sip:probe@127.0.0.1>;tag=%s" % tag,
             "To: <%s>%s" % (target, to_tail),
             "Call-ID: %s" % call_id,
             "CSeq: 1 %s" % name,
             "Contact: <sip:probe@127.0.0.1:%d>" % here,
             "Max-Forwards: 70"]
    if name == "INVITE":
        lines.append("Content-Type: application/sdp")
    text = body if name == "INVITE" else ""
    lines.append("Content-Length: %d" % len(text))
    return ("\r\n".join(lines) + "\r\n\r\n" + text).encode()


sock.sendto(request(method), ("127.0.0.1", port))
deadline = time.monotonic() + 2.0
answer = "none"
while time.monotonic() < deadline:
    sock.settimeout(max(0.01, deadline - time.monotonic()))
    try:
        data, _ = sock.recvfrom(65535)
    except socket.timeout:
        break
    head = data.decode(errors="replace").split("\r\n")
    code = int(head[0].split()[1])
    if code < 200:
        continue
    retry = "-"
    to_tail = ""
    for line in head[1:]:
        name, _, value = line.partition(":")
        if name.strip().lower() == "retry-after":
            retry = value.strip()
        if name.strip().lower() in ("to", "t") and ";tag=" in value:
            to_tail = value[value.index(">") + 1:] if ">" in value else ""
    if method == "INVITE" and code >= 300:
        sock.sendto(request("ACK", to_tail).replace(b"CSeq: 1 ACK", b"CSeq: 1 ACK"), ("127.0.0.1", port))
    answer = "%d %s" % (code, retry)
    break
print(answer)
