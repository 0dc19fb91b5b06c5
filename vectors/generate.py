#!/usr/bin/env python3
"""Writes vectors/kdauth-vectors.json: inputs and the exact outputs of the
NATIVE library for every export a binding offers, so that every client (the
Python and Java bindings, the npm package over the WebAssembly module, and any
later port) can check itself against the same answers. The format is described
in vectors/README.md.

    LD_LIBRARY_PATH=build/ci python3 vectors/generate.py          # rewrite the file
    LD_LIBRARY_PATH=build/ci python3 vectors/generate.py --check  # fail on a difference

Rewriting the file first brings the copies derived from contract/kdauth.json up
to date (contract/generate.py: contract/kdauth_contract.h, the code tables, the
guest policy's copies, and an error text that changed wherever it is quoted),
so that a change of the contract and the library is one command away from a
tree whose tests pass.

The library is loaded through clients/python/kdauth.py (by name, or the file
KDAUTH_LIBRARY names) and called through raw ctypes, so that results and the
last-error text are seen exactly as the C interface gives them. The output is
deterministic: the same library gives the same bytes.
"""
import argparse
import base64
import ctypes
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
DEFAULT_FILE = os.path.join(HERE, "kdauth-vectors.json")
sys.path.insert(0, os.path.join(ROOT, "clients", "python"))

import kdauth  # noqa: E402  (the binding's loader and export signatures)

FORMAT_VERSION = 1
# Left in the last-error buffer before every call: a text that no export but
# kdauth_parse_jwt_claims_json writes, so a vector shows whether a call wrote,
# emptied or kept the buffer. Read from contract/kdauth.json: the first such text.
with open(os.path.join(ROOT, "contract", "kdauth.json"), encoding="utf-8") as _f:
    PRIMED_LAST_ERROR = next(e["text"] for e in json.load(_f)["errors"]
                             if e["exports"] == ["kdauth_parse_jwt_claims_json"])

INT64_MIN = -(2 ** 63)
INT64_MAX = 2 ** 63 - 1
SAFE = 2 ** 53 - 1

GUID = "11111111-2222-3333-4444-555555555555"
NOW = 1700000000
HEADER_SEG = "eyJhbGciOiJub25lIn0"  # {"alg":"none"}
SIG_SEG = "c2lnbmF0dXJl"

TEXT_EXPORTS = {
    "kdauth_parse_jwt_claims_json", "kdauth_extract_token", "kdauth_build_cookie_value",
    "kdauth_build_login_request_json", "kdauth_build_web_login_url",
    "kdauth_session_policy_json",
}
# argument kinds, in the C order: t text (const char *), i int64_t
ARG_KINDS = {
    "kdauth_version": "", "kdauth_abi_version": "", "kdauth_selftest": "",
    "kdauth_is_valid_guid": "t",
    "kdauth_parse_jwt_claims_json": "ti",
    "kdauth_extract_token": "t",
    "kdauth_build_cookie_value": "t",
    "kdauth_build_login_request_json": "ttt",
    "kdauth_build_web_login_url": "tt",
    "kdauth_session_policy_json": "titt",
}


def b(x):
    """Text as bytes: str is encoded as UTF-8, bytes and None stay."""
    return x.encode("utf-8") if isinstance(x, str) else x


def b64url(data):
    return base64.urlsafe_b64encode(b(data)).rstrip(b"=").decode("ascii")


def token_with_segment(segment):
    return f"{HEADER_SEG}.{segment}.{SIG_SEG}"


def token_for(payload):
    """A token whose payload segment decodes to exactly `payload`."""
    return token_with_segment(b64url(payload))


def user_token(sub, email, admin=False):
    payload = {"sub": sub, "email": email, "exp": 1700003600}
    if admin:
        payload["permissions"] = ["reader", "admin"]
    return token_for(json.dumps(payload, ensure_ascii=False, separators=(",", ":")))


#==============================================================================
# Calling the library
#==============================================================================

class Library:
    def __init__(self):
        self.lib = kdauth.library()

    def last_error(self):
        return self.lib.kdauth_last_error()  # bytes

    def prime(self):
        self.lib.kdauth_parse_jwt_claims_json(None, 0)
        assert self.last_error() == PRIMED_LAST_ERROR.encode()

    def take(self, address):
        if not address:
            return None
        try:
            return ctypes.string_at(address)
        finally:
            self.lib.kdauth_free(address)

    def call(self, fn, args):
        """Primes the buffer, calls `fn` and returns (result, last error)."""
        self.prime()
        raw = getattr(self.lib, fn)(*[b(a) for a in args])
        if fn in TEXT_EXPORTS:
            result = self.take(raw)
        elif fn == "kdauth_version":
            result = raw.decode("ascii")
        else:
            result = raw
        return result, self.last_error()

    def defaults(self):
        """The built-in base URLs, read back from a signed-in policy with no bases."""
        policy, _ = self.call("kdauth_session_policy_json", [user_token(GUID, "u@x"), NOW, None, None])
        doc = json.loads(policy)
        return {"distBaseUrl": doc["userFeedBaseURL"].rsplit("/music/", 1)[0],
                "hubBaseUrl": doc["playlistsApiURL"].rsplit("/playlists/", 1)[0]}


def encode_text(value):
    """A text for the file: a JSON string when it is valid UTF-8, otherwise
    {"hex": "..."} with its bytes; None stays null."""
    if value is None:
        return None
    raw = b(value)
    assert b"\0" not in raw, "a C string holds no NUL byte"
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        return {"hex": raw.hex()}


def encode_int64(n):
    """An int64_t for the file: a JSON number when any reader keeps it exact
    (|n| <= 2^53 - 1), otherwise {"int64": "<decimal>"}."""
    assert INT64_MIN <= n <= INT64_MAX
    return n if -SAFE <= n <= SAFE else {"int64": str(n)}


#==============================================================================
# The inputs: the unit tables of tests/*.cpp, and a few more
#==============================================================================

class Vectors:
    def __init__(self, lib):
        self.lib = lib
        self.items = []
        self.ids = set()

    def add(self, vid, fn, *args):
        assert vid not in self.ids, vid
        assert len(args) == len(ARG_KINDS[fn]), vid
        self.ids.add(vid)
        result, last_error = self.lib.call(fn, list(args))
        enc_args = [encode_text(a) if k == "t" else encode_int64(a) for a, k in zip(args, ARG_KINDS[fn])]
        v = {"id": vid, "fn": fn, "args": enc_args,
             "result": encode_text(result) if fn in TEXT_EXPORTS or fn == "kdauth_version" else result,
             "lastError": last_error.decode("utf-8")}
        if fn == "kdauth_session_policy_json" and any(not a for a in args[2:]):
            v["usesDefaultBases"] = True
        self.items.append(v)


def frame(v):
    v.add("frame/version", "kdauth_version")
    v.add("frame/abi-version", "kdauth_abi_version")
    v.add("frame/selftest", "kdauth_selftest")


def case_rows(name, *keys, table="rows"):
    """The rows of tests/cases/<name>.json (shared with the unit tests): for
    each row its name and the members `keys`: a text as str, bytes for
    {"hex"} or None, with the file's {TOKEN} names replaced; a boolean as it is."""
    with open(os.path.join(ROOT, "tests", "cases", name + ".json"), encoding="utf-8") as f:
        file = json.load(f)

    def text(value):
        if value is None or isinstance(value, bool):
            return value
        raw = bytes.fromhex(value["hex"]) if isinstance(value, dict) else value.encode()
        for token, replacement in file["tokens"].items():
            raw = raw.replace(b"{" + token.encode() + b"}", replacement.encode())
        try:
            return raw.decode("utf-8")
        except UnicodeDecodeError:
            return raw

    return [(row["name"], *(text(row[k]) for k in keys)) for row in file[table]]


def guid(v):
    for name, text, valid in case_rows("guid", "input", "valid"):
        v.add(f"guid/{name}", "kdauth_is_valid_guid", text)
        assert v.items[-1]["result"] == (0 if valid else -1), name
    # every byte value in a digit position; a few in a dash position
    for c in range(1, 256):
        v.add(f"guid/digit-byte-{c:02x}", "kdauth_is_valid_guid", bytes([c]) + GUID[1:].encode())
    for c in b"-_+. 0aZ\x7f\x80\xad\xff":
        v.add(f"guid/dash-byte-{c:02x}", "kdauth_is_valid_guid", GUID[:8].encode() + bytes([c]) + GUID[9:].encode())


def token_shape(v):
    for name, text, shaped in case_rows("token_shape", "input", "shaped"):
        v.add(f"shape/cookie/{name}", "kdauth_build_cookie_value", text)
        assert (v.items[-1]["result"] is not None) == shaped, name
        v.add(f"shape/claims/{name}", "kdauth_parse_jwt_claims_json", text, 0)
    for c in range(1, 256):
        if c != ord("."):
            v.add(f"shape/alphabet-byte-{c:02x}", "kdauth_build_cookie_value", b"a." + bytes([c]) + b".c")


def base_url(v):
    for name, base, accepted in case_rows("base_url", "input", "accepted"):
        v.add(f"base/web-login-url/{name}", "kdauth_build_web_login_url", base, "x")
        assert (v.items[-1]["result"] is not None) == accepted, name
        v.add(f"base/login-request/{name}", "kdauth_build_login_request_json", base, None, None)
    for c in [0x01, 0x09, 0x0a, 0x1f, 0x20, 0x21, 0x2f, 0x7e, 0x7f, 0x80, 0xc3, 0xff]:
        v.add(f"base/byte-{c:02x}", "kdauth_build_web_login_url", b"https://h" + bytes([c]), None)


def payload_decoding(v):
    rows = [
        ("no-remainder", "eyJpc3MiOiJhYiJ9"), ("one-trailing-equals", "eyJpc3MiOiJhYiJ9="),
        ("many-trailing-equals", "eyJpc3MiOiJhYiJ9======="), ("equals-in-the-middle", "eyJpc3Mi=OiJhYiJ9"),
        ("equals-then-letter", "eyJpc3MiOiJhYiJ9=A"), ("only-equals", "===="), ("single-equals", "="),
        ("remainder-three", "e30"), ("remainder-three-padded", "e30="),
        ("remainder-three-leftover-bits-set", "e33"), ("remainder-two-leftover-bits-set", "e30gIB"),
        ("remainder-one-is-dropped", "e30gA"), ("remainder-one-any-character", "e30g_"),
        ("one-character", "e"), ("one-character-padded", "e=="), ("dash-is-62", "eyJpc3MiOiJ-fn4ifQ"),
        ("underscore-is-63", "eyJpc3MiOiI_In0"),
    ]
    for name, seg in rows:
        v.add(f"decode/{name}", "kdauth_parse_jwt_claims_json", token_with_segment(seg), 0)
    # a printable "iss" whose encoding uses all 64 symbols
    iss, x = [], 12345
    for _ in range(600):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        c = chr(0x20 + (x >> 16) % 95)
        iss.append("q" if c in '"\\' else c)
    seg = b64url('{"iss":"' + "".join(iss) + '"}')
    assert len(set(seg)) == 64
    v.add("decode/every-symbol", "kdauth_parse_jwt_claims_json", token_with_segment(seg), 0)
    for name, payload in [("nul-after-object", b"{}\0"), ("nul-then-garbage", b"{}\0garbage"),
                          ("nul-after-member", b'{"iss":"a"}\0'), ("raw-nul-in-string", b'{"iss":"a\0b"}')]:
        v.add(f"decode/{name}", "kdauth_parse_jwt_claims_json", token_for(payload), 0)
    seg = "eyJpc3MiOiJhYiJ9"
    for name, t in [("padded-header-and-signature", "=." + seg + ".===="),
                    ("equals-in-header", "a=b." + seg + ".-_-"), ("one-letter-outer-segments", "A." + seg + ".Z")]:
        v.add(f"decode/segments/{name}", "kdauth_parse_jwt_claims_json", t, 0)


def claims(v):
    def add(name, payload, now=NOW):
        v.add(f"claims/{name}", "kdauth_parse_jwt_claims_json", token_for(payload), now)

    add("empty-object", "{}")
    add("guid-subject-admin-unexpired",
        '{"sub":"' + GUID + '","exp":1700000001,"permissions":["reader","admin",7]}')
    add("every-member-others-ignored",
        ' {\n "permissions" : [ "admin" ] , "nbf": 5, "iat":1699990000,"aud":{"x":[1,2,{}]}, '
        '"exp": 1700003600 ,"iss":"https://issuer.example/","email":"caf\u00e9@example.org",'
        '"sub":"0F8FAD5B-D9CB-469F-A165-70867728950E","flag":true,"none":null} \t\r\n')
    add("escapes-as-the-minified-writer",
        '{"iss":"q\\"b\\\\s/n\\nt\\tb\\bf\\fr\\ru\\u001fv\\u0001w\\u007f\\u00e9\\ud83d\\ude00"}')
    add("long-values", '{"sub":"' + "s" * 3000 + '","permissions":['
        + ",".join(f'"p{i}"' for i in range(300)) + "]}")
    add("python-client-document",
        json.dumps({"permissions": ["library", 3, "admin", ["admin"]], "exp": NOW + 1, "sub": GUID,
                    "email": "zo\u00eb@ex\u00e4mple.com", "iss": "https://auth.example",
                    "iat": 1700000000.9}, ensure_ascii=False))
    times = [
        ("exp-equals-now-is-expired", '{"exp":1700000000}', NOW),
        ("exp-one-second-later-is-not", '{"exp":1700000001}', NOW),
        ("exp-one-second-earlier", '{"exp":1699999999}', NOW), ("now-zero-never-expires", '{"exp":5}', 0),
        ("now-negative-never-expires", '{"exp":5}', -1), ("now-lowest-never-expires", '{"exp":1}', INT64_MIN),
        ("now-highest", '{"exp":1}', INT64_MAX), ("now-2-to-53", '{"exp":9007199254740993}', 2 ** 53),
        ("exp-missing", '{"iat":1}', NOW), ("exp-zero", '{"exp":0}', NOW), ("exp-negative", '{"exp":-5}', NOW),
        ("exp-digit-string", '{"exp":"1600000000","iat":"1"}', NOW), ("exp-true", '{"exp":true,"iat":true}', NOW),
        ("exp-null", '{"exp":null,"iat":null}', NOW), ("exp-array-and-object", '{"exp":[1],"iat":{"a":1}}', NOW),
        ("fraction-truncated", '{"exp":1700000000.9}', NOW),
        ("negative-fraction-toward-zero", '{"exp":-1.5,"iat":-1.5}', NOW),
        ("fraction-below-one", '{"exp":0.9}', NOW), ("negative-zero", '{"exp":-0,"iat":-0.0}', NOW),
        ("exponent", '{"exp":1.7e9,"iat":17E8}', NOW),
        ("integer-above-2-to-53-loses-low-digits", '{"exp":9007199254740993}', NOW),
        ("largest-double-below-2-to-63", '{"exp":9223372036854774784}', INT64_MAX),
        ("integer-rounding-below-2-to-63", '{"exp":9223372036854775295}', NOW),
        ("int64-max-rounds-to-2-to-63", '{"exp":9223372036854775807,"iat":9223372036854775807}', INT64_MAX),
        ("double-of-2-to-63", '{"exp":9.223372036854775808e18}', INT64_MAX),
        ("one-e19", '{"exp":1e19,"iat":1e19}', INT64_MAX), ("twenty-digits", '{"exp":12345678901234567890}', NOW),
        ("uint64-max", '{"exp":18446744073709551615}', NOW), ("beyond-uint64", '{"exp":100000000000000000000}', NOW),
        ("int64-min", '{"exp":-9223372036854775808}', NOW), ("below-int64-min", '{"exp":-1e19,"iat":-3e300}', NOW),
        ("huge-double", '{"exp":1.5e308}', NOW), ("iat-does-not-expire", '{"iat":1800000000}', NOW),
    ]
    for name, payload, now in times:
        add(f"times/{name}", payload, now)
    reads = [
        ("first-of-two-subs-not-guid", '{"sub":"x","sub":"' + GUID + '"}'),
        ("first-of-two-subs-guid", '{"sub":"' + GUID + '","sub":"x"}'),
        ("first-email-wins-over-later-of-other-type", '{"email":"a@b","email":5}'),
        ("first-of-other-type-wins-over-later-string", '{"email":5,"email":"a@b"}'),
        ("key-case-matters", '{"Sub":"' + GUID + '","EMAIL":"a"}'),
        ("key-with-space-not-read", '{"sub ":"' + GUID + '"}'),
        ("key-matched-after-unescaping", '{"s\\u0075b":"' + GUID + '"}'),
        ("guid-then-nul-then-more", '{"sub":"' + GUID + '\\u0000tail"}'),
        ("email-cut-at-nul", '{"email":"a@b\\u0000c","iss":"\\u0000x"}'), ("numeric-sub", '{"sub":123}'),
        ("sub-in-braces", '{"sub":"{' + GUID + '}"}'), ("sub-without-dashes", '{"sub":"' + GUID.replace("-", "") + '"}'),
        ("upper-case-guid", '{"sub":"ABCDEF01-2345-6789-ABCD-EF0123456789"}'),
        ("object-and-array-values-give-empty", '{"sub":{},"email":[],"iss":false}'),
        ("first-exp-and-first-permissions-decide",
         '{"exp":1,"exp":9999999999,"permissions":["a"],"permissions":["admin"]}'),
    ]
    for name, payload in reads:
        add(f"reading/{name}", payload)
    perms = [
        ("exactly-admin", '["admin"]'), ("capital-admin", '["Admin"]'), ("admin-with-trailing-space", '["admin "]'),
        ("prefix-and-longer-words", '["adm","ADMIN","administrator"]'), ("plain-string-admin", '"admin"'),
        ("nested-array-not-searched", '[["admin"]]'), ("object-not-searched", '{"0":"admin"}'),
        ("non-strings-vanish-order-and-duplicates-kept", '[1,"b",true,null,"a",{},[],2.5,"b"]'),
        ("admin-among-others-twice", '["x","admin","admin","y"]'), ("empty", "[]"),
        ("admin-cut-at-nul", '["admin\\u0000x"]'), ("escaped-values", '["a\\"b","caf\\u00e9","t\\tab"]'),
    ]
    for name, value in perms:
        add(f"permissions/{name}", '{"permissions":' + value + "}")
    not_object = [
        ("array", "[]"), ("number", "42"), ("string", '"{}"'), ("true", "true"), ("false", "false"),
        ("null", "null"), ("white-space-only", " \n"), ("byte-order-mark", b"\xef\xbb\xbf{}"),
        ("line-comment", "{}//c"), ("block-comment", "{/*c*/}"), ("trailing-comma", '{"sub":"a",}'),
        ("nan", '{"exp":NaN}'), ("infinity", '{"exp":Infinity}'), ("number-beyond-double", '{"exp":1e400}'),
        ("negative-number-beyond-double", '{"iat":-1e400}'), ("single-quotes", "{'sub':'a'}"),
        ("unquoted-key", '{sub:"a"}'), ("invalid-utf8", b'{"sub":"\xff"}'), ("overlong-utf8", b'{"sub":"\xc0\xaf"}'),
        ("unpaired-surrogate", '{"sub":"\\ud800"}'), ("raw-control-in-string", '{"sub":"a\tb"}'),
        ("trailing-text", "{}x"), ("two-objects", "{}{}"), ("unterminated", '{"sub":"a"'),
        ("hex-number", '{"exp":0x10}'), ("leading-plus", '{"exp":+1}'),
    ]
    for name, payload in not_object:
        add(f"not-object/{name}", payload)
    for name, t in [("null", None), ("empty", ""), ("two-segments", "a.b"), ("only-equals-payload", "a.====.c"),
                    ("equals-before-last", "a.e3=0.c"), ("plus-fails-shape-first", "a.e30+.c"),
                    ("one-character-payload", "a.e.c"), ("array-payload", "a.WzFd.c")]:
        v.add(f"claims/failures/{name}", "kdauth_parse_jwt_claims_json", t, NOW)


def session_policy(v):
    P = "kdauth_session_policy_json"
    dist, hub = "https://dist.example", "https://hub.example"
    guests = [
        ("empty-token", ""), ("null-token", None), ("malformed-token", "not a token"),
        ("undecodable-payload", "a.====.c"), ("payload-not-object", token_for("[1]")),
        ("no-subject", token_for('{"email":"a@b.c","exp":1700003600}')),
        ("non-guid-subject-with-admin", token_for('{"sub":"alice","exp":1700003600,"permissions":["admin"]}')),
        ("guid-in-braces", token_for('{"sub":"{' + GUID + '}"}')),
        ("expired-at-the-second", token_for('{"sub":"' + GUID + '","exp":1700000000}')),
        ("expired-long-ago", token_for('{"sub":"' + GUID + '","exp":1,"permissions":["admin"]}')),
        ("second-sub-not-considered", token_for('{"sub":"bob","sub":"' + GUID + '"}')),
    ]
    base_pairs = [("null-bases", None, None), ("empty-bases", "", ""),
                  ("odd-bases", "https://dist.example/", "abc"), ("bases-not-utf8", "/", b"https://h\xff")]
    for name, jwt in guests:
        for bname, d, h in base_pairs:
            v.add(f"policy/guest/{name}/{bname}", P, jwt, NOW, d, h)
    v.add("policy/signed-in/administrator", P, user_token(GUID, "user@example.org", True), NOW, dist, hub + "/")
    signed = [
        ("not-admin", '{"sub":"' + GUID + '","email":"u@x","exp":1700000001}', NOW),
        ("no-email-gives-empty-string", '{"sub":"' + GUID + '"}', NOW),
        ("email-of-other-type-gives-empty-string", '{"sub":"' + GUID + '","email":["a@b"]}', NOW),
        ("upper-case-guid-kept", '{"sub":"ABCDEF01-2345-6789-ABCD-EF0123456789"}', NOW),
        ("now-zero-never-expires", '{"sub":"' + GUID + '","exp":1}', 0),
        ("now-negative-never-expires", '{"sub":"' + GUID + '","exp":1}', -5),
        ("negative-exp-never-expires", '{"sub":"' + GUID + '","exp":-1.5}', NOW),
        ("exp-one-e19-never-expires", '{"sub":"' + GUID + '","exp":1e19}', INT64_MAX),
        ("exp-int64-max-never-expires", '{"sub":"' + GUID + '","exp":9223372036854775807}', INT64_MAX),
        ("admin-with-escaped-email",
         '{"sub":"' + GUID + '","email":"a\\"b\\\\c/\\u00e9@x","permissions":["admin"]}', NOW),
        ("email-cut-at-nul", '{"sub":"' + GUID + '","email":"a@b\\u0000zzz"}', NOW),
        ("email-with-line-feed-and-u001f", '{"sub":"' + GUID + '","email":"a\\nb\\u001f@x"}', NOW),
    ]
    for name, payload, now in signed:
        v.add(f"policy/signed-in/{name}", P, token_for(payload), now, dist, hub)
    defaults = v.lib.defaults()
    for name, d, h, d_used, h_used in case_rows("policy_bases", "dist", "hub", "distUsed", "hubUsed"):
        v.add(f"policy/bases/{name}", P, user_token(GUID, "u@x"), NOW, d, h)
        doc = json.loads(v.items[-1]["result"])
        assert doc["userFeedBaseURL"].startswith(defaults["distBaseUrl"] if d_used is None else d_used), name
        assert doc["playlistsApiURL"].startswith(defaults["hubBaseUrl"] if h_used is None else h_used), name
    # URLs longer than the 511-byte local buffer are built whole
    for hl, dl in [(485, 468), (486, 469), (600, 511), (1500, 1200)]:
        v.add(f"policy/bases/long-hub-{hl}-dist-{dl}", P, user_token(GUID, ""), NOW,
              "https://" + "d" * (dl - 8) + "//", "https://" + "h" * (hl - 8) + "/")
    tok = user_token(GUID, "u@x")
    v.add("policy/bases/dist-not-utf8", P, tok, NOW, b"https://d\xff", None)
    v.add("policy/bases/hub-cut-character", P, tok, NOW, None, b"https://h\xc3")
    e2, e3, e4 = "\u00e9", "\u20ac", "\U0001F600"
    a = lambda n: "a" * n  # noqa: E731
    emails = [
        ("ascii-159-whole", a(159)), ("ascii-160-cut", a(160)), ("ascii-300-cut", a(300)),
        ("two-byte-ending-at-159", a(157) + e2), ("two-byte-across-the-cut", a(158) + e2),
        ("two-byte-after-the-cut", a(159) + e2), ("two-byte-then-more", a(157) + e2 + "zz"),
        ("three-byte-ending-at-159", a(156) + e3), ("three-byte-last-byte-cut", a(157) + e3),
        ("three-byte-two-bytes-cut", a(158) + e3 + "z"), ("four-byte-ending-at-159", a(155) + e4),
        ("four-byte-last-byte-cut", a(156) + e4), ("four-byte-three-bytes-cut", a(158) + e4),
        ("all-two-byte", e2 * 100), ("all-three-byte", e3 * 60), ("all-four-byte", e4 * 50),
    ]
    for name, email in emails:
        v.add(f"policy/email/{name}", P, user_token(GUID, email), NOW, dist, hub)
    v.add("policy/user-id/long-subject-is-no-guid", P, user_token(GUID + "0" * 40, "u@x"), NOW, dist, hub)


TOK = "eyJhbGciOiJub25lIn0.eyJzdWIiOiJ4In0.c2ln"
TOK2 = "aaa.bbb=.ccc"


def extraction(v):
    X = "kdauth_extract_token"
    for name, text, token in case_rows("extract_token", "input", "token"):
        v.add(f"extract/{name}", X, text)
        # the table's answer is written independently of the library
        assert v.items[-1]["result"] == token, (name, v.items[-1]["result"], token)
    v.add("extract/long-value-copied-whole", X, "a=1; qd_token=" + "h" * 1000 + "." + "p" * 2000 + ".s; b=2")
    for i, t in enumerate([TOK, TOK2, "=.=.=", "A-_=.b.C", token_for('{"sub":"x"}')]):
        v.add(f"cookie/round-trip-{i}", "kdauth_build_cookie_value", t)
        v.add(f"extract/round-trip-{i}", X, f"theme=dark; qd_token={t}; lang=en")


def cookie(v):
    C = "kdauth_build_cookie_value"
    v.add("cookie/prefixes-the-token-unchanged", C, TOK)
    for name, t in [("null", None), ("empty", ""), ("four-segments", "a.b.c.d"),
                    ("trailing-line-feed", "a.b.c\n"), ("trailing-space", TOK + " ")]:
        v.add(f"cookie/rejects/{name}", C, t)


def web_login_url(v):
    W = "kdauth_build_web_login_url"
    base = "https://auth.example"
    v.add("web-login-url/without-redirect-null", W, base, None)
    v.add("web-login-url/without-redirect-empty", W, base, "")
    redirects = case_rows("web_login_url", "redirect", table="redirects")
    for name, r in redirects:
        v.add(f"web-login-url/redirect/{name}", W, base, r)
    for n in [1, 2, 3, 15, 16, 17, 255, 256]:
        v.add(f"web-login-url/worst-case-{n}", W, "https://auth.example/", b"\xff" * n)
    for name, bs, prefix in case_rows("web_login_url", "base", "prefix", table="bases"):
        v.add(f"web-login-url/base/{name}/no-redirect", W, bs, None)
        assert v.items[-1]["result"] == encode_text(b(prefix) + b"/login"), name
        v.add(f"web-login-url/base/{name}/redirect", W, bs, "/x")
    v.add("web-login-url/base/long-base-built-whole", W, "https://" + "b" * 1000 + "//", "~")
    for name, r in [("null", None), ("empty", ""), ("path", "/home")]:
        v.add(f"web-login-url/rejected-base/{name}-redirect", W, "http://a", r)


def login_request(v):
    L = "kdauth_build_login_request_json"
    v.add("login-request/exact-document", L, "https://auth.example", "user@example.org", "s3cret")
    v.add("login-request/quote-in-password", L, "https://a.example", "a@b", 'x"y')
    for name, bs, e, p, message in case_rows("login_request", "base", "email", "password", "message",
                                             table="checks"):
        v.add(f"login-request/checks/{name}", L, bs, e, p)
        assert v.items[-1]["lastError"] == (message or ""), name
    urls = [(name, bs) for name, bs, _ in case_rows("login_request", "base", "url", table="urls")]
    urls.append(("long-base-built-whole", "https://" + "x" * 2000 + "/"))
    for name, bs in urls:
        v.add(f"login-request/url/{name}", L, bs, "a@b", "p")
    controls = "".join(chr(c) for c in range(1, 0x20))
    bodies = [
        ("plain", "user@example.org", "hunter2"), ("quotes", '"quoted"@example.org', 'pa"ss'),
        ("backslashes", "back\\slash@x", "\\\\server\\share\\"), ("control-bytes", "ctl@x" + controls, controls + "\x7f"),
        ("non-ascii", "caf\u00e9@ex\u00e4mple.org", "\u20ac\U0001F600 \u2028"), ("slashes-and-script", "a/b@c/d", "</script>"),
        ("spaces", "  a@b  ", " "), ("json-looking", '{"email":"x@y"}', '{"password":"z"}'),
    ]
    for name, e, p in bodies:
        v.add(f"login-request/body/{name}", L, "https://auth.example", e, p)
    utf8 = [
        ("email-stray-byte", "https://auth.example", b"a@b\xff", "p"),
        ("email-cut-character", "https://auth.example", b"caf\xc3@x", "p"),
        ("password-overlong-form", "https://auth.example", "a@b", b"p\xc0\xaf"),
        ("password-surrogate", "https://auth.example", "a@b", b"\xed\xa0\x80"),
        ("both", "https://auth.example", b"a@b\x80", b"\xfe"),
        ("base-passes-its-check", b"https://auth\x80.example", "a@b", "p"),
    ]
    for name, bs, e, p in utf8:
        v.add(f"login-request/not-utf8/{name}", L, bs, e, p)


def build(lib):
    v = Vectors(lib)
    for part in (frame, guid, token_shape, base_url, payload_decoding, claims, session_policy,
                 extraction, cookie, web_login_url, login_request):
        part(v)
    version, _ = lib.call("kdauth_version", [])
    abi, _ = lib.call("kdauth_abi_version", [])
    return {
        "format": "kdauth-vectors",
        "formatVersion": FORMAT_VERSION,
        "description": "Inputs and exact outputs of the native library; see vectors/README.md",
        "library": {"version": version, "abiVersion": abi},
        "defaultBases": lib.defaults(),
        "primedLastError": PRIMED_LAST_ERROR,
        "count": len(v.items),
        "vectors": v.items,
    }


def dumps(doc):
    """The file's text: the header members, then one vector per line."""
    dump = lambda x: json.dumps(x, ensure_ascii=False, separators=(",", ":"))  # noqa: E731
    head = ",\n".join(f"  {dump(k)}:{dump(val)}" for k, val in doc.items() if k != "vectors")
    body = ",\n".join("    " + dump(item) for item in doc["vectors"])
    return "{\n" + head + ',\n  "vectors":[\n' + body + "\n  ]\n}\n"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--check", action="store_true",
                    help="compare with the file instead of writing it; exit 1 on any difference")
    ap.add_argument("--file", default=DEFAULT_FILE, help="the vector file (default: %(default)s)")
    args = ap.parse_args()
    if not args.check:
        derived = subprocess.run([sys.executable, os.path.join(ROOT, "contract", "generate.py")])
        if derived.returncode != 0:
            return derived.returncode
    doc = build(Library())
    text = dumps(doc)
    if not args.check:
        with open(args.file, "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
        print(f"wrote {doc['count']} vectors to {args.file}")
        return 0
    with open(args.file, encoding="utf-8", newline="") as f:
        old = f.read()
    if old == text:
        print(f"{args.file}: up to date ({doc['count']} vectors)")
        return 0
    new_lines, old_lines = text.split("\n"), old.split("\n")
    shown = 0
    for i in range(max(len(new_lines), len(old_lines))):
        a = old_lines[i] if i < len(old_lines) else "<end of file>"
        b_ = new_lines[i] if i < len(new_lines) else "<end of file>"
        if a != b_:
            print(f"line {i + 1}:\n  file:    {a[:300]}\n  library: {b_[:300]}")
            shown += 1
            if shown == 10:
                break
    print(f"{args.file} differs from what the library gives: regenerate it with "
          "vectors/generate.py and review the change", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
