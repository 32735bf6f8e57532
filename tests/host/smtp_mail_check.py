#!/usr/bin/env python3
"""Checks the mails smtp_sink.py saved against the answering machine's
mailbox: one mail per message, to the right address, whose subject and body
name the caller and the length, with the message's WAV file attached byte
for byte.

  smtp_mail_check.py MAILS_DIR MAILBOX_DIR COUNT TO_ADDRESS [LOGIN [TLS]]

TLS ("tls" or "plain", default plain) is how every mail must have come.
"""
import email
import email.policy
import json
import os
import sys


def fail(what):
    print("FAIL: " + what, file=sys.stderr)
    sys.exit(1)


def caller(entry):
    name, number = entry["name"], entry["number"]
    if name and number:
        return "%s (%s)" % (name, number)
    return name or number or "an unknown caller"


def main():
    mails_dir, mailbox, count, to = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    login = sys.argv[5] if len(sys.argv) > 5 else None
    tls = len(sys.argv) > 6 and sys.argv[6] == "tls"
    with open(os.path.join(mailbox, "index.jsonl")) as f:
        entries = {e["file"]: e for e in (json.loads(line) for line in f if line.strip())}
    mails = sorted(n for n in os.listdir(mails_dir) if n.endswith(".eml"))
    if len(mails) != count:
        fail("%d mails arrived, not %d" % (len(mails), count))
    if len(entries) != count:
        fail("the mailbox holds %d messages, not %d" % (len(entries), count))
    seen = set()
    for name in mails:
        with open(os.path.join(mails_dir, name[:-4] + ".json")) as f:
            envelope = json.load(f)
        if envelope["to"] != [to]:
            fail("%s went to %s, not %s" % (name, envelope["to"], to))
        if envelope["tls"] != tls:
            fail("%s came %s" % (name, "in the clear" if not envelope["tls"] else "over TLS"))
        if envelope["login"] != login:
            fail("%s came with login %s, not %s" % (name, envelope["login"], login))
        with open(os.path.join(mails_dir, name), "rb") as f:
            mail = email.message_from_binary_file(f, policy=email.policy.default)
        attachments = [p for p in mail.iter_attachments() if p.get_filename()]
        if len(attachments) != 1:
            fail("%s has %d attachments, not one" % (name, len(attachments)))
        part = attachments[0]
        wav = part.get_filename()
        if wav not in entries:
            fail("%s attaches %s, which is not a message in the mailbox" % (name, wav))
        if wav in seen:
            fail("%s is the second mail for %s" % (name, wav))
        seen.add(wav)
        if part.get_content_type() != "audio/wav":
            fail("%s: the attachment is %s" % (name, part.get_content_type()))
        data = part.get_content()
        with open(os.path.join(mailbox, wav), "rb") as f:
            original = f.read()
        if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
            fail("%s: the attachment is not a WAV file" % name)
        if data != original:
            fail("%s: the attachment differs from %s (%d bytes against %d)" % (name, wav, len(data), len(original)))
        entry = entries[wav]
        length = "%.1f s" % entry["seconds"]
        subject = "New message from %s, %s" % (caller(entry), length)
        if str(mail["subject"]) != subject:
            fail("%s: the subject is %r, not %r" % (name, str(mail["subject"]), subject))
        body = mail.get_body(preferencelist=("plain",)).get_content()
        for line in ("Length: " + length, "Number: " + (entry["number"] or "(no number)"),
                     "Caller: " + (entry["name"] or "(no name)")):
            if line not in body.splitlines():
                fail("%s: the text has no line %r:\n%s" % (name, line, body))
    print("mails checked: %d, one per message, each with its WAV attached" % count)


if __name__ == "__main__":
    main()
