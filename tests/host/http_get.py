#!/usr/bin/env python3
"""GETs a URL on loopback, bounded to two seconds, and prints the status on
the first line and the body after it; "000" when nothing answers.
    http_get.py URL [HEADER: VALUE]..."""
import sys
import urllib.error
import urllib.request

request = urllib.request.Request(sys.argv[1])
for header in sys.argv[2:]:
    name, _, value = header.partition(":")
    request.add_header(name.strip(), value.strip())
try:
    with urllib.request.urlopen(request, timeout=2) as answer:
        status, body = answer.status, answer.read()
except urllib.error.HTTPError as e:
    status, body = e.code, e.read()
except OSError:
    status, body = 0, b""
sys.stdout.write("%03d\n" % status)
sys.stdout.write(body.decode(errors="replace"))
