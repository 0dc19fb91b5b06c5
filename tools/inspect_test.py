#!/usr/bin/env python3
"""Runs kdauth-inspect as people do and checks what it prints and its exit status.

    inspect_test.py GROUP INSPECT PAGE

GROUP is one of
  pipes     input through arguments, pipes and files: what is taken from a paste,
            what is refused, the verdict and its reason, the times, --json, the
            exit statuses and usage errors, the login texts
  page      --help against the manual page PAGE as groff renders it (skipped,
            exit 77, when groff is not installed)
  terminal  through a pseudo-terminal: the built-in sample only at a terminal,
            colour and NO_COLOR, the password prompt without echo and the echo
            restored after Ctrl-C (and while stopped by Ctrl-Z)
Expected texts are written from the documented behaviour, never copied from
the program's output.
"""
import base64, fcntl, json, os, pty, re, select, shutil, signal, subprocess, sys, tempfile, termios, time

group, INSPECT, PAGE = sys.argv[1], os.path.realpath(sys.argv[2]), os.path.realpath(sys.argv[3])
failures = []
NOW = 1766400000


def b64(obj):
    raw = obj if isinstance(obj, bytes) else json.dumps(obj, separators=(",", ":")).encode()
    return base64.urlsafe_b64encode(raw).rstrip(b"=").decode()


def token(payload, header=None, sig="c2ln"):
    return "%s.%s.%s" % (b64(header or {"alg": "HS256", "typ": "JWT"}), b64(payload), sig)


GUID = "11111111-2222-3333-4444-555555555555"
GOOD = token({"sub": GUID, "email": "kim@example.org", "exp": NOW + 3 * 3600 + 12 * 60, "iat": NOW - 300})
EXPIRED = token({"sub": GUID, "exp": NOW - 2 * 86400 - 60})
NOT_GUID = token({"sub": "ada", "exp": NOW + 60})
BOTH = token({"sub": "ada", "exp": NOW - 10})
FUTURE_IAT = token({"sub": GUID, "iat": NOW + 5 * 60 + 7, "exp": NOW + 86400})
ALG_NONE = token({"sub": GUID}, header={"alg": "none"})
ARRAY = token([1, 2])
BAD_B64 = "eyJhbGciOiJub25lIn0.ab=c.c2ln"
# exactly the tokens the library refuses for their shape
FOUR = GOOD + ".x"
EMPTY_SIG = GOOD.rsplit(".", 1)[0] + "."
GUEST_POLICY = '"mode":"guest"'


def run(args, stdin=b"", env=None, stdin_file=None):
    e = dict(os.environ)
    e.pop("NO_COLOR", None)
    e.update(env or {})
    if stdin_file is not None:
        with open(stdin_file, "rb") as f:
            p = subprocess.run([INSPECT, *args], stdin=f, capture_output=True, env=e, timeout=120)
    else:
        p = subprocess.run([INSPECT, *args], input=stdin, capture_output=True, env=e, timeout=120)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def check(name, cond, detail=""):
    if not cond:
        failures.append(name)
        print("FAIL %s\n%s" % (name, detail))


def expect(name, args, rc, out=(), err=(), absent=(), stdin=b"", **kw):
    """Runs once; `out`/`err` are regexes that must match, `absent` ones that must not."""
    got_rc, o, e = run(args, stdin=stdin, **kw)
    detail = "  args %r\n  exit %s (want %s)\n--- stdout\n%s--- stderr\n%s" % (args, got_rc, rc, o, e)
    ok = got_rc == rc and all(re.search(x, o, re.M) for x in out) and all(re.search(x, e, re.M) for x in err)
    ok = ok and not any(re.search(x, o + e, re.M) for x in absent)
    check(name, ok, detail)
    return o, e


def pipes():
    # never invent input: nothing, or nothing but white space, is an error
    for name, args, data in [("empty pipe, -", ["-"], b""), ("empty pipe", [], b""),
                             ("blank pipe", [], b"\n\n  \t\n"), ("empty argument", [""], b""),
                             ("blank argument", [" \n"], b"")]:
        o, _ = expect(name, args, 1, err=[r"kdauth-inspect: .* is (empty|blank)"], absent=["ada@example.com", "sample"],
                      stdin=data)
        check(name + ": nothing on stdout", o == "", o)
    expect("stdin /dev/null", [], 1, err=["standard input is empty"], stdin_file=os.devnull)
    expect("a NUL byte", [], 1, err=["NUL byte"], stdin=GOOD.encode() + b"\0")

    # take what people paste; each says what was stripped or where the token was
    pastes = [
        ("leading blank line", ("\n\n%s\n" % GOOD), r"^input +standard input; stripped surrounding white space$"),
        ("Bearer", "Bearer %s" % GOOD, r"stripped the Bearer scheme"),
        ("Authorization header", "  Authorization: Bearer %s\r\n" % GOOD,
         r"stripped surrounding white space, the Authorization header name, the Bearer scheme"),
        ("authorization header, lower case", "authorization: bearer %s" % GOOD, r"the Bearer scheme"),
        ("Cookie header", "Cookie: theme=dark; qd_token=%s; lang=en" % GOOD,
         r"token found in the Cookie header line \(qd_token=\)"),
        ("Set-Cookie header", "Set-Cookie: qd_token=%s; Path=/; HttpOnly" % GOOD,
         r"token found in the Set-Cookie header line \(qd_token=\)"),
        ("callback URL", "https://app.test/cb?state=1&token=%s#top" % GOOD, r"token found in the URL \(token=\)"),
        ("header among lines", "GET / HTTP/1.1\nHost: app.test\nCookie: qd_token=%s\n" % GOOD,
         r"^input +standard input, line 3 of 3; .*Cookie header line"),
    ]
    for name, text, note in pastes:
        expect(name, ["--now", str(NOW)], 0, stdin=text.encode(),
               out=[note, r"^token +%s$" % re.escape(GOOD), r"^verdict +signed in as %s \(kim@example.org\), not an administrator" % GUID])
    expect("argument with white space", ["--now", str(NOW), "\t%s\n" % GOOD], 0,
           out=[r"^input +the TOKEN argument; stripped surrounding white space$", "signed in"])
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        f.write("Authorization: Bearer %s\n" % GOOD)
    expect("file on stdin", ["--now", str(NOW)], 0, stdin_file=f.name, out=["the Bearer scheme", "signed in"])
    os.unlink(f.name)
    expect("several lines, no header", [], 1, stdin=("%s\n%s\n" % (GOOD, GOOD)).encode(),
           err=["holds 2 lines and none is an Authorization, Cookie or Set-Cookie header line"])

    # the verdict names why the policy is guest; reasons come from the library
    verdicts = [
        ("no token in a cookie", ["--from", "theme=dark; lang=en"], r"guest: no token", "no token"),
        ("not a token", ["abc"], r'guest: not a token \(the library: "malformed jwt"\): 1 segment, a token has 3', "not a token"),
        ("four segments", [FOUR], r"not a token .*: 4 segments, a token has 3", "not a token"),
        ("white space inside", [GOOD[:10] + " " + GOOD[10:]], r"not a token .*: white space at byte 10", "not a token"),
        ("empty signature", [EMPTY_SIG], r"not a token .*: the signature segment is empty", "not a token"),
        ("payload not decodable", [BAD_B64], r'guest: payload not decodable \(the library: "invalid jwt base64url payload"\)',
         "payload not decodable"),
        ("payload an array", [ARRAY], r'guest: not a JSON object \(the library: "jwt payload is not json object"\)',
         "not a JSON object"),
        ("expired", [EXPIRED], r"^verdict +guest: expired 2 days ago$", "expired"),
        ("subject not a GUID", [NOT_GUID], r'^verdict +guest: subject is not a GUID \(sub "ada"\)$', "subject is not a GUID"),
        ("expired and not a GUID", [BOTH], r"guest: expired 10 s ago; subject is not a GUID", "expired"),
    ]
    for name, args, verdict, reason in verdicts:
        o, _ = expect(name, ["--now", str(NOW), *args], 1, out=[verdict, GUEST_POLICY, r"^note +nothing was verified"])
        _, j, _ = run(["--json", "--now", str(NOW), *args])
        try:
            doc = json.loads(j)
            check(name + " (--json)", reason in doc["verdict"]["reasons"] and doc["policy"]["mode"] == "guest", j)
        except ValueError:
            check(name + " (--json is JSON)", False, j)

    # segments as indented JSON, times against --now, warnings, the reminder
    expect("signed in, times", ["--now", str(NOW), GOOD], 0,
           out=[r'^header +\{\n +"alg": "HS256",', r'^payload +\{\n +"sub": "%s",' % GUID,
                r"^exp +2025-12-22 13:52:00 UTC \(%d\): expires in 3 h 12 min$" % (NOW + 3 * 3600 + 12 * 60),
                r"^iat +2025-12-22 10:35:00 UTC \(%d\): issued 5 min ago$" % (NOW - 300),
                r"^now +2025-12-22 10:40:00 UTC \(%d, from --now\)$" % NOW, r"^note +nothing was verified"],
           absent=[r"^warning"])
    expect("issued in the future", ["--now", str(NOW), FUTURE_IAT], 0,
           out=[r"issued 5 min in the future: check the device clock"])
    expect("alg none", ["--now", str(NOW), ALG_NONE], 0, out=[r'^warning +the header\'s alg is "none"'])
    expect("empty signature warns", [EMPTY_SIG], 1, out=[r"^warning +the signature segment is empty"])
    expect("no expiry check at time 0", ["--now", "0", EXPIRED], 0, out=[r"not judged: the time of judgement is 0 or less"])
    expect("bases and cookie", ["--now", str(NOW), "--hub", "https://hub.test/", "--cookie", GOOD], 0,
           out=[r'"searchApiURL":"https://hub.test/search/api"', r"^cookie +qd_token=%s$" % re.escape(GOOD)])
    expect("control bytes are shown escaped", [], 1, stdin=b"Cookie: a=\x1b[31mred; b=\x07",
           out=[r"\\x1b\[31m", "no token found"], absent=["\x1b", "\x07"])

    # --json: one object and nothing else, sample never used off a terminal
    code, j, e = run(["--json", "--now", str(NOW)], stdin=("Bearer %s\n" % GOOD).encode())
    try:
        doc = json.loads(j)
        want = {"input", "library", "header", "payload", "signature", "claims", "claimsError", "policy", "verdict",
                "times", "warnings", "verified"}
        check("--json members", want <= set(doc) and doc["verified"] is False, j)
        check("--json input", doc["input"]["source"] == "stdin" and doc["input"]["token"] == GOOD
              and doc["input"]["text"] == "Bearer %s\n" % GOOD and doc["input"]["stripped"], j)
        check("--json verdict", code == 0 and doc["verdict"]["signedIn"] is True and doc["verdict"]["reasons"] == []
              and doc["policy"]["userId"] == GUID and doc["claims"]["hasValidGuid"] is True, j)
        check("--json times", doc["times"]["now"]["epoch"] == NOW and
              doc["times"]["exp"]["relative"] == "expires in 3 h 12 min" and doc["payload"]["sub"] == GUID, j)
    except ValueError:
        check("--json is one JSON object", False, j)
    code, j, e = run(["--json"], stdin=b"")
    check("--json, refused input: nothing on stdout", code == 1 and j == "" and "empty" in e, j + e)

    # usage errors: one line naming the argument, then a pointer to --help
    for args, named in [(["--verbose"], "'--verbose'"), (["--now", "soon"], "'soon'"), (["--now"], "--now"),
                        (["--from", "x", GOOD], "--from"), ([GOOD, "extra"], "'extra'"),
                        (["--now", "1", "--now", "2"], "--now"), (["--login-url", "https://a", "--json"], "--json"),
                        (["--login-url", "https://a", "app://x", GOOD], "TOKEN"), (["--login-request", "https://a"], "EMAIL"),
                        (["--version", "--login-url", "https://a"], "--login-url")]:
        code, o, e = run(args)
        lines = e.splitlines()
        check("usage error %r" % args, code == 2 and o == "" and len(lines) == 2 and named in lines[0]
              and "--help" in lines[1], "exit %s\n%s" % (code, e))
    # a header segment starting with '-' is still token-shaped (it is never decoded)
    expect("-- ends the options", ["--now", str(NOW), "--", "-" + GOOD], 0,
           out=[r"^token +-eyJ", r"^header +\(not a JSON object\)", "signed in"])

    # the login texts: 0 when built, 1 when the library refuses
    expect("login url", ["--login-url", "https://auth.test/", "app://done now"], 0,
           out=[r"^login url +https://auth.test/login\?redirect=app%3A%2F%2Fdone%20now$"])
    expect("login url refused", ["--login-url", "ftp://x"], 1, err=["invalid auth_base_url"])
    o, _ = expect("login request", ["--login-request", "https://auth.test", "ada@example.com"], 0, stdin=b"pw 1\n",
                  out=[r'"url":"https://auth.test/api/login".*\\"password\\":\\"pw 1\\"'])
    check("the password appears once", o.count("pw 1") == 1, o)
    expect("empty password", ["--login-request", "https://auth.test", "ada@example.com"], 1, stdin=b"\n",
           err=["empty password"])
    expect("--version", ["--version"], 0, out=[r"^library 1\.0\.0 \(ABI 1\), self-test passed"])


def words(text):
    # layout, hyphenation and dashes differ between formatters; the words may not
    return re.sub(r"[\s\-\u2010\u2212]", "", text)


def page():
    code, helptext, _ = run(["--help"])
    check("--help exits 0", code == 0)
    check("--help documents the exit statuses", re.search(r"^EXIT STATUS\n +0 +the token gives a signed-in", helptext, re.M),
          helptext)
    groff = shutil.which("groff")
    if not groff:
        print("groff is not installed: --help not compared with the manual page")
        return 77
    p = subprocess.run([groff, "-man", "-Tascii", "-P-cbou", PAGE], capture_output=True, text=True,
                       env=dict(os.environ, LC_ALL="C"), check=True)
    lines = [l for l in p.stdout.splitlines() if l.strip()]
    rendered = "\n".join(lines[1:-1])  # without the running header and footer
    check("--help has the manual page's words", words(helptext) == words(rendered),
          "--- --help\n%s--- groff\n%s" % (helptext, rendered))
    return 0


class Terminal:
    """The program on a pseudo-terminal that is its controlling terminal."""

    def __init__(self, args, env=None, stdout_pipe=False):
        self.master, slave = pty.openpty()
        e = dict(os.environ, TERM="xterm")
        e.pop("NO_COLOR", None)
        e.update(env or {})
        self.proc = subprocess.Popen([INSPECT, *args], stdin=slave, stdout=subprocess.PIPE if stdout_pipe else slave,
                                     stderr=slave, env=e, start_new_session=True,
                                     preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        os.close(slave)
        self.out = b""

    def read_until(self, pattern=None, timeout=60):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if pattern is not None and re.search(pattern, self.out):
                return True
            r, _, _ = select.select([self.master], [], [], 0.2)
            if r:
                try:
                    chunk = os.read(self.master, 4096)
                except OSError:  # EIO: the program closed the terminal
                    chunk = b""
                if not chunk:
                    break
                self.out += chunk
        return pattern is not None and re.search(pattern, self.out) is not None

    def echo_on(self):
        return bool(termios.tcgetattr(self.master)[3] & termios.ECHO)

    def finish(self):
        self.read_until(None)
        rest = self.proc.stdout.read().decode() if self.proc.stdout else ""
        code = self.proc.wait(timeout=60)
        text = self.out.decode("utf-8", "replace").replace("\r\n", "\n")
        return code, text, rest


def wait_stopped(pid, timeout):
    """The wait status of `pid` once it stops or ends, or None after `timeout` seconds."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        got, st = os.waitpid(pid, os.WUNTRACED | os.WNOHANG)
        if got:
            return st
        time.sleep(0.05)
    return None


def terminal():
    # the built-in sample only when stdin is a terminal, labelled
    t = Terminal(["--now", str(NOW)])
    code, text, _ = t.finish()
    plain = re.sub(r"\x1b\[[0-9;]*m", "", text)
    check("sample at a terminal", code == 0 and re.search(r"^input +built-in sample token", plain, re.M)
          and "(built-in sample)" in plain and "ada@example.com" in plain, text)
    check("colour on a terminal", "\x1b[" in text, text)
    t = Terminal(["--json", "--now", str(NOW)], stdout_pipe=True)
    code, _, out = t.finish()
    try:
        doc = json.loads(out)
        check("sample in --json", doc["input"]["source"] == "built-in sample" and doc["verdict"]["builtInSample"], out)
    except ValueError:
        check("sample in --json is JSON", False, out)
    check("no colour in --json", "\x1b" not in out, out)

    for name, args, env, coloured in [("NO_COLOR=1", [], {"NO_COLOR": "1"}, False),
                                      ("NO_COLOR empty", [], {"NO_COLOR": ""}, True),
                                      ("--no-color", ["--no-color"], {}, False),
                                      ("TERM=dumb", [], {"TERM": "dumb"}, False)]:
        code, text, _ = Terminal([*args, "--now", str(NOW)], env=env).finish()
        check("colour, " + name, code == 0 and ("\x1b[" in text) == coloured, repr(text[:300]))

    # '-' at a terminal reads the one line typed, not the sample
    t = Terminal(["--now", str(NOW), "--no-color", "-"])
    check("'-' prompts", t.read_until(rb"paste the token"), t.out)
    os.write(t.master, ("Bearer %s\n" % EXPIRED).encode())
    code, text, _ = t.finish()
    check("'-' at a terminal", code == 1 and "sample" not in text and "guest: expired" in text, text)

    # the password prompt: no echo while it waits, echo back afterwards
    t = Terminal(["--login-request", "https://auth.test", "ada@example.com"])
    check("password prompt", t.read_until(rb"password: "), t.out)
    check("no echo at the prompt", not t.echo_on())
    os.write(t.master, b"s3cr3t pw\n")
    code, text, _ = t.finish()
    check("password typed", code == 0 and text.count("s3cr3t pw") == 1 and '"method":"POST"' in text, text)
    check("echo back after the prompt", t.echo_on())

    # Ctrl-Z at the prompt: echo back while stopped, off again when continued
    t = Terminal(["--login-request", "https://auth.test", "ada@example.com"])
    check("password prompt (Ctrl-Z)", t.read_until(rb"password: "), t.out)
    os.write(t.master, b"\x1a")
    st = wait_stopped(t.proc.pid, 30)
    check("stopped by Ctrl-Z", st is not None and os.WIFSTOPPED(st), "status %r" % st)
    if st is None:  # never stopped: end it rather than wait for ever
        t.proc.kill()
        t.proc.wait()
        return 0
    check("echo back while stopped", t.echo_on())
    t.out = b""
    os.kill(t.proc.pid, signal.SIGCONT)
    check("prompt again when continued", t.read_until(rb"password: "), t.out)
    check("no echo when continued", not t.echo_on())
    os.write(t.master, b"after stop\n")
    code, text, _ = t.finish()
    check("password typed after Ctrl-Z", code == 0 and text.count("after stop") == 1, text)

    # Ctrl-C at the prompt: the program ends by SIGINT with echo restored
    t = Terminal(["--login-request", "https://auth.test", "ada@example.com"])
    check("password prompt (Ctrl-C)", t.read_until(rb"password: "), t.out)
    check("no echo before Ctrl-C", not t.echo_on())
    os.write(t.master, b"\x03")
    code, text, _ = t.finish()
    check("ended by Ctrl-C", code == -signal.SIGINT, "exit %s\n%s" % (code, text))
    check("echo restored after Ctrl-C", t.echo_on())


status = {"pipes": pipes, "page": page, "terminal": terminal}[group]() or 0
if failures:
    print("%d failed: %s" % (len(failures), ", ".join(failures)))
    sys.exit(1)
sys.exit(status)
