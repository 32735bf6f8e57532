#!/usr/bin/env python3
"""Runs every shell recipe of README.md as a reader would, so the README
cannot drift from what works.

Each code block of the README carries a mark on the last line before it:

  <!-- recipe: NAME; ITEM; ITEM... -->   a shell recipe, run here
  <!-- not a recipe: WHAT -->             C++, CMake, a configuration...

A fenced block tagged with a language other than sh, bash, shell or
console needs no mark; every other block (indented, untagged or shell)
does, and one without a mark fails the test. The items of a recipe say
what its test changes or needs, in README order:

  sub: FROM => TO     replace the text FROM by TO before running (TO may
                      use the variables below, which the shell expands)
  stdin: TEXT         what is typed at its prompt
  background          runs on while the next recipes run (a server);
  ready: TEXT         ... the next recipe starts once its output shows TEXT
  interrupt           ... then it gets Ctrl-C (SIGINT) and must end well
  expect: TEXT        its output must show TEXT (any number of these)
  needs: registrar    a SIP registrar (sipp, digest: user alice and the
                      password the password-file recipe typed) listens on
                      $REGISTRAR_PORT while it runs
  skip: REASON        not run here, with the reason shown
  bound: SECONDS      a longer bound than the usual one, for its run or
                      for its ready text (a build, a run in real time)

Every recipe runs with bash -e -o pipefail in one scratch folder, with
HOME a scratch home (so ~ is scratch too), and these variables: AM (the
built answering machine), SOURCE_DIR, BUILD_DIR, PREFIX (an empty scratch
install prefix), and ports on 127.0.0.1 free for both UDP and TCP in
SIP_PORT, BARESIP_PORT, REGISTRAR_PORT and METRICS_PORT. The ports come
from 6000 to 9999, below the kernel's ephemeral range and the lines' RTP
ports, so that the outgoing connections and media sockets of tests
running beside this one do not take them; SIP_PORT is picked anew
whenever no background recipe is running, since one recipe may use it
over UDP and the next over TLS. A recipe must exit 0 within its bound.

  readme_recipes.py README SOURCE_DIR BUILD_DIR PROGRAM WORKDIR
"""

import os
import re
import shutil
import random
import signal
import socket
import subprocess
import sys
import time

SHELL_TAGS = {"", "sh", "bash", "shell", "console"}
RUN_BOUND = 120  # seconds for one recipe
READY_BOUND = 30
END_BOUND = 60


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def code_blocks(lines):
    """(first line number, mark line or None, code, shell?) for each block."""
    blocks = []
    i = 0
    previous = ""  # last non-blank line before the current one
    while i < len(lines):
        line = lines[i]
        fence = re.match(r"^(```|~~~)\s*(\S*)", line)
        if fence:
            start, tag = i, fence.group(2).lower()
            body = []
            i += 1
            while i < len(lines) and not lines[i].startswith(fence.group(1)):
                body.append(lines[i])
                i += 1
            blocks.append((start + 1, previous, "\n".join(body), tag in SHELL_TAGS))
            previous = ""
            i += 1
            continue
        blank_before = i == 0 or lines[i - 1].strip() == ""
        if blank_before and (line.startswith("    ") or line.startswith("\t")) and line.strip():
            start = i
            body = []
            while i < len(lines) and (lines[i].startswith("    ") or lines[i].startswith("\t") or not lines[i].strip()):
                body.append(lines[i][4:] if lines[i].startswith("    ") else lines[i].lstrip("\t"))
                i += 1
            while body and not body[-1].strip():
                body.pop()
            blocks.append((start + 1, previous, "\n".join(body), True))
            previous = ""
            continue
        if line.strip():
            previous = line.strip()
        i += 1
    return blocks


def parse_mark(mark):
    """A recipe's name and items, ("", None) for "not a recipe", or None."""
    m = re.fullmatch(r"<!--\s*(.*?)\s*-->", mark or "")
    if not m:
        return None
    text = m.group(1)
    if text.startswith("not a recipe"):
        return "", None
    if not text.startswith("recipe:"):
        return None
    parts = [p.strip() for p in text[len("recipe:"):].split(";")]
    name, items = parts[0], []
    for p in parts[1:]:
        key, _, value = p.partition(":")
        items.append((key.strip(), value.strip()))
    return name, items


# Ports from 6000 to 9999: below the ephemeral range (which connect() and
# bind to port 0 draw from) and below the RTP ports the lines pick at random
# (10000 and up), so that tests running beside this one do not take them.
PORT_LOW, PORT_HIGH = 6000, 9999
taken_ports = set()


def bindable(port, kind):
    with socket.socket(socket.AF_INET, kind) as s:
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            return False
    return True


def free_port():
    candidates = [p for p in range(PORT_LOW, PORT_HIGH + 1) if p not in taken_ports and not 5060 <= p <= 5080]
    random.shuffle(candidates)
    for port in candidates:
        if bindable(port, socket.SOCK_DGRAM) and bindable(port, socket.SOCK_STREAM):
            taken_ports.add(port)
            return port
    fail(f"no port from {PORT_LOW} to {PORT_HIGH} is free on 127.0.0.1")


class Runner:
    def __init__(self, source_dir, build_dir, program, work):
        shutil.rmtree(work, ignore_errors=True)
        self.work = work
        self.cwd = os.path.join(work, "run")
        home = os.path.join(work, "home")
        prefix = os.path.join(work, "prefix")
        for d in (self.cwd, home, prefix):
            os.makedirs(d)
        self.env = dict(os.environ)
        self.env.update(HOME=home, AM=program, SOURCE_DIR=source_dir, BUILD_DIR=build_dir, PREFIX=prefix,
                        SIP_PORT=str(free_port()), BARESIP_PORT=str(free_port()),
                        REGISTRAR_PORT=str(free_port()), METRICS_PORT=str(free_port()))
        self.source_dir = source_dir
        self.background = []  # (name, process, output path, expects)
        self.registrar = None

    def output_path(self, name):
        return os.path.join(self.work, name + ".out")

    def start(self, name, code, stdin_text):
        out = open(self.output_path(name), "w")
        p = subprocess.Popen(["bash", "-e", "-o", "pipefail", "-c", code], cwd=self.cwd, env=self.env,
                             stdin=subprocess.PIPE, stdout=out, stderr=subprocess.STDOUT, text=True,
                             start_new_session=True)
        p.stdin.write(stdin_text + ("\n" if stdin_text else ""))
        p.stdin.close()
        return p

    def output(self, name):
        with open(self.output_path(name), errors="replace") as f:
            return f.read()

    def check(self, name, status, expects):
        text = self.output(name)
        if status != 0:
            print(text[-4000:])
            fail(f"recipe {name} exited with {status}")
        for e in expects:
            if e not in text:
                print(text[-4000:])
                fail(f"recipe {name}: its output does not show \"{e}\"")

    def start_registrar(self):
        password_file = os.path.join(self.env["HOME"], ".corvane-sip-password")
        with open(password_file) as f:
            password = f.readline().rstrip("\n")
        scenario = os.path.join(self.source_dir, "tests/sip/scenarios/registrar.xml")
        self.registrar = subprocess.Popen(
            ["timeout", "60", "sipp", "-sf", scenario, "-i", "127.0.0.1", "-p", self.env["REGISTRAR_PORT"], "-m", "1",
             "-nostdin", "-set", "pw", password], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop_registrar(self):
        if self.registrar:
            self.registrar.kill()
            self.registrar.wait()
            self.registrar = None

    def run(self, name, code, items):
        subs = [v for k, v in items if k == "sub"]
        for s in subs:
            old, sep, new = s.partition("=>")
            old, new = old.strip(), new.strip()
            if not sep or old not in code:
                fail(f"recipe {name}: \"sub: {s}\" does not apply to its code")
            code = code.replace(old, new)
        keys = {k: v for k, v in items}
        expects = [v for k, v in items if k == "expect"]
        if all(p.poll() is not None for _, p, _ in self.background):
            self.env["SIP_PORT"] = str(free_port())
        if keys.get("needs") == "registrar":
            self.start_registrar()
        p = self.start(name, code, keys.get("stdin", ""))
        if "background" not in keys:
            self.finish(name, p, expects, int(keys.get("bound", RUN_BOUND)))
            return
        ready = keys.get("ready")
        if ready:
            ready_bound = int(keys.get("bound", READY_BOUND))
            deadline = time.monotonic() + ready_bound
            while ready not in self.output(name):
                if p.poll() is not None or time.monotonic() > deadline:
                    print(self.output(name)[-4000:])
                    fail(f"recipe {name} did not show \"{ready}\" within {ready_bound} s")
                time.sleep(0.1)
        if "interrupt" in keys:
            os.killpg(p.pid, signal.SIGINT)
            self.finish(name, p, expects)
            return
        self.background.append((name, p, expects))

    def finish(self, name, p, expects, bound=END_BOUND):
        try:
            status = p.wait(bound)
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            fail(f"recipe {name} did not end within {bound} s")
        self.stop_registrar()
        self.check(name, status, expects)

    def finish_background(self):
        for name, p, expects in self.background:
            self.finish(name, p, expects)
        self.background = []

    def stop_all(self):
        for _, p, _ in self.background:
            if p.poll() is None:
                os.killpg(p.pid, signal.SIGKILL)
        self.stop_registrar()


def main():
    readme, source_dir, build_dir, program, work = sys.argv[1:6]
    with open(readme) as f:
        lines = f.read().split("\n")
    recipes = []
    for line_no, mark, code, shell in code_blocks(lines):
        parsed = parse_mark(mark)
        if parsed is None:
            if shell:
                fail(f"README line {line_no}: a code block without a recipe mark (see this script's header)")
            continue
        name, items = parsed
        if name:
            recipes.append((line_no, name, code, items))
    if not recipes:
        fail("no recipes found in " + readme)
    names = [r[1] for r in recipes]
    if len(set(names)) != len(names):
        fail("two recipes share a name: " + ", ".join(names))
    print("README recipes, in order:")
    for line_no, name, _, items in recipes:
        skip = dict(items).get("skip")
        print(f"  {name} (line {line_no}){': skipped, ' + skip if skip else ''}")
    runner = Runner(os.path.abspath(source_dir), os.path.abspath(build_dir), os.path.abspath(program),
                    os.path.abspath(work))
    try:
        for line_no, name, code, items in recipes:
            if dict(items).get("skip"):
                continue
            print(f"running {name}", flush=True)
            runner.run(name, code, items)
        runner.finish_background()
    finally:
        runner.stop_all()
    print(f"all {sum(1 for r in recipes if not dict(r[3]).get('skip'))} recipes ran and ended well")


if __name__ == "__main__":
    main()
