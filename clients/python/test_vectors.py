"""Every vector of vectors/kdauth-vectors.json through the ctypes binding:
the binding's functions give the recorded results and raise KdauthError with
the recorded texts, and the last-error text after each call is the recorded
one (the buffer primed as the file's header says).

    LD_LIBRARY_PATH=<build dir> python3 -m unittest -v test_vectors
"""
import json
import os
import unittest

import kdauth

HERE = os.path.dirname(os.path.abspath(__file__))
VECTORS = os.path.join(HERE, "..", "..", "vectors", "kdauth-vectors.json")


def arg(value):
    """An argument of the file as the binding takes it: a text as str, bytes
    for {"hex"} or None; an int64 as int, {"int64"} too."""
    if isinstance(value, dict):
        return bytes.fromhex(value["hex"]) if "hex" in value else int(value["int64"])
    return value


def library_bases(file):
    """The library's default bases, read from its answer to the file's probe
    vector (vectors/README.md): each URL is the base followed by the text that
    follows the file's base in the recorded answer."""
    probe = next(v for v in file["vectors"] if v["id"] == "policy/bases/null-selects-defaults")
    want, got = json.loads(probe["result"]), json.loads(kdauth.session_policy_json(*map(arg, probe["args"])))
    bases = {}
    for key, member in (("distBaseUrl", "userFeedBaseURL"), ("hubBaseUrl", "playlistsApiURL")):
        rest = want[member][len(file["defaultBases"][key]):]
        bases[key] = got[member][:-len(rest)] if got[member].endswith(rest) else got[member]
    return bases


CALLS = {
    "kdauth_version": kdauth.version,
    "kdauth_abi_version": kdauth.abi_version,
    "kdauth_selftest": kdauth.selftest,
    "kdauth_is_valid_guid": kdauth.is_valid_guid,
    "kdauth_parse_jwt_claims_json": kdauth.parse_jwt_claims_json,
    "kdauth_session_policy_json": kdauth.session_policy_json,
    "kdauth_extract_token": kdauth.extract_token,
    "kdauth_build_cookie_value": kdauth.build_cookie_value,
    "kdauth_build_login_request_json": kdauth.build_login_request_json,
    "kdauth_build_web_login_url": kdauth.build_web_login_url,
}


class Vectors(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(VECTORS, encoding="utf-8") as f:
            cls.file = json.load(f)

    def test_header(self):
        f = self.file
        self.assertEqual((f["format"], f["formatVersion"]), ("kdauth-vectors", 1))
        self.assertEqual(f["count"], len(f["vectors"]))
        self.assertEqual(f["library"], {"version": kdauth.version(), "abiVersion": kdauth.abi_version()})

    def test_every_vector(self):
        primed = self.file["primedLastError"]
        # a build with other default bases skips the vectors that depend on them
        # (KDAUTH_VECTORS_OTHER_BASES=1 takes the library's as other ones: the skip's own test)
        bases = library_bases(self.file)
        forced = os.environ.get("KDAUTH_VECTORS_OTHER_BASES") == "1"
        other_bases = forced or bases != self.file["defaultBases"]
        failures, skipped = [], 0
        for v in self.file["vectors"]:
            if other_bases and v.get("usesDefaultBases"):
                skipped += 1
                continue
            fn, result = v["fn"], v["result"]
            # leave the primed text in this thread's buffer
            kdauth.library().kdauth_parse_jwt_claims_json(None, 0)
            assert kdauth.last_error() == primed
            try:
                got = ("value", CALLS[fn](*map(arg, v["args"])))
            except kdauth.KdauthError as e:
                got = ("KdauthError", e.message)
            except UnicodeDecodeError:
                got = ("UnicodeDecodeError", None)
            last_error = kdauth.last_error()
            if fn == "kdauth_is_valid_guid":
                want = ("value", result == 0)
            elif result is None and fn != "kdauth_extract_token":
                want = ("KdauthError", v["lastError"])
            elif isinstance(result, dict):
                # bytes that are not UTF-8: the binding's str results cannot hold them
                want = ("UnicodeDecodeError", None)
            else:
                want = ("value", result)
            if got != want or last_error != v["lastError"]:
                failures.append(f"{v['id']}: want {want!r} and last error {v['lastError']!r}, "
                                f"got {got!r} and {last_error!r}")
        self.assertEqual(failures[:20], [])
        if other_bases:
            print(f"\nskipped {skipped} vectors that depend on the default bases: the library's are "
                  f"{bases}, the file's {self.file['defaultBases']}")


if __name__ == "__main__":
    unittest.main()
