"""Tests of the ctypes binding against the built library: every export, text
crossing the boundary in both directions, refusals mapped to KdauthError, and
documents read back with Python's own JSON reader. The documents themselves
are checked byte for byte by the vector file (test_vectors).

    LD_LIBRARY_PATH=<build dir> python3 -m unittest -v test_kdauth
"""
import base64
import json
import threading
import unittest
import urllib.parse

import kdauth

GUID = "3f2b8c1e-6a4d-4e2f-9b7a-0c5d8e1f2a3b"
NOW = 1_700_000_000


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode("ascii")


HEADER = b64url(b'{"alg":"none"}')


def token(payload):
    """A token in token shape whose payload segment encodes `payload` (a dict
    is written as JSON, bytes are taken as they are)."""
    if isinstance(payload, dict):
        payload = json.dumps(payload, ensure_ascii=False).encode("utf-8")
    return f"{HEADER}.{b64url(payload)}.c2ln"


def loads_ordered(text):
    """Parses a document keeping its member order."""
    return json.loads(text, object_pairs_hook=lambda pairs: [list(p) for p in pairs])


class Frame(unittest.TestCase):
    def test_version_abi_and_selftest(self):
        # the version itself is checked against the vector file (test_vectors)
        self.assertRegex(kdauth.version(), r"^[0-9]+\.[0-9]+\.[0-9]+$")
        self.assertEqual(kdauth.abi_version(), 1)
        self.assertEqual(kdauth.selftest(), 0)
        self.assertEqual(kdauth.last_error(), "")

    def test_guid_check(self):
        for text, expected in [(GUID, True), (GUID.upper(), True), ("{" + GUID + "}", False),
                               (GUID.replace("-", ""), False), ("", False), (None, False)]:
            with self.subTest(text=text):
                self.assertIs(kdauth.is_valid_guid(text), expected)

    def test_argument_types(self):
        with self.assertRaises(TypeError):
            kdauth.build_cookie_value(42)


class Claims(unittest.TestCase):
    def test_document_read_back(self):
        jwt = token({"permissions": ["library", 3, "admin", ["admin"]], "exp": NOW + 1,
                     "sub": GUID, "email": "zoë@exämple.com", "iss": "https://auth.example",
                     "iat": 1700000000.9})
        claims = json.loads(kdauth.parse_jwt_claims_json(jwt, NOW))
        # non-ASCII text and numbers read back as Python values
        self.assertEqual((claims["email"], claims["iat"], claims["permissions"]),
                         ("zoë@exämple.com", NOW, ["library", "admin"]))
        self.assertEqual(kdauth.last_error(), "")

    def test_expired_from_the_second_of_exp(self):
        jwt = token({"sub": GUID, "exp": NOW})
        for now, expired in [(NOW - 1, False), (NOW, True), (0, False), (-5, False)]:
            with self.subTest(now=now):
                self.assertIs(json.loads(kdauth.parse_jwt_claims_json(jwt, now))["isExpired"], expired)

    def test_refusals_carry_the_library_message(self):
        for jwt, message in [(None, "malformed jwt"), ("a.b", "malformed jwt"),
                             ("a.==.c", "invalid jwt base64url payload"),
                             (token(b"[1,2]"), "jwt payload is not json object"),
                             (token(b'{"a":1,}'), "jwt payload is not json object")]:
            with self.subTest(jwt=jwt):
                with self.assertRaises(kdauth.KdauthError) as caught:
                    kdauth.parse_jwt_claims_json(jwt, NOW)
                self.assertEqual(caught.exception.message, message)


class SessionPolicy(unittest.TestCase):
    def test_signed_in_with_trimmed_bases(self):
        jwt = token({"sub": GUID, "email": "zoë@example.com", "exp": NOW + 60,
                     "permissions": ["admin"]})
        policy = json.loads(kdauth.session_policy_json(jwt, NOW, "https://dist.example/",
                                                       "https://hub.example///"))
        self.assertEqual((policy["mode"], policy["isAdmin"], policy["userId"], policy["email"]),
                         ("signed_in", True, GUID, "zoë@example.com"))
        self.assertEqual(policy["userFeedBaseURL"], f"https://dist.example/music/{GUID}")
        self.assertEqual(policy["worldApiURL"], "https://hub.example/world/api")

    def test_guest_for_every_token_without_a_valid_identity(self):
        expired = token({"sub": GUID, "exp": NOW})
        no_guid = token({"sub": "ada", "permissions": ["admin"]})
        texts = set()
        for jwt in [None, "", "not-a-token", expired, no_guid]:
            with self.subTest(jwt=jwt):
                text = kdauth.session_policy_json(jwt, NOW, "https://d.example", None)
                self.assertEqual(json.loads(text)["mode"], "guest")
                self.assertEqual(kdauth.last_error(), "")
                texts.add(text)
        self.assertEqual(len(texts), 1, "one fixed guest text")


class LoginTransport(unittest.TestCase):
    def test_login_request_round_trip(self):
        for password in ['p"w', "back\\slash", "tab\tnl\ncr\r\x01\x1f", "pässwörd ✓", "}{\"]["]:
            with self.subTest(password=password):
                doc = loads_ordered(kdauth.build_login_request_json(
                    "https://auth.example//", "zoë@example.com", password))
                self.assertEqual([k for k, _ in doc], ["method", "url", "contentType", "body"])
                doc = dict(doc)
                self.assertEqual(doc["method"], "POST")
                self.assertEqual(doc["url"], "https://auth.example/api/login")
                self.assertEqual(doc["contentType"], "application/json")
                self.assertEqual(loads_ordered(doc["body"]),
                                 [["email", "zoë@example.com"], ["password", password]])
                self.assertEqual(kdauth.last_error(), "")

    def test_login_request_refusals_in_order(self):
        for base, email, password, message in [
                ("ftp://auth.example", None, None, "invalid auth_base_url"),
                ("https://auth.example", None, None, "invalid email"),
                ("https://auth.example", "ab", "x", "invalid email"),
                ("https://auth.example", "a@b", "", "empty password"),
                # not valid UTF-8: no document rather than one with an empty body
                ("https://auth.example", "a@b", b"\xff\xfe", "")]:
            with self.subTest(message=message):
                with self.assertRaises(kdauth.KdauthError) as caught:
                    kdauth.build_login_request_json(base, email, password)
                self.assertEqual(caught.exception.message, message)

    def test_web_login_url_matches_an_independent_encoder(self):
        redirect = bytes(range(1, 256))
        url = kdauth.build_web_login_url("https://auth.example/", redirect)
        self.assertEqual(url, "https://auth.example/login?redirect="
                         + urllib.parse.quote_from_bytes(redirect, safe=""))
        self.assertEqual(kdauth.build_web_login_url("https://auth.example", None),
                         "https://auth.example/login")
        with self.assertRaises(kdauth.KdauthError) as caught:
            kdauth.build_web_login_url("auth.example", "x")
        self.assertEqual(caught.exception.message, "invalid auth_base_url")

    def test_cookie_value_and_extraction(self):
        jwt = token({"sub": GUID})
        cookie = kdauth.build_cookie_value(jwt)
        self.assertEqual(cookie, "qd_token=" + jwt)
        for text, expected in [(f"a=1; {cookie}; b=2", jwt),
                               (f"https://app.example/cb?x=1&token={jwt}#top", jwt),
                               (f"token={jwt}", jwt),
                               (f"a=1;{cookie.replace('.', '%2E')}", None),
                               ("a=1; b=2", None), (None, None)]:
            with self.subTest(text=text):
                self.assertEqual(kdauth.extract_token(text), expected)
        with self.assertRaises(kdauth.KdauthError) as caught:
            kdauth.build_cookie_value("a.b.c.d")
        self.assertEqual(caught.exception.message, "invalid jwt")


class NullResults(unittest.TestCase):
    def test_each_last_error_has_its_code(self):
        # A NULL result read with a given last error, through a stand-in for
        # the library: a text the library is not known to write keeps its
        # text under the code "unknown", never "out of memory".
        class NullLibrary:
            def __getattr__(self, name):
                return lambda *args: None
        cases = [  # (last error, refusals, document, arguments, code; None: MemoryError)
            ("invalid jwt", ("invalid jwt",), False, (), "invalid_jwt"),
            ("", (), True, (), "out_of_memory"),
            ("", (), True, (b"\xff",), "invalid_utf8"),
            ("a text no release writes", ("malformed jwt",), True, (), "unknown"),
            ("a text no release writes", ("invalid jwt",), False, (), "unknown"),
            ("malformed jwt", ("invalid jwt",), False, (), None),  # an earlier call's text
            ("", ("invalid jwt",), False, (), None),
        ]
        saved = (kdauth._lib, kdauth.last_error)
        try:
            kdauth._lib = NullLibrary()
            for message, refusals, document, args, code in cases:
                with self.subTest(message=message, document=document, args=args):
                    kdauth.last_error = lambda: message
                    if code is None:
                        with self.assertRaises(MemoryError):
                            kdauth._call("kdauth_x", *args, refusals=refusals, document=document)
                        continue
                    with self.assertRaises(kdauth.KdauthError) as caught:
                        kdauth._call("kdauth_x", *args, refusals=refusals, document=document)
                    self.assertEqual((caught.exception.code, caught.exception.message), (code, message))
        finally:
            kdauth._lib, kdauth.last_error = saved


class Threads(unittest.TestCase):
    def test_each_thread_reads_its_own_message(self):
        # ctypes drops the GIL around each call, so these calls really overlap;
        # a binding that read the last error anywhere but on the calling thread
        # would see the other thread's text.
        calls = [(lambda: kdauth.build_cookie_value(None), "invalid jwt"),
                 (lambda: kdauth.parse_jwt_claims_json("x", NOW), "malformed jwt"),
                 (lambda: kdauth.build_web_login_url(None), "invalid auth_base_url")]
        wrong = []
        start = threading.Barrier(len(calls))

        def run(call, message):
            start.wait()
            for _ in range(2000):
                try:
                    call()
                    wrong.append("no error")
                except kdauth.KdauthError as e:
                    if e.message != message:
                        wrong.append(e.message)
        threads = [threading.Thread(target=run, args=c) for c in calls]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(wrong, [])


if __name__ == "__main__":
    unittest.main()
