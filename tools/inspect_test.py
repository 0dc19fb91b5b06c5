#!/usr/bin/env python3
"""Runs kdauth-inspect as people do and checks what it prints and its exit status.

    inspect_test.py GROUP INSPECT PAGE

GROUP is one of
  pipes     input through arguments, pipes and files: verdicts and their reasons,
            the times, the warnings, --json (for every outcome), the exit statuses,
            usage errors, redaction and the SHA-256 fingerprint, the login texts
  pastes    the real pastes of tools/testdata/ (each token's fingerprint, line,
            kind, warnings and the exit status), the extraction cases of the vector
            file (the inspector's "would the app find it" is the library's answer),
            and hostile nesting under a time and memory bound
  page      --help against the manual page PAGE (the same options both ways), and
            the list of --json members in doc/inspector.md against real output
  terminal  through a pseudo-terminal: a paste of 9 KB and a wrapped paste read to
            Ctrl-D with nothing left for the shell, the terminal restored after
            Ctrl-C, colour, the password prompt without echo (and after Ctrl-Z)
Every output of every group is also checked: no token appears whole unless
--show-token was given, and no control, bidirectional or zero-width character
appears unescaped. Expected texts are written from the documented behaviour,
never copied from the program's output.
"""
import array, base64, fcntl, hashlib, json, os, pty, re, resource, select, signal, subprocess, sys, termios, time

group, INSPECT, PAGE = sys.argv[1], os.path.realpath(sys.argv[2]), os.path.realpath(sys.argv[3])
WORK = os.path.realpath(sys.argv[4]) if len(sys.argv) > 4 else None  # the build that counts its work
TOOLS = os.path.dirname(PAGE)
sys.path.insert(0, TOOLS)
import make_testdata as md  # the tokens and secrets of the generated pastes
ROOT = os.path.dirname(TOOLS)
failures = []
NOW = 1766400000
ANY_OUTPUT = []  # (args, text) of every run, for the checks that hold for all of them


def b64(obj):
    raw = obj if isinstance(obj, bytes) else json.dumps(obj, separators=(",", ":")).encode()
    return base64.urlsafe_b64encode(raw).rstrip(b"=").decode()


def token(payload, header=None, sig="c2ln"):
    return "%s.%s.%s" % (b64(header or {"alg": "HS256", "typ": "JWT"}), b64(payload), sig)


def fp(tok):
    return hashlib.sha256(tok.encode()).hexdigest()[:8]


GUID = "11111111-2222-3333-4444-555555555555"
# the tokens of tools/testdata/ are these three
GOOD = token({"sub": GUID, "email": "kim@example.org", "exp": NOW + 3 * 3600 + 12 * 60, "iat": NOW - 300})
EXPIRED = token({"sub": GUID, "exp": NOW - 2 * 86400 - 60})
NOT_GUID = token({"sub": "ada", "exp": NOW + 60})
BOTH = token({"sub": "ada", "exp": NOW - 10})
FUTURE_IAT = token({"sub": GUID, "iat": NOW + 5 * 60 + 7, "exp": NOW + 86400})
ALG_NONE = token({"sub": GUID}, header={"alg": "none"})
ARRAY = token([1, 2])
BAD_B64 = "eyJhbGciOiJub25lIn0.ab=c.c2ln"
FOUR = GOOD + ".x"
EMPTY_SIG = GOOD.rsplit(".", 1)[0] + "."
JWE = "eyJhbGciOiJSU0EtT0FFUCIsImVuYyI6IkEyNTZHQ00ifQ.ZW5jcnlwdGVka2V5.aXY.Y2lwaGVy.dGFn"
SECRET_TOKENS = [GOOD, EXPIRED, NOT_GUID, BOTH, FUTURE_IAT, ALG_NONE, ARRAY, FOUR, EMPTY_SIG, JWE,
                 md.ID_TOKEN, md.STD_B64, md.NOT_B64, md.OPAQUE]
assert (GOOD, EXPIRED, NOT_GUID, ALG_NONE) == (md.GOOD, md.EXPIRED, md.NOT_GUID, md.ALG_NONE)
def hidden_pattern():
    """Every code point of the generated table (Default_Ignorable_Code_Point, Bidi_Control,
    Cc, Cf, Zl, Zp), line feeds aside: none may reach the output unescaped."""
    with open(os.path.join(os.path.dirname(os.path.realpath(sys.argv[3])), "unicode_hidden.h")) as f:
        ranges = [(int(a, 16), int(b, 16)) for a, b in re.findall(r"\{0x([0-9A-F]+), 0x([0-9A-F]+)\}", f.read())]
    parts = []
    for a, b in ranges:
        for lo, hi in ((a, min(b, 9)), (max(a, 11), b)) if a <= 10 <= b else ((a, b),):
            if lo <= hi:
                parts.append(re.escape(chr(lo)) + ("-" + re.escape(chr(hi)) if hi > lo else ""))
    return re.compile("[" + "".join(parts) + "]")


HIDDEN = hidden_pattern()


def run(args, stdin=b"", env=None, stdin_file=None):
    e = dict(os.environ)
    e.pop("NO_COLOR", None)
    e.update(env or {})
    if stdin_file is not None:
        with open(stdin_file, "rb") as f:
            p = subprocess.run([INSPECT, *args], stdin=f, capture_output=True, env=e, timeout=120)
    else:
        p = subprocess.run([INSPECT, *args], input=stdin, capture_output=True, env=e, timeout=120)
    o, er = p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")
    ANY_OUTPUT.append((args, o + er))
    return p.returncode, o, er


def check(name, cond, detail=""):
    if not cond:
        failures.append(name)
        print("FAIL %s\n%s" % (name, detail))


def expect(name, args, rc, out=(), err=(), absent=(), stdin=b"", **kw):
    """Runs once; `out`/`err` are regexes that must match, `absent` ones that must not."""
    got_rc, o, e = run(args, stdin=stdin, **kw)
    detail = "  args %r\n  exit %s (want %s)\n--- stdout\n%s--- stderr\n%s" % ([a[:80] for a in args], got_rc, rc, o, e)
    ok = got_rc == rc and all(re.search(x, o, re.M) for x in out) and all(re.search(x, e, re.M) for x in err)
    ok = ok and not any(re.search(x, o + e, re.M) for x in absent)
    check(name, ok, detail)
    return o, e


def json_of(args, stdin=b""):
    code, o, e = run(["--json", *args], stdin=stdin)
    try:
        return code, json.loads(o)
    except ValueError:
        check("--json is JSON for %r" % [a[:40] for a in args], False, o + e)
        return code, None


def first(doc):
    """The report of the token that decides the exit status (the app's), or None."""
    return doc["tokens"][0] if doc and doc.get("tokens") else None


def safe_outputs():
    """No token whole without --show-token; nothing unescaped that drives or spoofs a terminal."""
    for args, text in ANY_OUTPUT:
        shown = "--show-token" in args or any(a.startswith("--login") for a in args)
        for t in SECRET_TOKENS:
            check("token redacted (%r)" % [a[:30] for a in args], shown or t not in text, text[:2000])
        plain = re.sub(r"\x1b\[[0-9;]*m", "", text) if "--color=always" in args else text
        m = HIDDEN.search(plain)
        check("nothing unescaped (%r)" % [a[:30] for a in args], m is None,
              "%r at %d: %r" % (m.group(), m.start(), plain[max(0, m.start() - 60):m.start() + 20]) if m else "")


def pipes():
    # no input is a usage error that names --sample; a pipe is read to its end
    for name, args, data in [("empty pipe, -", ["-"], b""), ("empty pipe", [], b""),
                             ("blank pipe", [], b"\n\n  \t\n"), ("empty argument", [""], b""),
                             ("blank argument", [" \n"], b"")]:
        o, _ = expect(name, args, 2, err=[r"kdauth-inspect: .* is (empty|blank).*--sample"], absent=["ada@example.com"],
                      stdin=data)
        check(name + ": nothing on stdout", o == "", o)
    expect("stdin /dev/null", [], 2, err=["standard input is empty", "--sample"], stdin_file=os.devnull)
    expect("a NUL byte", [], 5, err=["NUL byte"], stdin=GOOD.encode() + b"\0")
    expect("--sample, stdin not a terminal", ["--sample", "--now", str(NOW)], 0,
           out=[r"^input +built-in sample token \(--sample\)", r"ada@example\.com.*\(built-in sample\)$"])

    # the verdict names why the policy is guest; reasons come from the library; each has its exit status
    verdicts = [
        ("no token in a cookie", ["--from", "theme=dark; lang=en"], 4, r"guest: no token found in 1 line", "no token"),
        ("not a token", ["abc"], 4, r'guest: not a token \(the library: "malformed jwt"\): 1 segment, a token has 3', "not a token"),
        ("after Bearer", ["Authorization: Bearer abc.def"], 4, r"not a token .*: 2 segments, a token has 3", "not a token"),
        ("four segments", [FOUR], 4, r"not a token .*: 4 segments, a token has 3", "not a token"),
        ("encrypted", [JWE], 4, r"not a token .*an encrypted token \(JWE\): its payload cannot be read without the key", "not a token"),
        ("empty signature", [EMPTY_SIG], 4, r"not a token .*: the signature segment is empty", "not a token"),
        ("payload not decodable", [BAD_B64], 4, r'guest: payload not decodable \(the library: "invalid jwt base64url payload"\)',
         "payload not decodable"),
        ("payload an array", [ARRAY], 4, r'guest: not a JSON object \(the library: "jwt payload is not json object"\)',
         "not a JSON object"),
        ("expired", [EXPIRED], 3, r"^verdict +guest: expired 2 days ago$", "expired"),
        ("subject not a GUID", [NOT_GUID], 1, r'^verdict +guest: subject is not a GUID \(sub "ada"\)$', "subject is not a GUID"),
        ("expired and not a GUID", [BOTH], 3, r"guest: expired 10 s ago; subject is not a GUID", "expired"),
    ]
    # a byte no token holds right at the start of the signature: no best reading (cut there, the
    # last segment would be empty, which the library refuses for that alone)
    expect("signature of other bytes", ["--now", str(NOW), token({"sub": GUID}, sig="!!notb64**")], 4,
           out=[r"^bytes +`!` at byte \d+ is not a token character"], absent=[r"^reading "])
    for name, args, rc, verdict, reason in verdicts:
        expect(name, ["--now", str(NOW), *args], rc, out=[verdict, r'"mode":"guest"', r"^note +nothing was verified"])
        code, doc = json_of(["--now", str(NOW), *args])
        check(name + " (--json)", doc and code == rc and reason in doc["verdict"]["reasons"] and
              doc["policy"]["mode"] == "guest" and doc["verdict"]["exitStatus"] == rc, json.dumps(doc)[:800])

    # what people paste; the fixtures of the pastes group have the rest
    pastes = [
        ("leading blank line", "\n\n%s\n" % GOOD, r"^input +standard input, line 3 of 3 \(text\)$"),
        ("Bearer", "Bearer %s" % GOOD, r"\(Bearer token\)"),
        ("Authorization header", "  Authorization: Bearer %s\r\n" % GOOD, r"\(Authorization header\)"),
        ("Cookie header", "Cookie: theme=dark; qd_token=%s; lang=en" % GOOD, r"\(Cookie header\); the value of qd_token="),
        ("callback URL", "https://app.test/cb?state=1&token=%s#top" % GOOD, r"^app +finds it"),
        ("white space inside", GOOD[:10] + " " + GOOD[10:], r"dropped white space inside the token"),
        ("text around it", "here it is: %s." % GOOD, r"stripped a trailing full stop"),
    ]
    for name, text, note in pastes:
        expect(name, ["--now", str(NOW)], 0, stdin=text.encode(),
               out=[note, r"^token +%s\.\.\.%s \(%d characters, SHA-256 %s" % (GOOD[:6], GOOD[-4:], len(GOOD), fp(GOOD)),
                    r"^verdict +signed in as %s \(kim@example.org\), not an administrator" % GUID])

    # why the app would not find a token, in its rule's terms (the lists are the library's answers)
    T = "eyJhbGciOiJub25lIn0.eyJzdWIiOiJ4In0.c2ln"
    for text, rc, why in [
            ("qd_token=%s?x" % T, 4, r"the value runs on into `\?` \(byte \d+\): for the app a value ends only at `#`, `&`, `;` or "
                                     r"white space, so it takes the `\?` too"),
            ('qd_token="%s"' % T, 1, r'the value starts with `"`: the app takes a value as it stands'),
            ("qd_token=a.b; qd_token=%s" % T, 4, r"an earlier `qd_token=` \(byte 0\) comes first"),
            ("token=%s; qd_token=%s" % (T, EXPIRED), 3, r"the app takes the `qd_token=` value \(byte \d+\) first"),
            ("a=1; session=%s" % T, 1, r"`session=` is neither `qd_token=` nor `token=`"),
            ("a=1;\ttoken=%s" % T, 1, r"the `token=` after a tab does not count"),
            ("QD_TOKEN=%s" % T, 1, r"`QD_TOKEN=` is not the key `qd_token=`: the app matches its keys case for case")]:
        expect("app: " + why[:40], ["--from", text], rc, out=[r"^app +found by the inspector, not by the app: " + why])

    # the fingerprint is SHA-256: lengths around the block and padding boundaries
    for n in (20, 55, 56, 63, 64, 65, 119, 120, 1000):
        t = "eyJ" + "a" * (n - 7) + ".b.c"
        code, doc = json_of([t])
        tk = first(doc)["token"] if first(doc) else {}
        check("SHA-256 of %d bytes" % n, tk.get("sha256_8") == fp(t) and tk.get("length") == n
              and "text" not in tk, json.dumps(tk))
    code, doc = json_of(["--show-token", GOOD])
    check("--show-token in --json", first(doc) and first(doc)["token"]["text"] == GOOD, json.dumps(doc)[:600])
    expect("--show-token", ["--now", str(NOW), "--show-token", "--cookie", GOOD], 0, out=[r"^token +%s " % re.escape(GOOD),
                                                                      r"^cookie +qd_token=%s$" % re.escape(GOOD)])
    expect("cookie redacted", ["--now", str(NOW), "--cookie", GOOD], 0, out=[r"^cookie +qd_token=eyJhbG\.\.\.c2ln$"])

    # segments, times against --now, warnings, the reminder
    expect("signed in, times", ["--now", str(NOW), GOOD], 0,
           out=[r'^header +\{\n +"alg": "HS256",', r'^payload +\{\n +"sub": "%s",' % GUID,
                r"^exp +2025-12-22 13:52:00 UTC \(%d\): expires in 3 h 12 min$" % (NOW + 3 * 3600 + 12 * 60),
                r"^iat +2025-12-22 10:35:00 UTC \(%d\): issued 5 min ago$" % (NOW - 300),
                r"^now +2025-12-22 10:40:00 UTC \(%d, from --now\)$" % NOW, r"^note +nothing was verified"],
           absent=[r"^warning"])
    expect("--now as ISO 8601", ["--now", "2025-12-22T10:40:00Z", GOOD], 0, out=[r"^now .*\(%d, from --now\)" % NOW])
    expect("issued in the future", ["--now", str(NOW), FUTURE_IAT], 0,
           out=[r"issued 5 min in the future: check the device clock"])
    expect("no expiry check at time 0", ["--now", "0", EXPIRED], 0, out=[r"not judged: the time of judgement is 0 or less"])
    expect("bases", ["--now", str(NOW), "--hub", "https://hub.test/", GOOD], 0,
           out=[r'"searchApiURL":"https://hub.test/search/api"'])

    # warnings for what a server would refuse or a person would misread; the verdict stays the library's
    big = token({"sub": GUID, "pad": "x" * 9000})
    SECRET_TOKENS.append(big)
    warnings = [
        ("alg none", {"alg": "none"}, {"sub": GUID}, 0, r'^warning +the header\'s alg is "none": the token says it is unsigned'),
        ("alg None", {"alg": "None"}, {"sub": GUID}, 0, r'^warning +the header\'s alg is "None"'),
        ("no alg", {"typ": "JWT"}, {"sub": GUID}, 0, r"^warning +the header has no alg"),
        ("alg a number", {"alg": 5}, {"sub": GUID}, 0, r"^warning +the header's alg is a number \(5\), not a string"),
        ("typ not JWT", {"alg": "HS256", "typ": "at+jwt"}, {"sub": GUID}, 0, r'^warning +the header\'s typ is "at\+jwt", not "JWT"'),
        ("nbf ahead", None, {"sub": GUID, "nbf": NOW + 3600 + 12 * 60}, 0,
         r"^warning +nbf lies in the future: the server will refuse this token for another 1 h 12 min"),
        ("exp a string", None, {"sub": GUID, "exp": "1766400000"}, 0,
         r"^warning +exp is a string, not a number .*: the app treats the token as never expiring"),
        ("iat null", None, {"sub": GUID, "iat": None}, 0, r"^warning +iat is null, not a number"),
        ("exp in milliseconds", None, {"sub": GUID, "exp": (NOW + 60) * 1000}, 0,
         r"^warning +exp is %d: past the year 3000 as seconds, but a time between 2000 and 2100 as milliseconds" % ((NOW + 60) * 1000)),
        ("duplicate sub", None, b'{"sub":"%s","sub":"ada"}' % GUID.encode(), 0,
         r'^warning +the payload holds "sub" more than once: the library uses the first value, "%s", not "ada"' % GUID),
        ("exp out of range", None, b'{"sub":"%s","exp":1e300}' % GUID.encode(), 0, r"^exp +out of range \(1e300\)"),
    ]
    for name, header, payload, rc, warning in warnings:
        t = token(payload, header=header)
        SECRET_TOKENS.append(t)
        expect("warning: " + name, ["--now", str(NOW), t], rc, out=[warning])
    o, _ = expect("warning: size", [big], 0, out=[r"^warning +the token is \d+ bytes: as the cookie qd_token= it passes the 4096 bytes",
                                                  r"^warning +the token is \d+ bytes: .* passes the common 8192-byte header limit"])
    check("long values cut", re.search(r'"pad": "x{150,}\.\.\. \(\d+ more bytes; --full\)', o) is not None, o[:3000])
    o, _ = expect("--full", ["--full", big], 0)
    check("--full prints them whole", "x" * 9000 in o, o[:500])
    code, doc = json_of([token(b'{"sub":"%s","sub":"ada","exp":1e300}' % GUID.encode())])
    check("--json: each member once, the library's value; the payload's own out-of-range time",
          first(doc) and first(doc)["payload"]["sub"] == GUID and first(doc)["times"]["exp"]["epoch"] == 1e300,
          json.dumps(doc)[:1500])
    code, doc = json_of([big])
    check("--json never cut", first(doc) and first(doc)["payload"]["pad"] == "x" * 9000)

    # untrusted text is escaped everywhere, also in --json's verdict text
    spoof = token({"sub": "ad\u202ea\u200b\x1b[2J", "email": "x\u2066@y"})
    SECRET_TOKENS.append(spoof)
    expect("escaped in the report", [spoof], 1, out=[r'sub "ad\\u\{202e\}a\\u\{200b\}\\x1b\[2J"', r"\\u\{2066\}"])
    code, doc = json_of([spoof])
    check("escaped in --json's verdict text", doc and "\\u{202e}" in doc["verdict"]["text"], json.dumps(doc and doc["verdict"]))
    expect("control bytes in a paste", [], 4, stdin=b"Cookie: a=\x1b[31mred; b=\x07", out=[r"no token found"])

    # --json: a JSON object for every outcome; an array for several tokens
    code, doc = json_of(["--now", str(NOW)], stdin=("Bearer %s\n" % GOOD).encode())
    t0 = first(doc) or {}
    check("--json input", doc and doc["input"]["source"] == "stdin" and t0["input"]["kind"] == "Bearer token" and
          t0["token"]["sha256_8"] == fp(GOOD) and doc["verdict"]["signedIn"] is True and code == 0 and
          t0["times"]["exp"]["relative"] == "expires in 3 h 12 min" and doc["exitStatus"] == 0, json.dumps(doc)[:2000])
    code, doc = json_of([GOOD, EXPIRED])
    check("--json, two TOKEN arguments: one object, the higher status", code == 3 and doc["exitStatus"] == 3 and
          [d["token"]["sha256_8"] for d in doc["tokens"]] == [fp(GOOD), fp(EXPIRED)] and
          [d["input"]["argument"] for d in doc["tokens"]] == [1, 2] and doc["verdict"]["exitStatus"] == 3,
          json.dumps(doc)[:300])
    for name, args, stdin, rc in [("usage", ["--frobnicate"], b"", 2), ("empty", [], b"", 2), ("NUL", [], b"a\0", 5),
                                  ("no token", ["--from", "a=1"], b"", 4), ("login refused", ["--login-url", "ftp://x"], b"", 2)]:
        code, doc = json_of(args, stdin=stdin)
        check("--json, %s: an object" % name, code == rc and doc is not None and
              (doc.get("error", {}).get("status") == rc or doc.get("exitStatus") == rc), json.dumps(doc))

    # usage errors: one line naming the argument, then a pointer to --help; never a whole token
    for args, named in [(["--verbose"], "'--verbose'"), (["--now", "soon"], "'soon'"), (["--now"], "--now"),
                        (["--now", str((NOW) * 1000)], "milliseconds"), (["--from", "x", GOOD], "one input"),
                        (["--sample", GOOD], "--sample"), (["--color=blue"], "'blue'"), (["--now", GOOD], "bytes)"),
                        (["--now", "1", "--now", "2"], "--now"), (["--login-url", "https://a", "--cookie"], "--cookie"),
                        (["--login-url", "https://a", "app://x", GOOD], "TOKEN"), (["--login-request", "https://a"], "EMAIL"),
                        (["--version", "--login-url", "https://a"], "--login-url"), (["--show-password", GOOD], "--login-request")]:
        code, o, e = run(args)
        lines = e.splitlines()
        quiet = o == "" or ("--json" in args and json.loads(o)["error"]["kind"] == "usage")
        check("usage error %r" % [a[:20] for a in args], code == 2 and quiet and len(lines) == 2 and named in lines[0]
              and "--help" in lines[1], "exit %s\n%s" % (code, e))
    expect("-- ends the options", ["--now", str(NOW), "--", "-" + GOOD], 0, out=[r"^header +\(not a JSON object\)"])
    expect("--color=always", ["--color=always", "--sample"], 0, out=["\x1b\\[1m"])

    # the login texts: 0 when built, 2 when the library refuses an argument
    expect("login url", ["--login-url", "https://auth.test/", "app://done now"], 0,
           out=[r"^login url +https://auth.test/login\?redirect=app%3A%2F%2Fdone%20now$"])
    expect("login url refused", ["--login-url", "ftp://x"], 2, err=["invalid auth_base_url"])
    o, _ = expect("login request", ["--login-request", "https://auth.test", "ada@example.com"], 0, stdin=b"pw 1\n",
                  out=[r'"url":"https://auth.test/api/login".*\\"password\\":\\"pw 1\\"'])
    check("the password appears once", o.count("pw 1") == 1, o)
    # with --json the login texts are JSON alone, so `>request.json` makes a JSON file
    for args, stdin, member, want in [
            (["--login-url", "https://auth.test/", "app://x", "--json"], b"", "url", "https://auth.test/login?redirect=app%3A%2F%2Fx"),
            (["--json", "--login-request", "https://auth.test", "ada@example.com"], b'p"w\n', "body",
             '{"email":"ada@example.com","password":"p\\"w"}')]:
        code, o, _ = run(args, stdin=stdin)
        try:
            doc = json.loads(o)
        except ValueError:
            doc = {}
        check("%s --json: JSON alone" % args[0], code == 0 and doc.get(member) == want, o)
    expect("empty password", ["--login-request", "https://auth.test", "ada@example.com"], 2, stdin=b"\n",
           err=["empty password"])
    expect("--version", ["--version"], 0, out=[r"^library 1\.0\.0 \(ABI 1\), self-test passed"])
    hostile()
    one_token_shown()


def work_of(args, data):
    p = subprocess.run([WORK, *args], input=data, capture_output=True, timeout=300)
    m = re.search(rb"^kdauth-inspect: work (\d+)$", p.stderr, re.M)
    return int(m.group(1)) if m else None


def hostile():
    """What an audit of hostile input found: each one as a case."""
    # linear, not quadratic: the work at 4N is about 4 times the work at N (quadratic: 16)
    check("the counting build is there", WORK and os.path.exists(WORK), WORK)
    payload = lambda n: token(b"{" + b",".join(b'"k%d":%d' % (i % (n // 2), i) for i in range(n)) + b"}")
    for name, args, make in [
            ("words that start like a token", [], lambda n: b"eyJ " * n),
            ("words that start like a token, --json", ["--json"], lambda n: b"eyJ " * n),
            ("tokens on one line", [], lambda n: b" ".join(b"eyJh.eyJ.c%d" % i for i in range(n))),
            ("short words after a key", [], lambda n: b"a=b; " * n + b"qd_token=" + GOOD.encode()),
            ("a payload of members given twice", [], lambda n: payload(n).encode()),
            ("a payload of members given twice, --json", ["--json"], lambda n: payload(n).encode()),
            ("password keys", [], lambda n: b"password=x&" * n)]:
        if not WORK or not os.path.exists(WORK):
            break
        n = 5000
        small, large = work_of(args, make(n)), work_of(args, make(4 * n))
        check("linear work: %s" % name, small and large and large < 5 * small,
              "work %s at N=%d, %s at 4N (ratio %.1f)" % (small, n, large, (large or 0) / (small or 1)))

    # every code point that is Default_Ignorable_Code_Point or Bidi_Control is escaped, in the
    # report and in --json
    odd = "\u061c\u00ad\u180e\ufff9\ufffa\ufffb\U000e0041\U000e007f\u034f\ufe0f\U000e0100\u2066"
    t = token({"sub": "ad" + odd + "a", "email": "x" + odd + "@y"})
    SECRET_TOKENS.append(t)
    code, o, _ = run([t])
    check("hidden code points escaped in the report", code == 1 and "\\u{061c}" in o and "\\u{e0041}" in o and
          not any(ch in o for ch in odd), o[-800:])
    code, o, _ = run(["--json", t])
    check("hidden code points escaped in --json", code == 1 and not any(ch in o for ch in odd) and
          "\\u061c" in o and json.loads(o)["tokens"][0]["payload"]["sub"] == "ad" + odd + "a", o[:300])

    # the verdict is never cut inside a character or an escape
    t = token({"sub": "\u20ac" * 400, "exp": NOW - 5})
    SECRET_TOKENS.append(t)
    p = subprocess.run([INSPECT, "--now", str(NOW), t], capture_output=True)
    try:
        text = p.stdout.decode("utf-8")
        ok = p.returncode == 3 and re.search(r"^verdict +guest: expired 5 s ago; subject is not a GUID \(sub \"(\u20ac){33}"
                                              r"\.\.\.\"\)$", text, re.M)
    except UnicodeDecodeError as e:
        ok, text = False, repr(e)
    check("a long verdict: whole characters", ok, text[-600:])

    # a word that is not ASCII: its ends on character boundaries, and --json is JSON
    code, doc = json_of(["\u30c8\u30fc\u30af\u30f3" * 2])
    check("--json on a word that is not ASCII", code == 4 and doc["exitStatus"] == 4 and
          first(doc)["token"]["redacted"] == "\u30c8\u30fc...\u30f3", json.dumps(doc)[:400])

    # 16 MiB is the limit: that much is read, one byte more is refused
    code, _, e = run([], stdin=b"a" * (16 << 20))
    check("16 MiB of input is read", code == 4, e)
    expect("one byte over 16 MiB", [], 5, err=["longer than 16 MiB"], stdin=b"a" * ((16 << 20) + 1))

    # the password prompt: an over-long password is refused, not cut
    expect("a password over 4095 bytes", ["--login-request", "https://auth.test", "ada@example.com"], 2,
           stdin=b"p" * 5000 + b"\n", err=["the password is longer than 4095 bytes"], absent=["p" * 100])


def one_token_shown():
    """--show-token shows the token under examination, and nothing else of the input, in clear;
    --json holds the input's text as data (redacted), and each warning a stable code."""
    line = "Cookie: a=\x1b[1m; password=hunter2; qd_token=%s; id_token=%s" % (GOOD, md.ID_TOKEN)
    code, doc = json_of(["--show-token", "--now", str(NOW), "--from", line])
    t0, t1 = doc["tokens"][0], doc["tokens"][1]
    check("--show-token: the token under examination only", code == 0 and GOOD in t0["input"]["text"] and
          md.ID_TOKEN not in t0["input"]["text"] and GOOD not in t1["input"]["text"] and
          "hunter2" not in json.dumps(doc) and "[redacted, 7 bytes]" in t0["input"]["text"], json.dumps(t0["input"]))
    check("--json input.text is the data", "\x1b[1m" in t0["input"]["text"] and "\\x1b" not in t0["input"]["text"],
          t0["input"]["text"][:80])
    code, doc = json_of(["--now", str(NOW), token({"sub": GUID, "nbf": NOW + 600, "exp": (NOW + 60) * 1000},
                                                    header={"alg": "none", "alg": "none"})])
    w = first(doc)["warnings"]
    check("warnings have codes", {x["code"] for x in w} >= {"alg_none", "nbf_future", "exp_milliseconds"} and
          all(set(x) == {"code", "text"} for x in w), json.dumps(w))
    check("times.nbf has relative", first(doc)["times"]["nbf"]["relative"] ==
          "valid in 10 min (the library does not read nbf)", json.dumps(first(doc)["times"]))
    code, doc = json_of([token(b'{"sub":"%s","sub":"ada","a":1,"a":2}' % GUID.encode())])
    check("a member given twice", [x["code"] for x in first(doc)["warnings"]] == ["duplicate_member"] * 2,
          json.dumps(first(doc)["warnings"]))


HAR_NOTES = [r"^input +standard input, the app's token \(1 of 2\), HAR entry 1 of 3 \(POST https://\S+ 200\), response "
             r"header Set-Cookie \(issued by the server\); the value of qd_token=; also in entry 2, entry 3$",
             r"^summary +2 tokens in standard input: qd_token= in entry 1 \(the app's\): signed in"]
# name: [(token, line, kind, app)], warnings, exit; app: True finds it, a regex for why not, None not searched
FIXTURES = {
    "wrapped.txt": ([(GOOD, 3, "text", None)], [r"joined 3 lines"], 0),
    "curl-bash.txt": ([(GOOD, 4, "cURL option", True)], [r"also on line 3"], 0),
    "curl-cmd.txt": ([(EXPIRED, 3, "cURL option", True)], [], 3),
    "curl-long-options.txt": ([(GOOD, 1, "cURL command", True)], [], 0),
    "http-request.txt": ([(GOOD, 5, "Cookie header", True)], [], 0),
    "set-cookie-list.txt": ([(NOT_GUID, 4, "Set-Cookie header", True)], [], 1),
    "har-header.txt": ([(GOOD, 4, "HAR header", True)], [], 0),
    "log-lines.txt": ([(GOOD, 1, "log line", r"the `token=` after `#` does not count: the app accepts it only at the start "
                                             r"or after a space, `&`, `;` or `\?`"),
                       (NOT_GUID, 2, "log line", None)], [r"stripped a trailing full stop"], 0),
    "refresh-form.txt": ([(GOOD, 4, "key=value text", r"`refresh_token=` is not the key `token=`")], [], 0),
    "bom-quotes.txt": ([(GOOD, 1, "text", None)], [r"stripped quotes, a UTF-8 BOM"], 0),
    "several.txt": ([(EXPIRED, 1, "text", None), (NOT_GUID, 1, "text", None), (GOOD, 1, "text", None)],
                    [r"stripped angle brackets", r"stripped quotes", r"stripped a trailing full stop"], 3),
    # written by make_testdata.py
    "powershell.txt": ([(GOOD, 3, "PowerShell command", None), (md.ID_TOKEN, 4, "PowerShell command", None)],
                       [r"^summary +2 tokens in standard input: on line 3 \(the app's\): signed in as"], 0),
    "har-file.txt": ([(GOOD, 1, "HAR entry", True), (md.ID_TOKEN, 1, "HAR entry", None)], HAR_NOTES, 0),
    "har-oneline.txt": ([(GOOD, 1, "HAR entry", True), (md.ID_TOKEN, 1, "HAR entry", None)], HAR_NOTES, 0),
    "logcat.txt": ([(GOOD, 2, "log line", None)], [r"joined 3 lines; stripped the log prefixes of the joined lines"], 0),
    "email-qp.txt": ([(GOOD, 8, "key=value text", True)], [r"line 8 of 12 .*quoted-printable \(decoded\)"], 0),
    "email-quoted.txt": ([(EXPIRED, 3, "text", None)], [r"joined 3 lines; stripped e-mail quoting"], 3),
    "redirect-once.txt": ([(GOOD, 1, "URL", r"percent-encoded in the paste: the app takes a value as it stands, without "
                                            r"decoding, and in the text as pasted it finds no token; decoded once, as "
                                            r"following a redirect does, this is the token it finds")],
                          [r"percent-encoded \(decoded\)"], 0),
    "redirect-twice.txt": ([(EXPIRED, 1, "URL", r"percent-encoded twice in the paste: .* it finds no token; decoded once, "
                                                r"as following a redirect does, it still holds `%`-escapes")],
                           [r"percent-encoded twice \(decoded twice\)"], 3),
    "chat.txt": ([(GOOD, 2, "log line", True), (md.ID_TOKEN, 2, "log line", r"`id_token=` is not the key `token=`")],
                 [r"^summary +2 tokens in standard input: qd_token= on line 2 \(the app's\): signed in as .*; id_token= on "
                  r"line 2: guest: subject is not a GUID", r"other JWT in the paste \(2 of 2; it does not decide the exit status\)"],
                 0),
    "std-base64-signature.txt": ([(md.STD_B64, 1, "Authorization header", None)],
                                 [r'^bytes +`/` at byte 185: standard base64, not base64url; the app gets "malformed jwt"$',
                                  r'^verdict +guest: not a token \(the library: "malformed jwt"\): `/` at byte 185',
                                  r"^ +the inspector's best reading \(`\+` and `/` read as `-` and `_`, padding dropped\), not "
                                  r"what the app sees: signed in as %s" % GUID], 4),
    "not-base64-signature.txt": ([(md.NOT_B64, 1, "Bearer token", None)],
                                 [r"^bytes +`!` at byte 180 is not a token character"], 4),
    "glued-prefixes.txt": ([(GOOD, 1, "key=value text", True),
                            (NOT_GUID, 1, "key=value text", r"percent-encoded in the paste: .* it finds another value"),
                            (ALG_NONE, 2, "log line", None),
                            (EXPIRED, 2, "log line", r"`session\.token=` is not the key `token=`")], [], 0),
    "opaque-value.txt": ([(md.OPAQUE, 1, "Set-Cookie header", r"does not have token shape")],
                         [r"stripped quotes around the value"], 4),
    "window-cut.txt": ([(GOOD, 1, "log line", True), (EXPIRED, 1, "log line", None), (md.ID_TOKEN, 1, "log line", None)],
                       [], 0),
    "login-bodies.txt": ([(NOT_GUID, 1, "cURL command", True)], [r"password=\[redacted, 34 bytes\]"], 1),
}


def pastes():
    data = os.path.join(TOOLS, "testdata")
    check("every fixture has expectations", sorted(os.listdir(data)) == sorted(FIXTURES), sorted(os.listdir(data)))
    for name, (want, notes, rc) in sorted(FIXTURES.items()):
        path = os.path.join(data, name)
        code, o, e = run(["--now", str(NOW)], stdin_file=path)
        check(name + ": exit status", code == rc, "exit %s, want %s\n%s%s" % (code, rc, o, e))
        for n in notes:
            check(name + ": " + n, re.search(n, o, re.M), o)
        with open(path, "rb") as f:
            code, doc = json_of(["--now", str(NOW)], stdin=f.read())
        docs = doc["tokens"] if doc else []
        got = [(d["token"]["sha256_8"], d["input"]["line"], d["input"]["kind"]) for d in docs]
        check(name + ": tokens, lines and kinds", got == [(fp(t), line, kind) for t, line, kind, _ in want],
              "%r\nwant %r" % (got, [(fp(t), l, k) for t, l, k, _ in want]))
        for d, (t, _, _, app) in zip(docs, want):
            ok = (app is None and not d["app"]["applies"]) or (app is True and d["app"]["finds"]) or \
                 (isinstance(app, str) and not d["app"]["finds"] and re.search(app, d["app"]["why"] or ""))
            check(name + ": the app's search", ok, json.dumps(d["app"]))
        if any(isinstance(a, str) for _, _, _, a in want):
            check(name + ": marked in the report", "found by the inspector, not by the app" in o, o)

        check(name + ": never \"also on line 1, 1\"", not re.search(r"also on line (\d+), \1\b", o), o)

    # the generated pastes are what make_testdata.py writes
    for name, text in md.FILES.items():
        with open(os.path.join(data, name), encoding="utf-8") as f:
            check(name + ": as make_testdata.py writes it", f.read() == text)

    # nothing secret leaves: for every paste and every output mode, no 24 characters in a row
    # of any token segment and no 12 of any password-like value
    segments = {seg for t in SECRET_TOKENS for seg in re.split(r"[.]", t) if len(seg) >= 24}
    windows = {seg[i:i + 24] for seg in segments for i in range(len(seg) - 23)}
    for p in md.PASSWORDS:
        for form in {p, md.pct(p), p.replace('"', '\\"'), json.dumps(p)[1:-1]}:
            windows |= {form[i:i + 12] for i in range(max(1, len(form) - 11))}
    for name in sorted(os.listdir(data)):
        for mode in ([], ["--full"], ["--json"], ["--json", "--full"], ["--cookie", "--full"]):
            _, o, e = run(["--now", str(NOW), *mode], stdin_file=os.path.join(data, name))
            text = o + e
            grams = {text[i:i + n] for n in (12, 24) for i in range(len(text) - n + 1)}
            leaked = sorted(windows & grams)
            check("%s %r: nothing secret in the output" % (name, mode), not leaked, "%r" % leaked[:5])

    # every extraction case of the vector file: the app finds what the library finds, and nothing else
    with open(os.path.join(ROOT, "vectors", "kdauth-vectors.json")) as f:
        vectors = [v for v in json.load(f)["vectors"] if v["fn"] == "kdauth_extract_token"]
    checked = 0
    for v in vectors:
        arg = v["args"][0]
        if isinstance(arg, dict):
            arg = bytes.fromhex(arg["hex"]).decode("latin-1")
        if not arg or not arg.strip() or "\0" in arg:
            continue
        code, doc = json_of(["--show-token", "--from", arg])
        docs = doc["tokens"] if doc else []
        finds = [d["token"]["text"] for d in docs if d.get("app", {}).get("finds")]
        want = [v["result"]] if v["result"] else []
        check("vector %s: the app finds %r" % (v["id"], want), finds == want, "found %r\n%s" % (finds, json.dumps(docs)[:1500]))
        checked += 1
    check("extraction vectors checked", checked >= 40, "only %d" % checked)

    # hostile nesting: output and memory stay linear (20,000 deep once wrote 800 MB); the
    # largest child's peak RSS stays far below what quadratic work would take
    for depth in (20000, 1000000):
        payload = b'{"sub":"x","a":' + b"[" * depth + b"]" * depth + b"}"
        t = b64({"alg": "HS256"}) + "." + b64(payload) + ".c2ln"
        for args in ([], ["--json"]):
            p = subprocess.run([INSPECT, *args], input=t.encode(), capture_output=True, timeout=120)
            rss = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
            check("nested %d deep %r: linear output" % (depth, args), p.returncode == 1 and len(p.stdout) < 2 * len(t) + 65536,
                  "exit %d, %d bytes out for %d in" % (p.returncode, len(p.stdout), len(t)))
            check("nested %d deep %r: bounded memory" % (depth, args), rss < 1024 * 1024,
                  "max RSS %d KiB" % rss)
            if args:
                try:
                    doc = json.loads(p.stdout)
                    check("nested %d deep: --json whole" % depth, doc["tokens"][0]["payload"]["sub"] == "x")
                except (ValueError, RecursionError):
                    pass  # Python's own reader stops at its recursion limit


    # many tokens: the first 100 are reported, the others counted
    many = "".join("eyJhbGciOiJub25lIn0.eyJzdWIiOiJ4In0.c%d\n" % i for i in range(300000)).encode()
    p = subprocess.run([INSPECT, "--json"], input=many, capture_output=True, timeout=120)
    check("300,000 tokens: the first 100", p.returncode == 1 and len(json.loads(p.stdout)["tokens"]) == 100 and
          b"299900 more tokens; only the first 100 are reported" in p.stderr, p.stderr[:300])


def options_of(text):
    return set(re.findall(r"(?<![\w-])(--[a-z][a-z-]*|-h)\b", text))


def page():
    code, helptext, _ = run(["--help"])
    lines = helptext.splitlines()
    check("--help: one screen", code == 0 and len(lines) <= 40 and max(map(len, lines)) <= 80, helptext)
    check("--help names the exit statuses", all(re.search(r"\b%d\b [a-z]" % n, helptext) for n in range(6)), helptext)
    with open(PAGE) as f:
        roff = f.read()
    page_text = re.sub(r"\\f[BIRP]", "", roff.replace("\\-", "-"))
    # --header and --user are cURL's, named where the page lists the input forms and the redaction
    in_help, in_page = options_of(helptext), options_of(page_text) - {"--header", "--user"}
    check("every option of --help is in the manual page", in_help <= in_page, sorted(in_help - in_page))
    check("every option of the manual page is in --help", in_page <= in_help, sorted(in_page - in_help))

    # the sample report shown in doc/inspector.md is the tool's own output
    with open(os.path.join(ROOT, "doc", "inspector.md")) as f:
        readme = f.read()
    shown = re.search(r"^\$ \./build/default/tools/kdauth-inspect (--sample --now \d+)\n(.*?)^```", readme, re.M | re.S)
    code, o, _ = run(shown.group(1).split()) if shown else (None, "", "")
    check("doc/inspector.md shows the sample report as the tool prints it", shown and o == shown.group(2),
          "doc/inspector.md:\n%s\ntool:\n%s" % (shown.group(2) if shown else "(no sample block)", o))

    # the --json members the manual page lists are those of real output: for no token, one,
    # several (a HAR file, a refused token), with and without the options that add members
    m = re.search(r'^\.\\" json-members:.*?\n(.*?)^\.\\" json-members end', roff, re.M | re.S)
    schema = {}
    for line in (m.group(1) if m else "").splitlines():
        path, _, members = line.replace("\\-", "-").partition(": ")
        optional = {n: opt for group, opt in re.findall(r"\(([^:)]*): ([^)]*)\)", members) for n in group.split()}
        schema[path] = (set(re.sub(r"\([^)]*\)", "", members).split()), optional)
    check("the manual page lists the --json members", len(schema) > 15, sorted(schema))

    def members(path, value, opts, where):
        """Checks an object of `path` and, below it, every object the page lists."""
        if value is None or path not in schema:
            return
        for v in value if path.endswith("[]") else [value]:
            want, optional = schema[path]
            want = want | {n for n, opt in optional.items() if opt in opts}
            check("--json %s: the members of %s" % (where, path), set(v) == want,
                  "documented %s, printed %s" % (sorted(want), sorted(v)))
            base = "" if path == "(top)" else path + "."
            for k, sub in v.items():
                for p in (base + k, base + k + "[]", base + "*"):
                    if p in schema and (p.endswith("[]") == isinstance(sub, list)):
                        members(p, sub, opts, where)

    data = os.path.join(TOOLS, "testdata")
    read = lambda name: open(os.path.join(data, name), "rb").read()
    for where, args, stdin, count in [
            ("no token", ["--from", "theme=dark; lang=en"], b"", 0), ("one token", [GOOD], b"", 1),
            ("one token, --cookie --show-token", ["--cookie", "--show-token", GOOD], b"", 1),
            ("the sample", ["--sample"], b"", 1), ("two arguments", [GOOD, md.STD_B64], b"", 2),
            ("a HAR file", [], read("har-file.txt"), 2),
            ("several, one refused", ["--show-token"], read("std-base64-signature.txt") + EXPIRED.encode(), 2)]:
        code, doc = json_of(["--now", str(NOW), *args], stdin=stdin)
        if doc:
            members("(top)", doc, {a for a in args if a.startswith("--")}, where)
            check("--json %s: %d tokens" % (where, count), len(doc["tokens"]) == count, json.dumps(doc)[:300])
    code, doc = json_of(["--frobnicate"])
    check("--json usage error: the members of error", doc and set(doc) == {"error"} and
          set(doc["error"]) == schema.get("error", (set(),))[0], json.dumps(doc))


class Terminal:
    """The program on a pseudo-terminal that is its controlling terminal."""

    def __init__(self, args, env=None, stdout_pipe=False):
        self.master, self.slave = pty.openpty()
        e = dict(os.environ, TERM="xterm")
        e.pop("NO_COLOR", None)
        e.update(env or {})
        self.proc = subprocess.Popen([INSPECT, *args], stdin=self.slave,
                                     stdout=subprocess.PIPE if stdout_pipe else self.slave,
                                     stderr=self.slave, env=e, start_new_session=True,
                                     preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        self.out = b""
        self.args = args
        self.pasted = False

    def pump(self, timeout=0.2):
        r, _, _ = select.select([self.master], [], [], timeout)
        if r:
            try:
                self.out += os.read(self.master, 65536)
            except OSError:
                pass

    def read_until(self, pattern, timeout=60):
        end = time.monotonic() + timeout
        while time.monotonic() < end and not re.search(pattern, self.out):
            self.pump()
        return re.search(pattern, self.out) is not None

    def send(self, data):
        """Writes in pieces, reading the echo meanwhile so that neither side blocks."""
        self.pasted = True
        while data:
            _, w, _ = select.select([], [self.master], [], 0.2)
            if w:
                n = os.write(self.master, data[:1024])
                data = data[n:]
            self.pump(0)

    def lflag(self):
        return termios.tcgetattr(self.master)[3]

    def pending(self):
        """Bytes typed or pasted that nobody has read: what the shell would get next."""
        buf = array.array("i", [0])
        fcntl.ioctl(self.slave, termios.FIONREAD, buf, True)
        return buf[0]

    def finish(self, timeout=60):
        end = time.monotonic() + timeout
        while self.proc.poll() is None and time.monotonic() < end:
            self.pump()
        if self.proc.poll() is None:
            self.proc.kill()
        self.pump(0.1)
        rest = self.proc.stdout.read().decode() if self.proc.stdout else ""
        code = self.proc.wait(timeout=60)
        text = self.out.decode("utf-8", "replace").replace("\r\n", "\n")
        # what the terminal echoed of a paste is the user's, not the program's
        mine = text[text.find("library   "):] if self.pasted and "library   " in text else "" if self.pasted else text
        ANY_OUTPUT.append((self.args + ["--color=always"], mine + rest))
        return code, text, rest

    def close(self):
        os.close(self.slave)
        os.close(self.master)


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
    # a paste of 9 KB on one line, then Ctrl-D and more: read whole, nothing left for the shell
    big = token({"sub": GUID, "email": "kim@example.org", "pad": "p" * 6700})
    SECRET_TOKENS.append(big)
    check("the paste is over 9 KB", len(big) > 9000, len(big))
    for name, args in [("no argument", ["--now", str(NOW), "--no-color"]), ("'-'", ["--now", str(NOW), "--no-color", "-"])]:
        t = Terminal(args)
        check(name + ": prompt", t.read_until(rb"paste a token, a header line or a URL, then Ctrl-D"), t.out)
        check(name + ": long lines not cut", not t.lflag() & termios.ICANON)
        t.send(("Cookie: qd_token=%s\n" % big).encode())
        t.send(b"\x04echo left-for-the-shell\n")
        code, text, _ = t.finish()
        check(name + ": the whole paste", code == 0 and "%d characters, SHA-256 %s" % (len(big), fp(big)) in text, text[-3000:])
        check(name + ": terminal restored", t.lflag() & termios.ICANON and t.lflag() & termios.ECHO)
        check(name + ": nothing reaches the shell", t.pending() == 0, "%d bytes pending" % t.pending())
        t.close()

    # a wrapped paste
    t = Terminal(["--now", str(NOW), "--no-color"])
    t.read_until(rb"Ctrl-D")
    t.send(("\n".join(GOOD[i:i + 50] for i in range(0, len(GOOD), 50)) + "\n\x04ls\n").encode())
    code, text, _ = t.finish()
    check("wrapped paste at a terminal", code == 0 and "joined 4 lines" in text and fp(GOOD) in text, text)
    check("wrapped paste: nothing reaches the shell", t.pending() == 0, "%d bytes pending" % t.pending())
    t.close()

    # Ctrl-C at the paste prompt: ended by SIGINT, the terminal as it was
    t = Terminal(["--now", str(NOW)])
    t.read_until(rb"Ctrl-D")
    t.send(b"eyJ\x03")
    code, text, _ = t.finish()
    check("Ctrl-C at the paste prompt", code == -signal.SIGINT and t.lflag() & termios.ICANON, "exit %s" % code)
    t.close()

    # colour: on a terminal unless NO_COLOR, --no-color, --color=never or TERM=dumb
    for name, args, env, coloured in [("default", [], {}, True), ("NO_COLOR=1", [], {"NO_COLOR": "1"}, False),
                                      ("NO_COLOR empty", [], {"NO_COLOR": ""}, True),
                                      ("--no-color", ["--no-color"], {}, False), ("--color=never", ["--color=never"], {}, False),
                                      ("--color=always, NO_COLOR", ["--color=always"], {"NO_COLOR": "1"}, True),
                                      ("TERM=dumb", [], {"TERM": "dumb"}, False)]:
        t = Terminal([*args, "--sample", "--now", str(NOW)], env=env)
        code, text, _ = t.finish()
        check("colour, " + name, code == 0 and ("\x1b[" in text) == coloured, repr(text[:300]))
        t.close()
    t = Terminal(["--json", "--sample"], stdout_pipe=True)
    code, _, out = t.finish()
    check("no colour in --json", code == 0 and "\x1b" not in out and json.loads(out)["verdict"]["builtInSample"], out[:300])
    t.close()

    # the login request holds the password: to a terminal only with --show-password
    t = Terminal(["--login-request", "https://auth.test", "ada@example.com"])
    code, text, _ = t.finish()
    check("login request to a terminal refused", code == 2 and "--show-password" in text, text)
    t.close()
    login = ["--login-request", "https://auth.test", "ada@example.com", "--show-password"]
    t = Terminal(login)
    check("password prompt", t.read_until(rb"password: "), t.out)
    check("no echo at the prompt", not t.lflag() & termios.ECHO)
    t.send(b"s3cr3t pw\n")
    code, text, _ = t.finish()
    check("password typed", code == 0 and text.count("s3cr3t pw") == 1 and '"method":"POST"' in text, text)
    check("echo back after the prompt", t.lflag() & termios.ECHO)
    t.close()

    # Ctrl-Z at the prompt: echo back while stopped, off again when continued
    t = Terminal(login)
    check("password prompt (Ctrl-Z)", t.read_until(rb"password: "), t.out)
    t.send(b"\x1a")
    st = wait_stopped(t.proc.pid, 30)
    check("stopped by Ctrl-Z", st is not None and os.WIFSTOPPED(st), "status %r" % st)
    if st is None:  # never stopped: end it rather than wait for ever
        t.proc.kill()
        t.proc.wait()
        return 0
    check("echo back while stopped", t.lflag() & termios.ECHO)
    t.out = b""
    os.kill(t.proc.pid, signal.SIGCONT)
    check("prompt again when continued", t.read_until(rb"password: "), t.out)
    check("no echo when continued", not t.lflag() & termios.ECHO)
    t.send(b"after stop\n")
    code, text, _ = t.finish()
    check("password typed after Ctrl-Z", code == 0 and text.count("after stop") == 1, text)
    t.close()

    # what is typed after the password is not left for the shell
    t = Terminal(login)
    check("password prompt (typed ahead)", t.read_until(rb"password: "), t.out)
    t.send(b"pw\nrm -rf x\n")
    code, text, _ = t.finish()
    check("typed after the password: dropped", code == 0 and t.pending() == 0 and text.count("pw") >= 1,
          "exit %s, %d bytes pending" % (code, t.pending()))
    t.close()

    # every signal that ends or stops the program gives the terminal back: at both prompts
    for sig in (signal.SIGALRM, signal.SIGUSR1, signal.SIGUSR2, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
        for args, prompt, bit in [(["--now", str(NOW)], rb"Ctrl-D", termios.ICANON), (login, rb"password: ", termios.ECHO)]:
            t = Terminal(args)
            check("prompt (%s)" % sig.name, t.read_until(prompt), t.out)
            check("terminal changed (%s)" % sig.name, not t.lflag() & bit)
            os.kill(t.proc.pid, sig)
            code, _, _ = t.finish()
            check("ended by %s, terminal restored" % sig.name, code == -sig and t.lflag() & bit and
                  t.lflag() & termios.ICANON and t.lflag() & termios.ECHO, "exit %s" % code)
            t.close()
    # standard error a closed pipe at the prompt: SIGPIPE ends it with the terminal as it was
    r, w = os.pipe()
    os.close(r)
    master, slave = pty.openpty()
    p = subprocess.Popen([INSPECT, "--now", str(NOW)], stdin=slave, stdout=slave, stderr=w, start_new_session=True,
                         preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
    os.close(w)
    code = p.wait(timeout=60)
    lflag = termios.tcgetattr(master)[3]
    check("SIGPIPE at the prompt: terminal restored", code == -signal.SIGPIPE and lflag & termios.ICANON,
          "exit %s" % code)
    os.close(master)
    os.close(slave)

    # Ctrl-C at the prompt: the program ends by SIGINT with echo restored
    t = Terminal(login)
    check("password prompt (Ctrl-C)", t.read_until(rb"password: "), t.out)
    t.send(b"\x03")
    code, text, _ = t.finish()
    check("ended by Ctrl-C", code == -signal.SIGINT, "exit %s\n%s" % (code, text))
    check("echo restored after Ctrl-C", t.lflag() & termios.ECHO)
    t.close()


status = {"pipes": pipes, "pastes": pastes, "page": page, "terminal": terminal}[group]() or 0
safe_outputs()
if failures:
    print("%d failed: %s" % (len(failures), ", ".join(sorted(set(failures)))))
    sys.exit(1)
sys.exit(status)
