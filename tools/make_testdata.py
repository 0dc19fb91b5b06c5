#!/usr/bin/env python3
"""Writes the pastes of tools/testdata/ that hold tokens made here (the older
fixtures were written by hand and are left as they are).

    python3 tools/make_testdata.py

Every token and secret is made from fixed values, so the files come out the
same each time; inspect_test.py makes the same tokens and holds the output to
them. Each file is a paste as it reaches a ticket: a browser's PowerShell
copy, HAR files, logcat, e-mails (quoted-printable and quoted replies),
redirect URLs, a chat message, login bodies with passwords, and the hostile
forms that once slipped past the redaction.
"""
import base64, hashlib, json, os, textwrap, urllib.parse

NOW = 1766400000
GUID = "11111111-2222-3333-4444-555555555555"
HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "testdata")


def b64(obj):
    raw = obj if isinstance(obj, bytes) else json.dumps(obj, separators=(",", ":")).encode()
    return base64.urlsafe_b64encode(raw).rstrip(b"=").decode()


def token(payload, header=None, sig="c2ln"):
    return "%s.%s.%s" % (b64(header or {"alg": "HS256", "typ": "JWT"}), b64(payload), sig)


GOOD = token({"sub": GUID, "email": "kim@example.org", "exp": NOW + 3 * 3600 + 12 * 60, "iat": NOW - 300})
EXPIRED = token({"sub": GUID, "exp": NOW - 2 * 86400 - 60})
NOT_GUID = token({"sub": "ada", "exp": NOW + 60})
ALG_NONE = token({"sub": GUID}, header={"alg": "none"})
# an OpenID id_token beside the session cookie: a JWT, but not the app's
ID_TOKEN = token({"iss": "https://auth.tarnwave.example", "sub": "ada", "aud": "tarnwave-app",
                  "email": "ada@example.com", "exp": NOW + 3600, "iat": NOW - 60},
                 header={"alg": "RS256", "kid": "k1"}, sig=b64(hashlib.sha512(b"id_token").digest()))
# a signature in standard base64: `+`, `/` and `=` padding
STD_SIG = base64.b64encode(hashlib.sha256(b"signature 7").digest()).decode()
assert "+" in STD_SIG and "/" in STD_SIG and STD_SIG.endswith("=")
STD_B64 = GOOD.rsplit(".", 1)[0] + "." + STD_SIG
NOT_B64 = GOOD.rsplit(".", 1)[0] + ".!!notb64**"
OPAQUE = "OPAQUE-SESSION-SECRET-123456"
PASSWORDS = ["hunter2-very-secret", "correct horse battery staple", 's3cr"et pass phrase', "cs_live_8f3a9b2c7d6e",
             "rt_0b1c2d3e4f5a6b7c8d9e", "QWRhOnMzY3IzdC1iYXNpYw=="]


def har(minified):
    entries = [
        {"request": {"method": "POST", "url": "https://auth.tarnwave.example/api/login",
                     "headers": [{"name": "Content-Type", "value": "application/json"}],
                     "postData": {"mimeType": "application/json",
                                  "text": json.dumps({"email": "ada@example.com", "password": PASSWORDS[0]})}},
         "response": {"status": 200, "headers": [{"name": "Set-Cookie", "value": "qd_token=%s; Path=/; HttpOnly" % GOOD}],
                      "content": {"mimeType": "application/json",
                                  "text": json.dumps({"id_token": ID_TOKEN, "refresh_token": PASSWORDS[4]})}}},
        {"request": {"method": "GET", "url": "https://app.tarnwave.example/api/me",
                     "headers": [{"name": "Cookie", "value": "theme=dark; qd_token=%s; id_token=%s" % (GOOD, ID_TOKEN)}]},
         "response": {"status": 200, "headers": [], "content": {"text": "{}"}}},
        {"request": {"method": "GET", "url": "https://app.tarnwave.example/api/library",
                     "headers": [{"name": "Authorization", "value": "Bearer " + GOOD}]},
         "response": {"status": 401, "headers": [], "content": {"text": ""}}},
    ]
    doc = {"log": {"version": "1.2", "creator": {"name": "WebInspector", "version": "537.36"}, "entries": entries}}
    return json.dumps(doc, separators=(",", ":")) if minified else json.dumps(doc, indent=2)


def chunks(s, n):
    return [s[i:i + n] for i in range(0, len(s), n)]


def qp(text):
    """Quoted-printable as a mail program writes it: = as =3D, lines of 76 with soft breaks."""
    out = []
    for line in text.split("\n"):
        enc = line.replace("=", "=3D")
        while len(enc) > 75:
            cut = 75
            while enc[cut - 2:cut].find("=") >= 0 and cut > 70:  # never inside an =XX
                cut -= 1
            out.append(enc[:cut] + "=")
            enc = enc[cut:]
        out.append(enc)
    return "\n".join(out) + "\n"


pct = lambda s: urllib.parse.quote(s, safe="")

FILES = {
    "powershell.txt": textwrap.dedent("""\
        $session = New-Object Microsoft.PowerShell.Commands.WebRequestSession
        $session.UserAgent = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36"
        $session.Cookies.Add((New-Object System.Net.Cookie("qd_token", "%s", "/", "app.tarnwave.example")))
        $session.Cookies.Add((New-Object System.Net.Cookie("id_token", "%s", "/", "app.tarnwave.example")))
        Invoke-WebRequest -UseBasicParsing -Uri "https://app.tarnwave.example/api/me" `
        -WebSession $session `
        -Headers @{
        "authority"="app.tarnwave.example"
          "accept"="application/json"
        }
        """) % (GOOD, ID_TOKEN),
    "har-file.txt": har(False) + "\n",
    "har-oneline.txt": har(True) + "\n",
    "logcat.txt": "".join("12-22 10:39:58.%03d  4242  4310 D AuthSession: %s\n" % (101 + i, c) for i, c in
                          enumerate(["token received (%d chars)" % len(GOOD)] + chunks(GOOD, 64)))
                  + "12-22 10:39:58.140  4242  4310 I AuthSession: signed in: true\n",
    "email-qp.txt": "From: Kim <kim@example.org>\nSubject: Re: still a guest\nContent-Type: text/plain; charset=\"utf-8\"\n"
                    "Content-Transfer-Encoding: quoted-printable\n\n"
                    + qp("Hi, the app says I am a guest. The debug page showed:\n\nqd_token=%s\n\nThanks, Kim" % GOOD),
    "email-quoted.txt": "On Tue, 22 Dec 2026 at 10:41, Kim <kim@example.org> wrote:\n> Here is what the log said:\n"
                        + "".join("> > %s\n" % c for c in chunks(EXPIRED, 60)) + "> Thanks\n",
    "redirect-once.txt": "https://app.tarnwave.example/signin?next=%s&lang=en\n"
                         % pct("/cb?token=" + GOOD).replace(".", "%2E"),
    "redirect-twice.txt": "https://auth.tarnwave.example/login?redirect=%s\n"
                          % pct(pct("https://app.tarnwave.example/cb?token=" + EXPIRED).replace(".", "%2E")),
    "chat.txt": "[10:41] Kim: the app shows me as a guest again \U0001F615\n"
                "[10:41] Kim: the network tab had: Cookie: theme=dark; qd_token=%s; id_token=%s\n"
                "[10:42] Kim: thanks!\n" % (GOOD, ID_TOKEN),
    "std-base64-signature.txt": "Authorization: Bearer %s\n" % STD_B64,
    "not-base64-signature.txt": "Bearer %s\n" % NOT_B64,
    "glued-prefixes.txt": "GET /cb?x=Bearer%%20%s&token=%s HTTP/1.1\n"
                          "2026-12-22T10:39:58Z DEBUG headers=Authorization: Bearer %s\\nCookie: session.token=%s\n"
                          % (NOT_GUID, GOOD, ALG_NONE, EXPIRED),
    "opaque-value.txt": 'Set-Cookie: token="%s"; Path=/; Secure; HttpOnly\n' % OPAQUE,
    "window-cut.txt": "2026-12-22T10:39:58Z INFO %s %s trace=%s, then qd_token=%s; and after it %s %s\n"
                      % ("x" * 40, EXPIRED, "y" * 60, GOOD, "z" * 100, ID_TOKEN),
    "login-bodies.txt": textwrap.dedent("""\
        curl 'https://auth.tarnwave.example/api/login' -H 'content-type: application/x-www-form-urlencoded' --data-raw 'email=ada%%40example.com&password=%s' -b 'qd_token=%s'
        curl 'https://auth.tarnwave.example/api/login' -H 'content-type: application/json' --data-raw '{"email":"ada@example.com","password":"%s","client_secret":"%s"}'
        curl -u 'ada:%s' -H 'Authorization: Basic %s' 'https://auth.tarnwave.example/api/token' --data 'grant_type=refresh_token&refresh_token=%s'
                "postData": {"text": "{\\"email\\":\\"ada@example.com\\",\\"password\\":\\"%s\\"}"}
        """) % (pct(PASSWORDS[1]), NOT_GUID, PASSWORDS[2].replace('"', '\\"'), PASSWORDS[3], PASSWORDS[0],
                PASSWORDS[5], PASSWORDS[4], PASSWORDS[0]),
}

if __name__ == "__main__":
    for name, text in sorted(FILES.items()):
        with open(os.path.join(HERE, name), "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
        print("wrote tools/testdata/%s" % name)
