#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/<target>/.

Each file is one fuzz input; arguments are separated by a NUL byte, in the
order the export takes them (a time is decimal text). Run it again after
changing a seed. The inputs that a fuzz campaign added (merged with
-merge=1, named by their SHA-1 as libFuzzer names them) stay where they are.
"""
import base64
import json
import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))
GUID = "0f8fad5b-d9cb-469f-a165-70867728950e"
NOW = "1700000000"


def b64(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=")


def token(payload, header=b'{"alg":"HS256","typ":"JWT"}', sig=b"c2lnbmF0dXJl"):
    if not isinstance(payload, bytes):
        payload = json.dumps(payload, separators=(",", ":"), ensure_ascii=False).encode()
    return b64(header) + b"." + b64(payload) + b"." + sig


def args(*parts):
    return b"\0".join(p.encode() if isinstance(p, str) else p for p in parts)


SIGNED_IN = token({"sub": GUID, "email": "ada@example.com", "iss": "https://auth.example",
                   "exp": 4102444800, "iat": 1699990000, "permissions": ["read", "admin", 7]})
SEEDS = {
    "claims": {
        "signed_in_admin": args(SIGNED_IN, NOW),
        "expired_now": args(token({"sub": GUID, "exp": 1700000000}), NOW),
        "out_of_range_times": args(
            token(b'{"exp":9223372036854775807,"iat":-1.5e3,"sub":"x"}'), NOW),
        "escaped_nul_and_duplicates": args(
            token(b'{"sub":"' + GUID.encode() + b'\\u0000x","sub":1,"email":"\xc3\xa9@x",'
                  b'"permissions":["admin\\u0000!",["admin"],"Admin"]}'), "-5"),
        "payload_array": args(token(b"[1,2,3]"), NOW),
        "equals_inside_payload": b"eyJhIjoxfQ.e=30.c2ln",
        "padded_payload": args(b"h." + b64(b'{"sub":"a"}') + b"==.s", "0"),
        "four_segments": b"a.b.c.d",
    },
    "session_policy": {
        "signed_in_bases": args(SIGNED_IN, NOW, "https://dist.example///", "https://hub.example/"),
        "default_bases": args(token({"sub": GUID.upper(), "email": ""}), "0", "", ""),
        "long_email_cut_in_character": args(
            token({"sub": GUID, "email": "a" * 158 + "\u00e9" + "b" * 20 + "@x"}), NOW, "abc", "/"),
        "base_not_utf8": args(token({"sub": GUID}), NOW, b"https://d\xff.example", "https://h"),
        "expired": args(token({"sub": GUID, "exp": 1}), NOW, "https://d", "https://h"),
        "admin_without_guid": args(token({"sub": "root", "permissions": ["admin"]}), NOW),
        "malformed": args("not-a-token", NOW, "https://d", "https://h"),
    },
    "extract_token": {
        "cookie_line": b"theme=dark; qd_token=" + SIGNED_IN + b"; lang=en",
        "callback_url": b"https://app.example/cb?state=1&token=" + SIGNED_IN + b"#top",
        "empty_qd_token_first": b"qd_token=; token=a.b.c",
        "token_after_space": b"lang=en token=" + SIGNED_IN,
        "token_after_hash": b"https://app.example/#token=a.b.c",
        "value_with_question_mark": b"token=a.b?.c\tqd_token=x.y.z\r\n",
        "percent_encoded_dot": b"?token=a%2Eb.c",
    },
    "cookie_value": {
        "token": SIGNED_IN,
        "padding_and_signs": b"a=.-_=.=",
        "key_inside_token": b"qd_token=a.b.c",
        "four_segments": b"a.b.c.d",
        "plus_sign": b"a+b.c.d",
    },
    "login_request": {
        "plain": args("https://auth.example/", "ada@example.com", "s3cret"),
        "quotes_and_controls": args("http://ab", "@@@", 'pa"ss\\word\n\x1f\x7f'),
        "slashes_only": args("https:///", "a@b", " "),
        "email_not_utf8": args("https://auth.example", b"ada@\xc3", "pw"),
        "base_not_utf8": args(b"https://auth.\xe2\x82.example", "a@b", "pw"),
        "empty_password": args("https://auth.example?#", "a@b", ""),
        "short_email": args("https://auth.example", "a@"),
        "bad_scheme": args("HTTPS://auth.example", "a@b", "pw"),
    },
    "web_login_url": {
        "path_and_query": args("https://auth.example/", "/home?tab=1 2"),
        "utf8_redirect": args("https://auth.example", "https://app.example/caf\u00e9~_-."),
        "no_redirect": args("http://ab//"),
        "empty_redirect": args("https:///", ""),
        "already_encoded": args("https://a", "%2F%25+&#"),
        "base_with_del": args("https://auth\x7f.example", "x"),
    },
    "guid": {
        "lower": GUID.encode(),
        "mixed_case": b"0F8fAD5b-D9cb-469F-a165-70867728950E",
        "braces": b"{" + GUID.encode() + b"}",
        "trailing_newline": GUID.encode() + b"\n",
        "letter_g": b"0f8fad5g-d9cb-469f-a165-70867728950e",
        "dash_moved": b"0f8fad5bd-9cb-469f-a165-70867728950e",
    },
}

for target, files in SEEDS.items():
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    for name in os.listdir(d):
        if not re.fullmatch(r"[0-9a-f]{40}", name):
            os.remove(os.path.join(d, name))
    for name, data in files.items():
        with open(os.path.join(d, name), "wb") as f:
            f.write(data)
