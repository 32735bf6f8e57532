#!/usr/bin/env python3
"""A registrar in front of a SIP line, on 127.0.0.1, for a phone that
subscribes only once it has registered: REGISTER is answered 200 here,
every other datagram from the phone goes on to the line, and whatever the
line sends back here goes to the phone. Writes its port to PORT_FILE and
ends after SECONDS.
   registrar_relay.py LINE_PORT PORT_FILE SECONDS"""
import socket
import sys
import time

line = ("127.0.0.1", int(sys.argv[1]))
sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.bind(("127.0.0.1", 0))
with open(sys.argv[2], "w") as f:
    f.write(f"{sock.getsockname()[1]}\n")
deadline = time.monotonic() + float(sys.argv[3])
phone = None


def registered(request):
    head = request.split("\r\n\r\n", 1)[0].split("\r\n")
    keep = [h for h in head[1:] if h.split(":", 1)[0].strip().lower() in ("via", "v", "from", "f", "call-id", "i", "cseq")]
    to = next(h for h in head[1:] if h.split(":", 1)[0].strip().lower() in ("to", "t"))
    contact = next((h for h in head[1:] if h.split(":", 1)[0].strip().lower() in ("contact", "m")), None)
    lines = ["SIP/2.0 200 OK"] + keep + [to + ";tag=relay"]
    if contact:
        lines.append(contact + ";expires=60")
    return ("\r\n".join(lines) + "\r\nContent-Length: 0\r\n\r\n").encode()


while time.monotonic() < deadline:
    sock.settimeout(max(0.05, deadline - time.monotonic()))
    try:
        data, source = sock.recvfrom(65535)
    except socket.timeout:
        break
    if source == line:
        if phone:
            sock.sendto(data, phone)
        continue
    phone = source
    if data.startswith(b"REGISTER "):
        # Not at once: baresip 1.0.0's mwi module, told of a registration
        # within a millisecond of its start, subscribes over and over.
        time.sleep(0.3)
        sock.sendto(registered(data.decode(errors="replace")), source)
    else:
        sock.sendto(data, line)
