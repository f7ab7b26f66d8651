#!/usr/bin/python3
"""The test mailbox for the scan benchmark, and Python's poplib doing the same scan.

    mailbox.py fill MAILDIR COUNT SUBJECT MATCHFILE
        writes COUNT other messages straight into MAILDIR/cur, and the message with SUBJECT into
        MATCHFILE (not into the mailbox: `add` puts it there, so that it comes after the others)
    mailbox.py add MAILDIR FILE
        delivers a copy of FILE into MAILDIR/new
    STANDIN_PASSWORD=... mailbox.py stat PORT USER
        logs in and asks STAT, so that the server numbers every message now in the mailbox
    STANDIN_PASSWORD=... mailbox.py scan PORT USER SUBJECT [--reps N] [--maildir D --match F] [--keep]
        per repetition: log in, STAT, TOP n 0 from the first message until the subject matches, DELE,
        QUIT (after --keep no DELE); prints "scan messages=M seconds=S" for each repetition.

The password comes only from the environment and goes only to the POP3 server.
"""

import argparse
import email.header
import itertools
import os
import poplib
import sys
import time
import uuid

HOST = "127.0.0.1"
_sequence = itertools.count(1)


def owner_of(path):
    st = os.stat(path)
    return st.st_uid, st.st_gid


def unique_name():
    now = time.time()
    return f"{int(now)}.M{int(now * 1e6) % 1000000}P{os.getpid()}Q{next(_sequence)}.bench"


def message(subject, number):
    return (f"Return-Path: <sender@localhost>\r\n"
            f"Message-ID: <{uuid.uuid4()}@localhost>\r\n"
            f"Date: Mon, 21 Dec 2026 12:00:{number % 60:02d} +0100\r\n"
            f"From: sender@localhost\r\n"
            f"To: test@localhost\r\n"
            f"Subject: {subject}\r\n"
            f"MIME-Version: 1.0\r\n"
            f"Content-Type: text/plain; charset=utf-8\r\n"
            f"Content-Transfer-Encoding: 8bit\r\n"
            f"\r\n"
            f"Message {number} of the mailbox benchmark.\r\n").encode("utf-8")


def other_subject(number):
    # Near misses and, now and then, an encoded word, so that the subject really has to be decoded.
    if number % 10 == 0:
        return "=?utf-8?q?Zpr=C3=A1va_=C4=8D=C3=ADslo_" + str(number) + "?="
    return "Test message ID: " + str(uuid.uuid4()).upper().join("{}")


def write_into(maildir, sub, content, flags=""):
    uid, gid = owner_of(maildir)
    name = unique_name()
    tmp = os.path.join(maildir, "tmp", name)
    fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(fd, "wb") as f:
        f.write(content)
    if os.geteuid() == 0:
        os.chown(tmp, uid, gid)
    os.rename(tmp, os.path.join(maildir, sub, name + flags))


def fill(args):
    for number in range(1, args.count + 1):
        write_into(args.maildir, "cur", message(other_subject(number), number), ":2,S")
    with open(args.matchfile, "wb") as f:
        f.write(message(args.subject, args.count + 1))


def add(maildir, path):
    with open(path, "rb") as f:
        write_into(maildir, "new", f.read())


def header_subject(lines):
    """The Subject of a header given as lines without line ends, unfolded and decoded."""
    raw = None
    for line in lines:
        if raw is not None and line[:1] in (b" ", b"\t"):
            raw += line
            continue
        if raw is not None:
            break
        if line[:8].lower() == b"subject:":
            raw = line[8:]
    if raw is None:
        return ""
    text = raw.decode("utf-8", "replace").strip()
    if "=?" not in text:
        return text
    return str(email.header.make_header(email.header.decode_header(text)))


def scan_once(args, password):
    start = time.perf_counter()
    pop = poplib.POP3(HOST, args.port, timeout=30)
    try:
        pop.user(args.user)
        pop.pass_(password)
        count = pop.stat()[0]
        match = 0
        for n in range(1, count + 1):
            _, lines, _ = pop.top(n, 0)
            if header_subject(lines) == args.subject:
                match = n
                break
        if match and not args.keep:
            pop.dele(match)
        pop.quit()
    except BaseException:
        pop.close()
        raise
    return match, time.perf_counter() - start


def password_from_environment():
    password = os.environ.get("STANDIN_PASSWORD")
    if not password:
        sys.exit("mailbox.py: set the password in STANDIN_PASSWORD")
    return password


def stat(args):
    pop = poplib.POP3(HOST, args.port, timeout=30)
    try:
        pop.user(args.user)
        pop.pass_(password_from_environment())
        print(f"stat messages={pop.stat()[0]}", flush=True)
        pop.quit()
    except BaseException:
        pop.close()
        raise


def scan(args):
    password = password_from_environment()
    for _ in range(args.reps):
        match, seconds = scan_once(args, password)
        if not match:
            sys.exit("mailbox.py: the message was not found")
        print(f"scan messages={match} seconds={seconds:.6f}", flush=True)
        if not args.keep and args.match:
            add(args.maildir, args.match)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = p.add_subparsers(dest="command", required=True)
    f = sub.add_parser("fill")
    f.add_argument("maildir")
    f.add_argument("count", type=int)
    f.add_argument("subject")
    f.add_argument("matchfile")
    a = sub.add_parser("add")
    a.add_argument("maildir")
    a.add_argument("file")
    t = sub.add_parser("stat")
    t.add_argument("port", type=int)
    t.add_argument("user")
    s = sub.add_parser("scan")
    s.add_argument("port", type=int)
    s.add_argument("user")
    s.add_argument("subject")
    s.add_argument("--reps", type=int, default=1)
    s.add_argument("--maildir")
    s.add_argument("--match")
    s.add_argument("--keep", action="store_true")
    args = p.parse_args()
    if args.command == "fill":
        fill(args)
    elif args.command == "add":
        add(args.maildir, args.file)
    elif args.command == "stat":
        stat(args)
    else:
        scan(args)


if __name__ == "__main__":
    main()
