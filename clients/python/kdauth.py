"""ctypes binding of the session token library (libbrindel-tarnwave-auth-session.so).

Claims are decoded WITHOUT signature verification: use the session policy for
UI decisions only; the server stays the authority.

The library is loaded by name, so the dynamic loader searches for it as for any
application (LD_LIBRARY_PATH, the system library folders). KDAUTH_LIBRARY may
name the file explicitly instead.

Text arguments are str (sent as UTF-8), bytes (sent as they are) or None.
Results are str. Every string the library returns is copied and released with
kdauth_free before the function returns, so nothing here needs freeing.

Refusals raise KdauthError carrying the library's last-error text, read on the
same thread right after the call. A document that could not be built or
written (out of memory, or a text that is not valid UTF-8) raises KdauthError
with an empty message.

    import json, time, kdauth
    policy = json.loads(kdauth.session_policy_json(token, int(time.time())))
    if policy["isSignedIn"]: ...
"""

import ctypes
import os

__all__ = [
    "LIBRARY_NAME", "CODES", "KdauthError", "library", "version", "abi_version", "last_error",
    "is_valid_guid", "parse_jwt_claims_json", "extract_token", "build_cookie_value",
    "build_login_request_json", "build_web_login_url", "session_policy_json", "selftest",
]

LIBRARY_NAME = "libbrindel-tarnwave-auth-session.so"


# The library's fixed last-error texts and their stable codes.
CODES = {
    # contract:begin codes (generated from contract/kdauth.json by contract/generate.py)
    "malformed jwt": "malformed_jwt",
    "invalid jwt base64url payload": "invalid_payload",
    "jwt payload is not json object": "not_object",
    "invalid jwt": "invalid_jwt",
    "invalid auth_base_url": "invalid_base_url",
    "invalid email": "invalid_email",
    "empty password": "empty_password",
    # contract:end codes
}


def _texts(*codes):
    """The fixed texts of `codes`, from CODES (the one place that spells them)."""
    return tuple(text for text, code in CODES.items() if code in codes)


class KdauthError(ValueError):
    """A call returned NULL. `message` is the library's last-error text: one of
    its fixed messages, or "" when the document could not be built or written.
    `code` says why, stably: the code of a fixed message (CODES), "invalid_utf8"
    (an empty message and a text given as bytes that are not UTF-8),
    "out_of_memory" (an empty message otherwise), or "unknown" for a message
    that is none of the library's fixed texts (kept as `message`)."""

    def __init__(self, export, message, code=None):
        self.export = export
        self.message = message
        self.code = code or CODES.get(message) or ("out_of_memory" if message == "" else "unknown")
        detail = message or "document could not be built (out of memory or invalid UTF-8)"
        if self.code == "unknown":
            detail = f"unknown last-error text {message!r}"
        super().__init__(f"{export}: {detail}")


_c_text = ctypes.c_char_p
_c_owned = ctypes.c_void_p  # char * results: kept as an address so it can be freed

# export name -> (result type, argument types)
_SIGNATURES = {
    "kdauth_version": (ctypes.c_char_p, []),
    "kdauth_abi_version": (ctypes.c_int, []),
    "kdauth_last_error": (ctypes.c_char_p, []),
    "kdauth_free": (None, [ctypes.c_void_p]),
    "kdauth_is_valid_guid": (ctypes.c_int, [_c_text]),
    "kdauth_parse_jwt_claims_json": (_c_owned, [_c_text, ctypes.c_int64]),
    "kdauth_extract_token": (_c_owned, [_c_text]),
    "kdauth_build_cookie_value": (_c_owned, [_c_text]),
    "kdauth_build_login_request_json": (_c_owned, [_c_text, _c_text, _c_text]),
    "kdauth_build_web_login_url": (_c_owned, [_c_text, _c_text]),
    "kdauth_session_policy_json": (_c_owned, [_c_text, ctypes.c_int64, _c_text, _c_text]),
    "kdauth_selftest": (ctypes.c_int, []),
}

_lib = None


def library():
    """The loaded library (ctypes.CDLL), loaded on first use."""
    global _lib
    if _lib is None:
        lib = ctypes.CDLL(os.environ.get("KDAUTH_LIBRARY") or LIBRARY_NAME)
        for name, (restype, argtypes) in _SIGNATURES.items():
            fn = getattr(lib, name)
            fn.restype = restype
            fn.argtypes = argtypes
        _lib = lib
    return _lib


def _arg(text):
    if text is None or isinstance(text, bytes):
        return text
    if isinstance(text, str):
        return text.encode("utf-8")
    raise TypeError(f"expected str, bytes or None, not {type(text).__name__}")


def _take(address):
    """Copies a char * result into a str and releases it; NULL gives None."""
    if not address:
        return None
    try:
        return ctypes.string_at(address).decode("utf-8")
    finally:
        library().kdauth_free(address)


def _call(export, *args, refusals=(), document=True):
    """Calls an export that returns char *. A NULL result raises KdauthError
    when the last error is one of `refusals`, or empty for a JSON `document`
    (not built or not written); otherwise it was a failed allocation that left
    the buffer as it was, and MemoryError is raised."""
    result = _take(getattr(library(), export)(*args))
    if result is None:
        message = last_error()
        if message in refusals:
            raise KdauthError(export, message)
        if document and message == "":
            raise KdauthError(export, message, "invalid_utf8" if any(map(_not_utf8, args)) else None)
        if message and message not in CODES:
            # a text the library is not known to write: never taken for out of memory
            raise KdauthError(export, message, "unknown")
        raise MemoryError(f"{export}: out of memory")
    return result


def _not_utf8(arg):
    if not isinstance(arg, bytes):
        return False
    try:
        arg.decode("utf-8")
        return False
    except UnicodeDecodeError:
        return True


def version():
    """The library's version text, "1.0.0"."""
    return library().kdauth_version().decode("ascii")


def abi_version():
    """The ABI number, 1."""
    return library().kdauth_abi_version()


def last_error():
    """The calling thread's last-error text ("" when empty)."""
    return library().kdauth_last_error().decode("utf-8")


def is_valid_guid(text):
    """True when `text` is a GUID in the 8-4-4-4-12 form (the export's 0)."""
    return library().kdauth_is_valid_guid(_arg(text)) == 0


def parse_jwt_claims_json(jwt, now_epoch):
    """The claims document of a token as JSON text. Raises KdauthError with
    "malformed jwt", "invalid jwt base64url payload" or
    "jwt payload is not json object" for a refused token."""
    return _call("kdauth_parse_jwt_claims_json", _arg(jwt), now_epoch,
                 refusals=_texts("malformed_jwt", "invalid_payload", "not_object"))


def session_policy_json(jwt, now_epoch, dist_base_url=None, hub_base_url=None):
    """The session policy document as JSON text; guest for a missing, bad or
    expired token. None or "" for a base selects the built-in default."""
    return _call("kdauth_session_policy_json", _arg(jwt), now_epoch,
                 _arg(dist_base_url), _arg(hub_base_url))


def extract_token(header_or_url):
    """The session token in a Cookie header line or URL, or None."""
    return _take(library().kdauth_extract_token(_arg(header_or_url)))


def build_cookie_value(jwt):
    """The session cookie value "qd_token=<jwt>". Raises KdauthError
    ("invalid jwt") when `jwt` is not in token shape."""
    return _call("kdauth_build_cookie_value", _arg(jwt), refusals=_texts("invalid_jwt"),
                 document=False)


def build_login_request_json(auth_base_url, email, password):
    """The login request document as JSON text: method, url, contentType and
    body (the body's JSON text as a string). It holds the password in the
    clear. Raises KdauthError with "invalid auth_base_url", "invalid email" or
    "empty password"."""
    return _call("kdauth_build_login_request_json", _arg(auth_base_url), _arg(email),
                 _arg(password),
                 refusals=_texts("invalid_base_url", "invalid_email", "empty_password"))


def build_web_login_url(auth_base_url, redirect_uri=None):
    """The browser login URL, with the redirect percent-encoded. Raises
    KdauthError ("invalid auth_base_url") for a refused base."""
    return _call("kdauth_build_web_login_url", _arg(auth_base_url), _arg(redirect_uri),
                 refusals=_texts("invalid_base_url"), document=False)


def selftest():
    """Runs the built-in self-test: 0 when it passes, else 1, 3, 4 or 5."""
    return library().kdauth_selftest()
