#!/usr/bin/env python3
"""A local SMTP server for the tests: aiosmtpd on 127.0.0.1, each mail it
accepts saved to a folder as NNN.eml (the message as received) and NNN.json
(its envelope: sender, recipients, the login used).

  smtp_sink.py --folder DIR --port-file FILE [--port N] [--user U]
               [--password-file F] [--tls-cert CERT --tls-key KEY]
               [--max-seconds S]

Port 0 (the default) takes a free port; the port is written to FILE once
the server listens. With --tls-cert it offers STARTTLS and takes mail
only after it. With --user, a login as that user with the password in
--password-file is required before mail is accepted. The server ends on
SIGTERM or after --max-seconds.
"""
import argparse
import asyncio
import json
import logging
import os
import signal
import ssl
import warnings

from aiosmtpd.smtp import SMTP, AuthResult


class SaveToFolder:
    def __init__(self, folder):
        self.folder = folder
        self.count = len([n for n in os.listdir(folder) if n.endswith(".eml")])

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.folder, "%03d" % self.count)
        auth = getattr(session, "auth_data", None)
        login = auth.login.decode() if auth is not None else None
        with open(base + ".json.tmp", "w") as f:
            json.dump({"from": envelope.mail_from, "to": envelope.rcpt_tos, "login": login,
                       "tls": session.ssl is not None}, f)
        with open(base + ".eml.tmp", "wb") as f:
            f.write(envelope.original_content or envelope.content)
        os.rename(base + ".json.tmp", base + ".json")
        os.rename(base + ".eml.tmp", base + ".eml")
        return "250 OK saved"


async def serve(args):
    handler = SaveToFolder(args.folder)
    password = None
    if args.password_file:
        with open(args.password_file) as f:
            password = f.readline().rstrip("\r\n")

    def authenticate(server, session, envelope, mechanism, auth_data):
        ok = (args.user is not None and auth_data.login.decode() == args.user
              and auth_data.password.decode() == password)
        return AuthResult(success=ok, auth_data=auth_data)

    tls = {}
    if args.tls_cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.tls_cert, args.tls_key)
        tls = {"tls_context": context, "require_starttls": True}

    def make():
        if args.user is None:
            return SMTP(handler, **tls)
        return SMTP(handler, auth_required=True, auth_require_tls=False, authenticator=authenticate, **tls)

    loop = asyncio.get_running_loop()
    server = await loop.create_server(make, host="127.0.0.1", port=args.port)
    port = server.sockets[0].getsockname()[1]
    with open(args.port_file + ".tmp", "w") as f:
        f.write("%d\n" % port)
    os.rename(args.port_file + ".tmp", args.port_file)
    stop = asyncio.Event()
    loop.add_signal_handler(signal.SIGTERM, stop.set)
    loop.add_signal_handler(signal.SIGINT, stop.set)
    try:
        await asyncio.wait_for(stop.wait(), timeout=args.max_seconds)
    except asyncio.TimeoutError:
        pass
    server.close()
    await server.wait_closed()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--folder", required=True)
    p.add_argument("--port-file", required=True)
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--user")
    p.add_argument("--password-file")
    p.add_argument("--tls-cert")
    p.add_argument("--tls-key")
    p.add_argument("--max-seconds", type=float, default=120)
    args = p.parse_args()
    # Login without TLS is what the test means to do on loopback.
    warnings.filterwarnings("ignore", message="Requiring AUTH while not requiring TLS")
    logging.getLogger("mail.log").setLevel(logging.ERROR)
    os.makedirs(args.folder, exist_ok=True)
    asyncio.run(serve(args))


if __name__ == "__main__":
    main()
