#!/usr/bin/env python3
"""Readiness without systemd: a Unix datagram socket in a temporary folder
stands in for the service manager. The machine, started on a SIP line with
NOTIFY_SOCKET naming it, must send READY=1 only once its SIP port answers
(an OPTIONS sent the moment READY=1 arrives gets 200), then STOPPING=1 on
SIGTERM, and exit 0. Bounded: each wait is at most 15 s.
    answering_machine_readiness.py PROGRAM WORKDIR"""
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import time

program, work = sys.argv[1], sys.argv[2]
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)


def fail(why):
    print("FAIL: " + why, file=sys.stderr)
    sys.exit(1)


def receive(sock, want):
    sock.settimeout(15)
    try:
        data = sock.recv(4096).decode()
    except socket.timeout:
        fail("no notification came; wanted " + want)
    print("notified: " + data.replace("\n", " | "))
    if want not in data.split("\n"):
        fail("the notification is not %s: %r" % (want, data))


def options(port):
    probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    probe.bind(("127.0.0.1", 0))
    here = probe.getsockname()[1]
    request = ("OPTIONS sip:corvane@127.0.0.1:%d SIP/2.0\r\n"
               "Via: SIP/2.0/UDP 127.0.0.1:%d;branch=z9hG4bK-ready-1\r\n"
               "From: <sip:probe@127.0.0.1>;tag=r1\r\nTo: <sip:corvane@127.0.0.1>\r\n"
               "Call-ID: ready-1@127.0.0.1\r\nCSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\n"
               "Content-Length: 0\r\n\r\n" % (port, here))
    probe.sendto(request.encode(), ("127.0.0.1", port))
    probe.settimeout(2)
    try:
        return probe.recv(4096).decode(errors="replace").split("\r\n")[0]
    except socket.timeout:
        return "no answer"
    finally:
        probe.close()


path = os.path.join(work, "notify")
manager = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
manager.bind(path)
subprocess.run(["sox", "-n", "-r", "8000", "-b", "16", "-c", "1", os.path.join(work, "greeting.wav"),
                "synth", "0.3", "sine", "440", "vol", "0.3"], check=True)
env = dict(os.environ, NOTIFY_SOCKET=path)
out = open(os.path.join(work, "am.out"), "w")
machine = subprocess.Popen([program, "--sip-listen", "127.0.0.1:0", "--max-calls", "2", "--greeting",
                            os.path.join(work, "greeting.wav"), "--mailbox", os.path.join(work, "mailbox")],
                           stdout=out, stderr=subprocess.STDOUT, env=env)
try:
    receive(manager, "READY=1")
    text = open(os.path.join(work, "am.out")).read()
    ports = [int(p) for p in re.findall(r"SIP line sip:[^@]*@127\.0\.0\.1:(\d+)", text)]
    if len(ports) != 1:
        fail("the program did not say where its line listens before it was ready:\n" + text)
    for port in ports:
        answer = options(port)
        print("OPTIONS to %d when ready: %s" % (port, answer))
        if answer != "SIP/2.0 200 OK":
            fail("the line on port %d did not answer at once when ready" % port)
    machine.send_signal(signal.SIGTERM)
    receive(manager, "STOPPING=1")
    status = machine.wait(timeout=15)
finally:
    if machine.poll() is None:
        machine.kill()
        machine.wait()
    out.close()
print(open(os.path.join(work, "am.out")).read())
if status != 0:
    fail("the program exited with %d" % status)
print("READY=1 once the SIP ports answered, STOPPING=1 on SIGTERM, exit 0")
