#!/usr/bin/env python3
"""Listens for RTP on a UDP port of 127.0.0.1 that the kernel picks (written
to PORT_FILE once bound) and counts the G.711 A-law packets that come before
MARKER exists (a file the caller makes when the answer comes) and after it,
and of those before it the ones that carry sound (RMS above -40 dBFS).
Writes "before N sound N after N" to RESULT and ends SECONDS after it
started, or a second after the marker appeared.
    rtp_sink.py PORT_FILE MARKER RESULT SECONDS"""
import math
import os
import select
import socket
import struct
import sys
import time

port_file, marker, result, seconds = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4])


def alaw(byte):
    byte ^= 0x55
    exponent = (byte >> 4) & 7
    mantissa = byte & 15
    value = (mantissa << 4) + 8 if exponent == 0 else ((mantissa << 4) + 0x108) << (exponent - 1)
    return value if byte & 0x80 else -value


sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.bind(("127.0.0.1", 0))
with open(port_file + ".tmp", "w") as f:
    f.write("%d\n" % sock.getsockname()[1])
os.rename(port_file + ".tmp", port_file)

before = sound = after = 0
end = time.monotonic() + seconds
answered_at = None
while time.monotonic() < end:
    ready, _, _ = select.select([sock], [], [], 0.05)
    if answered_at is None and os.path.exists(marker):
        answered_at = time.monotonic()
        end = min(end, answered_at + 1)
    if not ready:
        continue
    packet = sock.recv(2048)
    if len(packet) <= 12 or packet[0] & 0xC0 != 0x80 or packet[1] & 0x7F != 8:
        continue
    if answered_at is not None:
        after += 1
        continue
    before += 1
    samples = [alaw(b) for b in packet[12:]]
    rms = math.sqrt(sum(s * s for s in samples) / len(samples))
    if rms > 32768 * 10 ** (-40 / 20):
        sound += 1
with open(result, "w") as f:
    f.write("before %d sound %d after %d\n" % (before, sound, after))
