#!/usr/bin/env python3
"""The mailbox page in a real browser, and its server under abuse.

Runs the answering machine in real time on the simulated line with --web on
127.0.0.1 (port 0: the port it prints), two scripted calls, and drives
Debian's Chromium headless through Selenium: the first message shows on the
page already open, without a reload; its loudness picture is as long as the
message; its audio plays; the second shows above it; keep and delete change
the index. From Python meanwhile: a flood of connections (some left
half-open) while the first call records, requests for paths outside the
mailbox, ranges huge and malformed, over-long requests, cross-site changes,
and a client from 127.0.0.2, which the server takes for a remote one (only
127.0.0.1 and ::1 are local) and so asks for the password. Both calls must
still record what their callers said (the machine's own check), and SIGTERM
must end the program with status 0.

    answering_machine_web.py PROGRAM WORK_DIR

Leaves WORK_DIR/mailbox-page.png, a screenshot at a phone's width.
"""
import http.client
import json
import math
import os
import queue
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
import wave

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
PASSWORD = "correct horse battery"
TEST_DEADLINE = time.monotonic() + 120  # the whole run, whatever hangs


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)
    print("ok:", what, flush=True)


def left(limit):
    """Seconds to wait: `limit`, or less near the test's own deadline."""
    return max(0.1, min(limit, TEST_DEADLINE - time.monotonic()))


def wait_for(what, predicate, limit):
    end = time.monotonic() + left(limit)
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    raise Failure("timed out waiting for " + what)


class Machine:
    """The program, its output read line by line in the background."""

    def __init__(self, program, mailbox, password_file):
        self.lines = []
        self.events = queue.Queue()
        self.proc = subprocess.Popen(
            [program, "--rings", "1", "--calls", "2", "--silence-seconds", "1", "--mailbox", mailbox,
             "--web", "127.0.0.1:0", "--web-password-file", password_file],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=dict(os.environ, CORVANE_WEB_PASSWORD=""))
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append(line.rstrip("\n"))
            print("  machine:", line.rstrip("\n"), flush=True)

    def wait_line(self, prefix, limit):
        return wait_for("the machine to print " + repr(prefix),
                        lambda: next((l for l in self.lines if l.startswith(prefix)), None), limit)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            return self.proc.wait(timeout=left(15))
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise Failure("the machine did not end within 15 s of SIGTERM")


class Client:
    """Plain HTTP/1.1 requests, from 127.0.0.1 or another source address."""

    def __init__(self, port, source="127.0.0.1"):
        self.port, self.source = port, source
        self.cookie = None

    def request(self, method, path, headers=None, body=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=left(10), source_address=(self.source, 0))
        try:
            h = {"Host": "127.0.0.1:%d" % self.port}
            if self.cookie:
                h["Cookie"] = self.cookie
            h.update(headers or {})
            conn.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
            for name, value in h.items():
                conn.putheader(name, value)
            if body is not None:
                conn.putheader("Content-Length", str(len(body)))
            conn.endheaders(body.encode() if body is not None else None)
            r = conn.getresponse()
            return r.status, dict((k.lower(), v) for k, v in r.getheaders()), r.read()
        finally:
            conn.close()

    def session(self):
        """Opens a session as the page does; returns its change token."""
        status, headers, body = self.request("GET", "/")
        check(status == 200 and "set-cookie" in headers, "a local client gets the page and a session cookie")
        self.cookie = headers["set-cookie"].split(";")[0]
        marker = b'name="csrf-token" content="'
        at = body.index(marker) + len(marker)
        return body[at:body.index(b'"', at)].decode()


def raw_exchange(port, data, limit=5):
    """Sends bytes as they are and returns the whole answer (until close)."""
    with socket.create_connection(("127.0.0.1", port), timeout=left(limit)) as s:
        s.sendall(data)
        out = b""
        try:
            while len(out) < 1 << 20:
                chunk = s.recv(65536)
                if not chunk:
                    break
                out += chunk
        except socket.timeout:
            pass
        return out


def status_of(answer):
    try:
        return int(answer.split(b" ", 2)[1])
    except (IndexError, ValueError):
        return None


def flood(port):
    """A bounded flood while the first call records: connections held open
    past the server's bound (the rest get 503), a few hundred quick requests,
    and some requests left half-sent. Returns the half-open sockets."""
    half_open = []
    for _ in range(16):
        s = socket.create_connection(("127.0.0.1", port), timeout=left(5))
        s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ")
        half_open.append(s)
    held = [socket.create_connection(("127.0.0.1", port), timeout=left(5)) for _ in range(80)]
    busy = 0
    for s in held:
        s.settimeout(0.3)
        try:
            busy += s.recv(4096).startswith(b"HTTP/1.1 503 ")
        except socket.timeout:
            pass  # accepted, waiting for its request
    for s in held:
        s.close()
    # 96 held by us, 64 taken: at least the 32 beyond the bound (less the
    # browser's own connections) are refused at once.
    check(busy >= 24, "connections past the bound get 503 at once (%d of 80)" % busy)

    statuses = {}
    lock = threading.Lock()

    def worker(n):
        for _ in range(n):
            try:
                answer = raw_exchange(port, b"GET /api/messages HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
                code = status_of(answer)
            except OSError:
                code = "reset"
            with lock:
                statuses[code] = statuses.get(code, 0) + 1

    threads = [threading.Thread(target=worker, args=(10,)) for _ in range(30)]
    started = time.monotonic()
    for t in threads:
        t.start()
    for t in threads:
        t.join(left(30))
    print("  flood: 300 requests in %.1f s: %s" % (time.monotonic() - started, statuses), flush=True)
    check(sum(v for k, v in statuses.items() if k in (401, 503)) == 300,
          "every request of the flood is answered, 401 (no session) or 503 (busy)")
    return half_open


def check_requests_too_large(port):
    cases = [
        ("an over-long request line", b"GET /" + b"a" * 5000 + b" HTTP/1.1\r\nHost: x\r\n\r\n", 414),
        ("an over-long header", b"GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + b"b" * 9000 + b"\r\n\r\n", 431),
        ("too many headers", b"GET / HTTP/1.1\r\nHost: x\r\n" + b"X-N: 1\r\n" * 80 + b"\r\n", 431),
        ("a body over the bound", b"POST /login HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n", 413),
        ("a chunked body", b"POST /login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 501),
        ("a malformed request line", b"GET  / HTTP/1.1\r\nHost: x\r\n\r\n", 400),
        ("another HTTP version", b"GET / HTTP/2.0\r\nHost: x\r\n\r\n", 505),
        ("a proxy's absolute target", b"GET http://127.0.0.1/etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n", 400),
        ("HTTP/1.1 without Host", b"GET / HTTP/1.1\r\n\r\n", 400),
    ]
    for what, data, want in cases:
        got = status_of(raw_exchange(port, data))
        check(got == want, "%s gets %d (got %s)" % (what, want, got))


def check_paths(client, message):
    """No request reaches a file that is not a message of the index."""
    cases = [
        ("/audio/../index.jsonl", 400), ("/audio/%2e%2e/index.jsonl", 400), ("/audio/%2E%2E%2Findex.jsonl", 400),
        ("/waveform/..%2f..%2fetc%2fpasswd", 400), ("/%2e%2e/%2e%2e/etc/passwd", 400), ("/audio/a%00.wav", 400),
        ("/audio/%zz", 400), ("/audio/..\\index.jsonl", 400),
        ("/audio//etc/passwd", 404), ("/audio/%2fetc%2fpasswd", 404), ("/audio/index.jsonl", 404),
        ("/waveform/index.jsonl", 404), ("/audio/20991231-235959_0000000.wav", 404), ("/etc/passwd", 404),
        ("/audio/." + message + ".part", 404),
    ]
    for path, want in cases:
        status, _, body = client.request("GET", path)
        check(status == want and b"root:" not in body and b'"file"' not in body,
              "GET %s gets %d (got %d)" % (path, want, status))


def check_ranges(client, message, data):
    size = len(data)
    path = "/audio/" + message
    status, headers, body = client.request("GET", path)
    check(status == 200 and body == data and headers.get("accept-ranges") == "bytes",
          "the whole WAV without a range, with Accept-Ranges: bytes")
    parts = [
        ("bytes=0-9", 0, 9), ("bytes=10-", 10, size - 1), ("bytes=-100", size - 100, size - 1),
        ("bytes=0-99999999999999999999999", 0, size - 1), ("bytes=-99999999999999999999999", 0, size - 1),
        ("BYTES=5-5", 5, 5), ("bytes=%d-" % (size - 1), size - 1, size - 1),
    ]
    for header, first, last in parts:
        status, headers, body = client.request("GET", path, {"Range": header})
        check(status == 206 and headers.get("content-range") == "bytes %d-%d/%d" % (first, last, size)
              and body == data[first:last + 1], "Range %s gets 206 with bytes %d-%d" % (header, first, last))
    for header in ("bytes=99999999999999999999999-", "bytes=%d-" % size, "bytes=-0"):
        status, headers, _ = client.request("GET", path, {"Range": header})
        check(status == 416 and headers.get("content-range") == "bytes */%d" % size,
              "Range %s gets 416 with the size" % header)
    for header in ("bytes=abc", "bytes=5-1", "bytes=0-1,4-5", "items=0-1", "bytes=--1", "bytes 0-1", "bytes=1-2-3"):
        status, _, body = client.request("GET", path, {"Range": header})
        check(status == 200 and body == data, "a malformed or multiple Range (%s) is ignored: the whole file" % header)
    status, _, body = client.request("GET", path, {"Range": "bytes=0-9", "If-Range": '"other"'})
    check(status == 200 and len(body) == size, "a range against another version (If-Range) gets the whole file")


def check_remote_client(port, message, index_path):
    remote = Client(port, source="127.0.0.2")
    origin = {"Origin": "http://127.0.0.1:%d" % port}
    status, headers, body = remote.request("GET", "/")
    check(status == 200 and b'name="password"' in body and "set-cookie" not in headers,
          "a client from 127.0.0.2 gets the login form, no session")
    for path in ("/api/messages", "/audio/" + message, "/waveform/" + message):
        status, _, body = remote.request("GET", path)
        check(status == 401 and message.encode() not in body, "without a session %s gets 401" % path)
    form = {"Content-Type": "application/x-www-form-urlencoded"}
    status, headers, body = remote.request("POST", "/login", dict(form, **origin), "password=wrong+horse")
    check(status == 403 and "set-cookie" not in headers and PASSWORD.encode() not in body,
          "a wrong password is refused")
    status, headers, _ = remote.request("POST", "/login", dict(form, Origin="http://evil.example"),
                                        "password=" + PASSWORD.replace(" ", "+"))
    check(status == 403 and "set-cookie" not in headers, "a login from another origin is refused")
    status, headers, _ = remote.request("POST", "/login", dict(form, **origin), "password=" + PASSWORD.replace(" ", "+"))
    cookie = headers.get("set-cookie", "")
    check(status == 303 and "HttpOnly" in cookie and "SameSite=Strict" in cookie,
          "the right password opens a session in an HttpOnly, SameSite=Strict cookie")
    remote.cookie = cookie.split(";")[0]
    status, _, body = remote.request("GET", "/api/messages")
    check(status == 200 and message in [m["file"] for m in json.loads(body)["messages"]],
          "the session lists the messages")
    with open(index_path) as f:
        before = f.read()
    stranger = Client(port, source="127.0.0.2")
    for _ in range(5):
        stranger.request("POST", "/login", dict(form, **origin), "password=guess")
    status, _, _ = stranger.request("POST", "/login", dict(form, **origin), "password=" + PASSWORD.replace(" ", "+"))
    check(status == 429, "after five wrong passwords in a minute even the right one waits (429)")
    with open(index_path) as f:
        check(f.read() == before, "nothing of that changed the index")


def check_cross_site(client, token, message, index_path):
    with open(index_path) as f:
        before = f.read()
    path = "/api/save/" + message
    good = {"X-Corvane-Token": token}
    cases = [
        ("from another origin", dict(good, Origin="http://evil.example")),
        ("from a null origin", dict(good, Origin="null")),
        ("a cross-site fetch", dict(good, **{"Sec-Fetch-Site": "cross-site"})),
        ("without the page's token", {}),
        ("with a wrong token", {"X-Corvane-Token": "0" * len(token)}),
    ]
    for what, headers in cases:
        status, _, _ = client.request("POST", path, headers)
        check(status == 403, "a change %s is refused with 403 (got %d)" % (what, status))
    status, _, _ = client.request("GET", path)
    check(status == 405, "a change by GET gets 405")
    status, _, _ = Client(client.port).request("POST", path, good)
    check(status == 401, "a change without the session's cookie gets 401")
    status, _, _ = client.request("GET", "/api/messages", {"Host": "rebound.example:%d" % client.port})
    check(status == 421, "a local request naming another host (a rebound name) gets 421")
    with open(index_path) as f:
        check(f.read() == before, "no refused change reached the index")


def index_states(index_path):
    states = {}
    with open(index_path) as f:
        for line in f:
            j = json.loads(line)
            states.setdefault(j["file"], []).append(j.get("state", "new"))
    return states


def wav_seconds(path):
    with wave.open(path) as w:
        return w.getnframes() / w.getframerate()


def start_browser(work):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for arg in ("--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--disable-dev-shm-usage",
                "--autoplay-policy=no-user-gesture-required", "--window-size=412,915",
                "--user-data-dir=" + os.path.join(work, "chromium-profile")):
        options.add_argument(arg)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium's sandbox refuses to run as root
    service = Service(executable_path=CHROMEDRIVER, log_path=os.path.join(work, "chromedriver.log"))
    driver = webdriver.Chrome(service=service, options=options)
    driver.set_page_load_timeout(20)
    driver.set_script_timeout(20)
    return driver


def run(program, work):
    for tool in (CHROMIUM, CHROMEDRIVER):
        if not os.access(tool, os.X_OK):
            raise Failure(tool + " is missing: run scripts/setup-deps")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    mailbox = os.path.join(work, "mailbox")
    index_path = os.path.join(mailbox, "index.jsonl")
    password_file = os.path.join(work, "password")
    with open(os.open(password_file, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
        f.write(PASSWORD + "\n")

    # The browser first, however long it takes to start on a loaded
    # machine: the page must be open before the first message is kept.
    driver = start_browser(work)
    machine = None
    try:
        machine = Machine(program, mailbox, password_file)
        url = machine.wait_line("mailbox page: ", 20).split(": ", 1)[1]
        port = int(url.rstrip("/").rsplit(":", 1)[1])
        check(url == "http://127.0.0.1:%d/" % port, "the machine serves its page on 127.0.0.1 (%s)" % url)
        check(not any(PASSWORD in l for l in machine.lines), "the password is not printed")

        driver.get(url)
        driver.execute_script("window.sameDocument = true;")
        wait_for("the page's first listing", lambda: "message(s)" in driver.find_element("id", "status").text, 10)
        check(len(driver.find_elements("css selector", "li.message")) == 0, "the page opens on an empty mailbox")

        # While the first call records.
        half_open = flood(port)
        flood_ended = time.monotonic()
        check_requests_too_large(port)
        local = Client(port)
        token = local.session()
        check_paths(local, "20991231-235959_0000000.wav")
        status, _, _ = local.request("GET", "/")
        check(status == 200, "after the flood the machine still serves its page")

        items = wait_for("the first message on the page", lambda: driver.find_elements("css selector", "li.message"), 30)
        check(driver.execute_script("return window.sameDocument === true;"),
              "the message appeared without a reload of the page")
        first = items[0].get_attribute("data-file")
        first_path = os.path.join(mailbox, first)
        seconds = wav_seconds(first_path)
        svg = wait_for("the first message's picture",
                       lambda: items[0].find_elements("css selector", ".picture svg"), 10)[0]
        drawn = float(svg.get_attribute("data-seconds"))
        columns = int(svg.get_attribute("data-columns"))
        check(abs(drawn - seconds) < 0.01 and columns == math.ceil(seconds * 10 - 1e-9),
              "the picture is as long as the message: %.3f s in %d columns (the WAV: %.3f s)" % (drawn, columns, seconds))
        listed = [m for m in json.loads(local.request("GET", "/api/messages")[2])["messages"] if m["file"] == first][0]
        check(abs(listed["seconds"] - seconds) < 0.1, "the listed length matches the file")
        bars = driver.execute_script("return arguments[0].getBoundingClientRect().width;", svg)
        check(bars > 200, "the picture spans the page's width (%.0f px)" % bars)

        audio = items[0].find_element("css selector", "audio")
        driver.execute_script("arguments[0].muted = true; arguments[0].play();", audio)
        played = wait_for("the audio to play",
                          lambda: driver.execute_script("return arguments[0].currentTime > 0.5 && arguments[0].currentTime;", audio), 10)
        duration = driver.execute_script("return arguments[0].duration;", audio)
        check(abs(duration - seconds) < 0.1, "the audio plays (at %.2f s) and lasts %.3f s, the file %.3f s"
              % (played, duration, seconds))
        driver.execute_script("arguments[0].pause();", audio)

        with open(first_path, "rb") as f:
            check_ranges(local, first, f.read())
        check_paths(local, first)
        check_cross_site(local, token, first, index_path)
        check_remote_client(port, first, index_path)

        # The half-sent requests of the flood get 408 once their time is up.
        wait_for("the request deadline", lambda: time.monotonic() - flood_ended > 11, 15)
        timed_out = 0
        for s in half_open:
            s.settimeout(left(2))
            try:
                timed_out += s.recv(4096).startswith(b"HTTP/1.1 408 ")
            except OSError:
                pass
            s.close()
        check(timed_out == len(half_open), "every half-sent request got 408 (%d of %d)" % (timed_out, len(half_open)))

        # The call that followed the flood, and the one after, recorded
        # what their callers said.
        machine.wait_line("serving the mailbox page", 40)
        check("check passed" in machine.lines, "both calls recorded what their callers said")
        items = wait_for("the second message on the page",
                         lambda: len(driver.find_elements("css selector", "li.message")) == 2 and
                         driver.find_elements("css selector", "li.message"), 10)
        second = items[0].get_attribute("data-file")
        check(second != first and items[1].get_attribute("data-file") == first, "the newer message is listed first")
        wait_for("both pictures", lambda: len(driver.find_elements("css selector", ".picture svg")) == 2, 10)
        shot = os.path.join(work, "mailbox-page.png")
        driver.save_screenshot(shot)
        print("screenshot of the page:", shot, flush=True)

        keep = items[1].find_element("css selector", "button.save")
        keep.click()
        wait_for("the kept state on the page", lambda: items[1].find_element("css selector", ".state").text == "saved", 10)
        check(index_states(index_path)[first] == ["new", "saved"], "Keep on the page marked the message saved in the index")
        delete = items[0].find_element("css selector", "button.delete")
        delete.click()
        check(index_states(index_path)[second] == ["new"], "one press of Delete only asks again")
        delete.click()
        wait_for("the deleted message to leave the page",
                 lambda: len(driver.find_elements("css selector", "li.message")) == 1, 10)
        check(index_states(index_path)[second] == ["new", "deleted", "removed"] and
              not os.path.exists(os.path.join(mailbox, second)), "Delete marked it deleted, then removed its file")
        listing = subprocess.run([program, "--list", "--mailbox", mailbox], capture_output=True, text=True, timeout=left(10))
        check("1 message(s)" in listing.stdout and " saved " in listing.stdout, "--list shows the one kept message")
    finally:
        driver.quit()
        code = machine.stop() if machine else None
    check(code == 0, "SIGTERM ends the machine with status 0 (got %d)" % code)


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    started = time.monotonic()
    try:
        run(sys.argv[1], sys.argv[2])
    except Failure as e:
        print("FAIL:", e, flush=True)
        return 1
    print("web page checked in %.1f s" % (time.monotonic() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main())
