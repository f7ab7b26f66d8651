#!/usr/bin/python3
"""Local stand-ins for the firm's servers, all on 127.0.0.1, kept in one directory of the caller.

    STANDIN_PASSWORD=... tools/standins.py --dir DIR --user USER [--smtp-port N] [--pop3-port N]
        [--http-port N] [--smtp-auth login|none] [--smtp-refuse-unauthenticated] [--report-status 200]
        [--seed FILE ...]

- POP3: Dovecot with the one test mailbox, DIR/Maildir, configured in DIR/dovecot.conf.
- SMTP: aiosmtpd, AUTH LOGIN (or no AUTH), delivering every accepted message into DIR/Maildir/new.
- Each --seed FILE is delivered into the mailbox as it stands, in the order given, before the servers
  start, so that it lies in front of every message that comes over SMTP.
- Report service: POST at /Tessaroll/Postwarden/ReportService.aspx; each body is kept as
  DIR/reports/NNN.xml, its Mail, SimpleLog and FullLog decoded into NNN.mail.txt, NNN.simple.txt and
  NNN.full.txt.

The password comes only from the environment; it is never printed or written down (Dovecot gets a
salted hash). Port 0 picks a free port. When everything listens, one line goes to stdout:
"READY smtp=<port> pop3=<port> http=<port>". SIGTERM, SIGINT or EOF on stdin stops everything.
"""

import argparse
import asyncio
import base64
import ctypes
import hashlib
import hmac
import http.server
import itertools
import logging
import os
import pwd
import grp
import re
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
import warnings
import xml.etree.ElementTree as ElementTree

DEBIAN_PYTHON = "/usr/bin/python3"
TOOL_MISSING = 3  # exit status when Dovecot or python3-aiosmtpd is not installed

try:
    from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword
except ImportError:
    # A Python of its own on PATH (pyenv, venv) lacks Debian's python3-aiosmtpd.
    if os.path.realpath(sys.executable) != os.path.realpath(DEBIAN_PYTHON) and os.path.exists(DEBIAN_PYTHON):
        os.execv(DEBIAN_PYTHON, [DEBIAN_PYTHON] + sys.argv)
    print("standins: python3-aiosmtpd is missing (tools/install-deps.sh installs it)", file=sys.stderr)
    sys.exit(TOOL_MISSING)

REPORT_PATH = "/Tessaroll/Postwarden/ReportService.aspx"
REPORT_REPLY = ('<?xml version="1.0" encoding="utf-8"?>'
                '<XmlResponse><Data Result="Report přijat"/></XmlResponse>').encode("utf-8")
DECODED = (("Mail", "mail"), ("SimpleLog", "simple"), ("FullLog", "full"))
HOST = "127.0.0.1"
TEMPLATE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "standins", "dovecot.conf.in")
START_TIMEOUT_S = 20
STOP_TIMEOUT_S = 5

# Dovecot's configuration expands '%' and '$', and its passwd-file splits at ':'.
SAFE_PATH = re.compile(r"[A-Za-z0-9._/+-]+\Z")
SAFE_USER = re.compile(r"[A-Za-z0-9._@+-]+\Z")


def fail(message, status=1):
    print("standins: " + message, file=sys.stderr, flush=True)
    sys.exit(status)


def port_arg(text):
    port = int(text)
    if port != 0 and not 1024 <= port <= 65535:
        raise argparse.ArgumentTypeError("a port is 0 (free) or 1024 to 65535")
    return port


def parse_args():
    p = argparse.ArgumentParser(description="Local stand-ins for the firm's mail and report servers.")
    p.add_argument("--dir", required=True)
    p.add_argument("--user", required=True)
    p.add_argument("--smtp-port", type=port_arg, default=0)
    p.add_argument("--pop3-port", type=port_arg, default=0)
    p.add_argument("--http-port", type=port_arg, default=0)
    p.add_argument("--smtp-auth", choices=("login", "none"), default="login")
    p.add_argument("--smtp-refuse-unauthenticated", action="store_true")
    p.add_argument("--report-status", type=int, default=200)
    p.add_argument("--seed", action="append", default=[], metavar="FILE")
    args = p.parse_args()
    args.dir = os.path.abspath(args.dir)
    if not SAFE_PATH.match(args.dir):
        fail("--dir may hold only letters, digits and . _ / + -")
    if not SAFE_USER.match(args.user):
        fail("--user may hold only letters, digits and . _ @ + -")
    if not 100 <= args.report_status <= 599:
        fail("--report-status must be an HTTP status")
    args.password = os.environb.get(b"STANDIN_PASSWORD")
    if not args.password:
        fail("set the password in the environment variable STANDIN_PASSWORD")
    return args


class MailUser:
    """Whom Dovecot's processes run as. As root, mail access runs as nobody (Dovecot refuses uid 0)."""

    def __init__(self):
        self.root = os.geteuid() == 0
        if self.root:
            nobody = pwd.getpwnam("nobody")
            self.uid, self.gid = nobody.pw_uid, nobody.pw_gid
            self.internal_user, self.internal_group = "root", "root"
            self.login_user = "dovenull" if self._exists("dovenull") else "nobody"
        else:
            self.uid, self.gid = os.geteuid(), os.getegid()
            self.internal_user = pwd.getpwuid(self.uid).pw_name
            self.internal_group = grp.getgrgid(self.gid).gr_name
            self.login_user = self.internal_user

    @staticmethod
    def _exists(name):
        try:
            pwd.getpwnam(name)
            return True
        except KeyError:
            return False

    def give(self, path):
        if self.root:
            os.chown(path, self.uid, self.gid)


def prepare_dir(args, user):
    os.makedirs(args.dir, exist_ok=True)
    if user.root:
        # The mail process (nobody) must pass through DIR and its parents to reach the Maildir.
        os.chmod(args.dir, os.stat(args.dir).st_mode | 0o111)
        parent = os.path.dirname(args.dir)
        while parent != "/":
            if not os.stat(parent).st_mode & 0o001:
                fail(f"{parent} must be searchable by others for Dovecot's mail process")
            parent = os.path.dirname(parent)
    maildir = os.path.join(args.dir, "Maildir")
    for sub in ("", "new", "cur", "tmp"):
        path = os.path.join(maildir, sub)
        os.makedirs(path, mode=0o700, exist_ok=True)
        user.give(path)
    for sub in ("dovecot", "dovecot/run", "dovecot/state"):
        os.makedirs(os.path.join(args.dir, sub), mode=0o755, exist_ok=True)
    os.makedirs(os.path.join(args.dir, "reports"), exist_ok=True)

    salt = secrets.token_bytes(16)
    digest = hashlib.sha512(args.password + salt).digest()
    entry = "{SSHA512}" + base64.b64encode(digest + salt).decode("ascii")
    path = os.path.join(args.dir, "dovecot", "passwd")
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "w") as f:
        f.write(f"{args.user}:{entry}::::::\n")


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind((HOST, 0))
        return s.getsockname()[1]


def become_subreaper():
    # PR_SET_CHILD_SUBREAPER: Dovecot's orphaned children become ours, not init's, so stop() can reap them.
    ctypes.CDLL(None, use_errno=True).prctl(36, 1)


def die_with_parent():
    # PR_SET_PDEATHSIG: Dovecot's master goes when we go, even if we are killed outright.
    try:
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)
    except (OSError, AttributeError):
        pass


class Dovecot:
    def __init__(self, args, user):
        self.args, self.user = args, user
        self.process = None
        self.port = 0
        self.conf = os.path.join(args.dir, "dovecot.conf")
        self.log = os.path.join(args.dir, "dovecot.log")

    def start(self):
        binary = shutil.which("dovecot", path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin")
        if not binary:
            fail("dovecot is missing (tools/install-deps.sh installs it)", TOOL_MISSING)
        attempts = 1 if self.args.pop3_port else 5
        for _ in range(attempts):
            self.port = self.args.pop3_port or free_port()
            token = secrets.token_hex(8)
            self._write_conf(token)
            with open(self.log, "ab") as log:
                self.process = subprocess.Popen([binary, "-F", "-c", self.conf], stdin=subprocess.DEVNULL,
                                                stdout=log, stderr=log, start_new_session=True,
                                                preexec_fn=die_with_parent)
            if self._wait_listening(token):
                return
            self.stop()
        fail(f"Dovecot did not start; see {self.log}")

    def _write_conf(self, token):
        with open(TEMPLATE, encoding="utf-8") as f:
            text = f.read()
        root = self.user.root
        values = {
            "DIR": self.args.dir,
            "TOKEN": token,
            "POP3_PORT": str(self.port),
            "INTERNAL_USER": self.user.internal_user,
            "INTERNAL_GROUP": self.user.internal_group,
            "LOGIN_USER": self.user.login_user,
            # Without root nothing can chroot, and every process already runs as the caller.
            "LOGIN_CHROOT": "" if root else "chroot =",
            "ANVIL_CHROOT": "" if root else "chroot =",
            "USERDB_ARGS": f"uid={self.user.uid} gid={self.user.gid}" if root else "",
        }
        for key, value in values.items():
            text = text.replace("@" + key + "@", value)
        with open(self.conf, "w", encoding="utf-8") as f:
            f.write(text)

    def _wait_listening(self, token):
        # The greeting carries this start's token, so a stranger on the same port does not count.
        deadline = time.monotonic() + START_TIMEOUT_S
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                return False
            try:
                with socket.create_connection((HOST, self.port), timeout=2) as s:
                    greeting = s.makefile("rb").readline(1024)
                    s.sendall(b"QUIT\r\n")
                    if greeting.startswith(b"+OK") and token.encode() in greeting:
                        return True
            except OSError:
                pass
            time.sleep(0.05)
        return False

    def stop(self):
        if not self.process:
            return
        if self.process.poll() is None:
            # The master alone would take a second to end its children; the whole group ends at once.
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(STOP_TIMEOUT_S)
            except subprocess.TimeoutExpired:
                pass
        # The master does not wait for its children; as their subreaper we end and reap the rest.
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()
        while True:
            try:
                os.waitpid(-self.process.pid, 0)
            except ChildProcessError:
                break
        self.process = None


class Maildir:
    def __init__(self, path, user):
        self.path, self.user = path, user
        self.counter = itertools.count(1)

    def deliver(self, content):
        # Maildir: write into tmp/, then move into new/ under a name no other delivery uses.
        now = time.time()
        name = f"{int(now)}.M{int(now * 1e6) % 1000000}P{os.getpid()}Q{next(self.counter)}.standin"
        tmp = os.path.join(self.path, "tmp", name)
        fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        with os.fdopen(fd, "wb") as f:
            f.write(content)
        self.user.give(tmp)
        os.rename(tmp, os.path.join(self.path, "new", name))


class StandInSmtp(SMTP):
    # RFC 4954's LOGIN examples; aiosmtpd's own prompts end in NUL.
    AuthLoginUsernameChallenge = "Username:"
    AuthLoginPasswordChallenge = "Password:"


class SmtpHandler:
    def __init__(self, maildir):
        self.maildir = maildir

    async def handle_DATA(self, server, session, envelope):
        # original_content: the bytes received, dot-stuffing removed (RFC 5321 4.5.2).
        self.maildir.deliver(envelope.original_content)
        return "250 OK: delivered"


def make_authenticator(user, password):
    def authenticate(server, session, envelope, mechanism, auth_data):
        ok = (mechanism == "LOGIN" and isinstance(auth_data, LoginPassword)
              and hmac.compare_digest(auth_data.login, user)
              and hmac.compare_digest(auth_data.password, password))
        return AuthResult(success=ok, handled=False)
    return authenticate


async def start_smtp(args, maildir):
    handler = SmtpHandler(maildir)
    login = args.smtp_auth == "login"
    authenticator = make_authenticator(args.user.encode("utf-8"), args.password)
    loop = asyncio.get_running_loop()

    def factory():
        return StandInSmtp(handler, hostname="localhost", loop=loop,
                           # Without TLS aiosmtpd offers AUTH only when told it need not require TLS.
                           auth_require_tls=not login,
                           auth_exclude_mechanism=["PLAIN"],
                           authenticator=authenticator if login else None,
                           auth_required=args.smtp_refuse_unauthenticated)
    return await loop.create_server(factory, host=HOST, port=args.smtp_port)


class ReportService(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, args):
        self.reports = os.path.join(args.dir, "reports")
        self.status = args.report_status
        self.log = open(os.path.join(args.dir, "http.log"), "a", encoding="utf-8", buffering=1)
        self.lock = threading.Lock()
        self.count = len([n for n in os.listdir(self.reports) if n.endswith(".xml")])
        super().__init__((HOST, args.http_port), ReportHandler)

    def keep(self, body):
        with self.lock:
            self.count += 1
            stem = os.path.join(self.reports, f"{self.count:03d}")
        with open(stem + ".xml", "wb") as f:
            f.write(body)
        return stem

    @staticmethod
    def decode(stem, body):
        """Writes the three decoded texts; returns None, or what is wrong with the request."""
        try:
            root = ElementTree.fromstring(body)
        except ElementTree.ParseError as e:
            return f"not well-formed XML: {e}"
        data = root.find("Data")
        if data is None:
            return "no Data element below the document element"
        texts = {}
        for attribute, suffix in DECODED:
            value = data.get(attribute)
            if value is None:
                return f"Data has no attribute {attribute}"
            try:
                texts[suffix] = base64.b64decode(value, validate=True)
            except ValueError:
                return f"attribute {attribute} is not Base64"
        for suffix, text in texts.items():
            with open(f"{stem}.{suffix}.txt", "wb") as f:
                f.write(text)
        return None


class ReportHandler(http.server.BaseHTTPRequestHandler):
    server_version = "StandInReportService/1.0"
    # HTTP/1.1, so that a client's "Expect: 100-continue" gets its "100 Continue" at once, as from a
    # real server; every reply still closes its connection.
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        self.server.log.write("%s %s\n" % (self.log_date_time_string(), format % args))

    def reply(self, status, body, content_type="text/plain; charset=utf-8"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

    def error(self, status, text):
        self.reply(status, f"{status} {text}\n".encode("utf-8"))

    def do_GET(self):
        if self.path == REPORT_PATH:
            self.error(405, "POST only")
        else:
            self.error(404, "Not Found")

    def do_POST(self):
        if self.path != REPORT_PATH:
            self.error(404, "Not Found")
            return
        body = self.read_body()
        if body is None:
            self.error(411, "Length Required")
            return
        problem = self.server.decode(self.server.keep(body), body)
        if problem:
            self.error(400, "Bad Request: " + problem)
        elif self.server.status == 200:
            self.reply(200, REPORT_REPLY, "text/xml; charset=utf-8")
        else:
            self.error(self.server.status, "Stand-in answers as told")

    def read_body(self):
        length = self.headers.get("Content-Length")
        if length is not None and length.isdigit():
            return self.rfile.read(int(length))
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            chunks = []
            while True:
                size = int(self.rfile.readline(64).split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline(1024) not in (b"\r\n", b"\n", b""):
                        pass
                    return b"".join(chunks)
                chunks.append(self.rfile.read(size))
                self.rfile.readline(8)
        return None


def watch_stdin(loop, stop):
    def run():
        # os.read, not sys.stdin: a buffered reader still blocked at shutdown aborts the interpreter.
        try:
            while os.read(0, 4096):
                pass
        except OSError:
            pass
        loop.call_soon_threadsafe(stop.set)
    threading.Thread(target=run, daemon=True).start()


async def serve(args, maildir, dovecot):
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)

    smtp = await start_smtp(args, maildir)
    reports = ReportService(args)
    threading.Thread(target=reports.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True).start()
    try:
        smtp_port = smtp.sockets[0].getsockname()[1]
        http_port = reports.server_address[1]
        print(f"READY smtp={smtp_port} pop3={dovecot.port} http={http_port}", flush=True)
        watch_stdin(loop, stop)
        await stop.wait()
    finally:
        smtp.close()
        reports.shutdown()
        reports.server_close()


def main():
    warnings.simplefilter("ignore")  # aiosmtpd warns about AUTH without TLS, which is the point here
    logging.getLogger("mail.log").setLevel(logging.ERROR)
    args = parse_args()
    user = MailUser()
    prepare_dir(args, user)
    maildir = Maildir(os.path.join(args.dir, "Maildir"), user)
    for path in args.seed:
        with open(path, "rb") as f:
            maildir.deliver(f.read())
    become_subreaper()
    dovecot = Dovecot(args, user)
    # Signals that arrive while Dovecot starts must still stop it.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    try:
        dovecot.start()
        asyncio.run(serve(args, maildir, dovecot))
    finally:
        dovecot.stop()


if __name__ == "__main__":
    main()
