#!/usr/bin/env python3
"""Checks contract/kdauth.json against the library and every copy of its facts.

    contract_check.py LIBRARY_FILE|--no-library

The library's source and its behaviour (real calls through ctypes, and the
vector file's recorded last-error texts) must agree with the contract; so must
the hand-written copies that restate a fact of it: tests/kdauth_expected.h,
index.d.ts's members, the Java classes and the JNI glue's use of
kdauth_contract.h, the inspector's comparisons, the bench's documents, the
counts and lengths written in prose, and error texts and extraction keys quoted
there. Each mismatch names the file and line to change. (What
contract/generate.py writes is held to it by kdauth.contract.generated.)
Prints "contract: N checks, 0 problems" when all agree.
"""
import ctypes
import json
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CONTRACT = "contract/kdauth.json"
problems = []
checks = 0


def rel(path):
    return os.path.relpath(path, ROOT)


def read(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        return f.read()


def line_of(text, pos):
    return text.count("\n", 0, pos) + 1


def check(ok, where, what):
    """One check; `where` is "file" or "file:line", `what` says what to change."""
    global checks
    checks += 1
    if not ok:
        problems.append(f"{where}: {what}")
    return ok


def c_unescape(s):
    return s.encode("latin-1").decode("unicode_escape")


contract = json.loads(read(CONTRACT))
docs = contract["documents"]
CLAIMS = [m["name"] for m in docs["claims"]["members"]]
POLICY = docs["sessionPolicy"]["members"]
POLICY_NAMES = [m["name"] for m in POLICY]
LOGIN = [m["name"] for m in docs["loginRequest"]["members"]]
ERRORS = {e["text"]: e for e in contract["errors"]}
ALL_CODES = [e["code"] for e in contract["errors"]] + [c["code"] for c in contract["consumerCodes"]]
EXTRACTION = contract["extraction"]
GUEST_TEXT = json.dumps({m["name"]: m["guest"] for m in POLICY}, separators=(",", ":"))


def compare_list(got, want, where, what):
    """Names in order: says the first member that differs."""
    if got == want:
        return check(True, where, "")
    for i, (g, w) in enumerate(zip(got, want)):
        if g != w:
            return check(False, where, f"{what}: member {i + 1} is {g!r}, {CONTRACT} has {w!r} "
                                       f"(here {got}, {CONTRACT} {want})")
    extra = got[len(want):] or want[len(got):]
    side = "here" if len(got) > len(want) else CONTRACT
    return check(False, where, f"{what}: {extra} only in {side} (here {got}, {CONTRACT} {want})")


# --------------------------------------------------------------------------
# src/kdauth.cpp states the same facts
# --------------------------------------------------------------------------
SRC = "src/kdauth.cpp"
src = read(SRC)
src_errors = {m.group(2): (m.group(1), line_of(src, m.start()))
              for m in re.finditer(r'constexpr char (err_\w+)\[\] = "([^"]*)";', src)}
for text in ERRORS:
    check(text in src_errors, SRC, f"{CONTRACT} holds the error text {text!r}; the source has no err_ constant for it")
for text, (name, line) in src_errors.items():
    check(text in ERRORS, f"{SRC}:{line}", f"{name} = {text!r} is not in {CONTRACT} \"errors\"")
# each export writes only the texts the contract gives it
for text, (name, _) in src_errors.items():
    writers = set()
    for m in re.finditer(r"set_err\(" + name + r"\)", src):
        # the nearest function that is an export (or the claims step) above the call
        heads = [h for h in re.finditer(r"^char \*(kdauth_\w+|claims_json)\(", src[:m.start()], re.M)]
        writers.add(heads[-1].group(1) if heads else "?")
    if "claims_json" in writers:
        writers.discard("claims_json")
        writers.add("kdauth_parse_jwt_claims_json")
    if text in ERRORS:
        want = set(ERRORS[text]["exports"])
        check(writers == want, SRC, f"{text!r} is written by {sorted(writers)}, {CONTRACT} says {sorted(want)}")


def src_members(func_pattern, what):
    m = re.search(func_pattern, src)
    if not check(m is not None, SRC, f"{what}: the function that builds it is not found"):
        return []
    body = src[m.end():src.find("\n}\n", m.end())]
    return re.findall(r'(?:add_\w+\(|add_url\(doc, )"(\w+)"', body)


compare_list(src_members(r"\nchar \*claims_json\(", "claims"), CLAIMS, SRC, "the claims document's add_* calls")
compare_list(src_members(r"\nchar \*signed_in_policy\(", "policy"), POLICY_NAMES, SRC,
             "the signed-in policy's add_* calls")
login_src = src_members(r"\nchar \*kdauth_build_login_request_json\(", "login request")
compare_list([k for k in login_src if k not in ("email", "password")], LOGIN, SRC,
             "the login request's add_* calls")
m = re.search(r'constexpr char guest_policy\[\] =\s*((?:"(?:[^"\\]|\\.)*"\s*)+);', src)
if check(m is not None, SRC, "guest_policy not found"):
    text = "".join(c_unescape(s) for s in re.findall(r'"((?:[^"\\]|\\.)*)"', m.group(1)))
    check(text == GUEST_TEXT, f"{SRC}:{line_of(src, m.start())}",
          f"guest_policy is {text!r}; {CONTRACT}'s guest values make {GUEST_TEXT!r}")
    a = re.search(r"sizeof\(guest_policy\) == (\d+), \"the guest policy is (\d+) bytes\"", src)
    if check(a is not None, SRC, "the guest policy's static_assert not found"):
        check(int(a.group(1)) == len(GUEST_TEXT) + 1 and int(a.group(2)) == len(GUEST_TEXT),
              f"{SRC}:{line_of(src, a.start())}", f"the static_assert's length: the guest text is {len(GUEST_TEXT)} bytes")

# extraction: the keys in order, the bytes that end a value and that may precede "token="
keys = [k["key"] for k in EXTRACTION["keys"]]
m = re.search(r"keys\[\] = \{(.*?)\};", src, re.S)
if check(m is not None, SRC, "kdauth_extract_token's keys[] not found"):
    consts = dict(re.findall(r'constexpr char (\w+)\[\] = "([^"]*)";', src))
    order = re.findall(r"\{(\w+), lit_len\(\w+\), (true|false)\}", m.group(1))
    compare_list([consts.get(n, n) for n, _ in order], keys, f"{SRC}:{line_of(src, m.start())}", "the extraction keys")
    for (n, boundary), k in zip(order, EXTRACTION["keys"]):
        check((boundary == "true") == (k["precededBy"] != "anything"), f"{SRC}:{line_of(src, m.start())}",
              f"{k['key']!r} needs a boundary in {CONTRACT} exactly when the source says so")


def char_set(func):
    m = re.search(r"bool " + func + r"\([^)]*\) \{\s*return (.*?);\s*\}", src, re.S)
    if not check(m is not None, SRC, f"{func} not found"):
        return set(), 0
    expr = m.group(1)
    chars = {c_unescape(c) for c in re.findall(r"c == '((?:[^'\\]|\\.))'", expr)}
    for lo, hi in re.findall(r"c >= 0x([0-9A-Fa-f]+) && c <= 0x([0-9A-Fa-f]+)", expr):
        chars |= {chr(x) for x in range(int(lo, 16), int(hi, 16) + 1)}
    return chars, line_of(src, m.start())


ends, line = char_set("ends_token_value")
check(ends == set(EXTRACTION["valueEndsAt"]), f"{SRC}:{line}",
      f"ends_token_value ends a value at {sorted(ends)}, {CONTRACT} \"valueEndsAt\" says {sorted(EXTRACTION['valueEndsAt'])}")
before, line = char_set("is_token_key_boundary")
want_before = {c for c in EXTRACTION["keys"][1]["precededBy"] if len(c) == 1}
check(before == want_before, f"{SRC}:{line}",
      f"is_token_key_boundary takes {sorted(before)}, {CONTRACT} says {sorted(want_before)}")

# --------------------------------------------------------------------------
# The library's behaviour
# --------------------------------------------------------------------------
# "--no-library" (sanitizer builds, whose runtime cannot be loaded into Python): the source,
# the vector file and the copies only
LIBRARY = sys.argv[1] if len(sys.argv) > 1 else "libbrindel-tarnwave-auth-session.so"
if LIBRARY != "--no-library":
    lib = ctypes.CDLL(LIBRARY)
    for name, res, args in [
            ("kdauth_parse_jwt_claims_json", ctypes.c_void_p, [ctypes.c_char_p, ctypes.c_int64]),
            ("kdauth_session_policy_json", ctypes.c_void_p, [ctypes.c_char_p, ctypes.c_int64, ctypes.c_char_p, ctypes.c_char_p]),
            ("kdauth_build_login_request_json", ctypes.c_void_p, [ctypes.c_char_p] * 3),
            ("kdauth_extract_token", ctypes.c_void_p, [ctypes.c_char_p]),
            ("kdauth_last_error", ctypes.c_char_p, []),
            ("kdauth_free", None, [ctypes.c_void_p])]:
        getattr(lib, name).restype = res
        getattr(lib, name).argtypes = args


    def call(name, *args):
        p = getattr(lib, name)(*[a.encode() if isinstance(a, str) else a for a in args])
        if not p:
            return None
        try:
            return ctypes.string_at(p).decode()
        finally:
            lib.kdauth_free(p)


    def b64(s):
        import base64
        return base64.urlsafe_b64encode(s.encode()).decode().rstrip("=")


    GUID = "11111111-2222-3333-4444-555555555555"
    TOKEN = "eyJhbGciOiJub25lIn0." + b64(json.dumps({"sub": GUID, "email": "a@example.com", "iss": "i", "exp": 4102444800,
                                                      "iat": 1, "permissions": ["admin", "x"]})) + ".c2ln"
    TYPES = {"string": (str,), "integer": (int,), "boolean": (bool,), "array of string": (list,),
             "string or null": (str, type(None))}


    def doc_members(text, export, what, want):
        if not check(text is not None, export, f"{what}: no document"):
            return {}
        pairs = json.loads(text, object_pairs_hook=list)
        compare_list([k for k, _ in pairs], [m["name"] for m in want], export, f"{what}'s members")
        for k, v in pairs:
            member = next((m for m in want if m["name"] == k), None)
            if member:
                check(isinstance(v, TYPES[member["type"]]) and not (member["type"] == "integer" and isinstance(v, bool)),
                      f"{CONTRACT} documents.{what}", f"member {k!r} is {v!r}, not of type {member['type']!r}")
        return dict(pairs)


    claims = doc_members(call("kdauth_parse_jwt_claims_json", TOKEN, 1700000000), "kdauth_parse_jwt_claims_json",
                         "claims", docs["claims"]["members"])
    guest = call("kdauth_session_policy_json", None, 1700000000, None, None)
    doc_members(guest, "kdauth_session_policy_json", "sessionPolicy", POLICY)
    check(guest == GUEST_TEXT, "kdauth_session_policy_json",
          f"the guest policy is {guest!r}; {CONTRACT}'s guest values make {GUEST_TEXT!r}")
    signed = doc_members(call("kdauth_session_policy_json", TOKEN, 1700000000, "https://d/", "https://h"),
                         "kdauth_session_policy_json", "sessionPolicy", POLICY)
    for member in POLICY:
        want = member["signedIn"]
        if isinstance(want, str):
            if want.startswith("claims."):
                want = claims.get(want[len("claims."):].split(",")[0])
            elif "/" in want:
                want = want.split(",")[0].replace("DIST", "https://d").replace("HUB", "https://h").replace("<userId>", GUID)
        check(signed.get(member["name"]) == want, f"{CONTRACT} documents.sessionPolicy",
              f"signed-in member {member['name']!r} is {signed.get(member['name'])!r}, the contract makes {want!r}")
    doc_members(call("kdauth_build_login_request_json", "https://a", "e@x", "p"), "kdauth_build_login_request_json",
                "loginRequest", docs["loginRequest"]["members"])

    TOK = "a.b.c"
    for i, k in enumerate(EXTRACTION["keys"]):
        got = call("kdauth_extract_token", ("x" if k["precededBy"] == "anything" else "") + k["key"] + TOK)
        check(got == TOK, "kdauth_extract_token", f"{CONTRACT} extraction key {k['key']!r} finds no token")
        for end in EXTRACTION["valueEndsAt"][1:]:
            got = call("kdauth_extract_token", k["key"] + TOK + end + "zz")
            check(got == TOK, "kdauth_extract_token",
                  f"{CONTRACT} valueEndsAt {end!r} does not end the value of {k['key']!r} (got {got!r})")
        if k["precededBy"] != "anything":
            for b in k["precededBy"]:
                if len(b) == 1:
                    got = call("kdauth_extract_token", "x" + b + k["key"] + TOK)
                    check(got == TOK, "kdauth_extract_token", f"{CONTRACT}: {b!r} before {k['key']!r} is refused")
            got = call("kdauth_extract_token", "x" + k["key"] + TOK)
            check(got is None, "kdauth_extract_token", f"{CONTRACT}: 'x' before {k['key']!r} is taken, not refused")

# the error texts each export writes, as the vector file recorded them
VECTORS = "vectors/kdauth-vectors.json"
vectors = json.loads(read(VECTORS))
primed = vectors["primedLastError"]
seen = set()
for v in vectors["vectors"]:
    text = v.get("lastError")
    if v.get("result") is not None or not text or (text == primed and v["fn"] != "kdauth_parse_jwt_claims_json"):
        continue
    if (text, v["fn"]) in seen:
        continue  # one check (naming the first vector) per text and export
    seen.add((text, v["fn"]))
    if not check(text in ERRORS, VECTORS, f"vector {v['id']} (and any later ones): {v['fn']} writes {text!r}, "
                                          f"which {CONTRACT} does not hold"):
        continue
    check(v["fn"] in ERRORS[text]["exports"], VECTORS,
          f"vector {v['id']}: {v['fn']} writes {text!r}; {CONTRACT} gives it to {ERRORS[text]['exports']}")
for text, e in ERRORS.items():
    for fn in e["exports"]:
        check((text, fn) in seen, VECTORS, f"no vector shows {fn} writing {text!r} ({CONTRACT})")

# --------------------------------------------------------------------------
# Copies elsewhere
# --------------------------------------------------------------------------
EXP = "tests/kdauth_expected.h"
exp = read(EXP)
rows = list(re.finditer(r'\{PolicyMember::(Str|Bool), "(\w+)", "((?:[^"\\]|\\.)*)"', exp))
compare_list([r.group(2) for r in rows], POLICY_NAMES, f"{EXP}:{line_of(exp, rows[0].start()) if rows else 1}",
             "kPolicyMembers")
for r in rows:
    member = next((m for m in POLICY if m["name"] == r.group(2)), None)
    if member:
        where = f"{EXP}:{line_of(exp, r.start())}"
        check(c_unescape(r.group(3)) == json.dumps(member["guest"]), where,
              f"{r.group(2)}'s guest value {c_unescape(r.group(3))}, {CONTRACT} has {json.dumps(member['guest'])}")
        check((r.group(1) == "Bool") == (member["type"] == "boolean"), where, f"{r.group(2)}'s kind is {r.group(1)}, "
              f"{CONTRACT} has type {member['type']!r}")
for func, want in [("claims_doc", CLAIMS), ("login_request", LOGIN)]:
    m = re.search(r"inline std::string " + func + r"\(.*?\n}\n", exp, re.S)
    if check(m is not None, EXP, f"{func} not found"):
        names = [n for n in re.findall(r'\\"(\w+)\\":', m.group(0)) if not (func == "login_request" and n in ("email", "password"))]
        compare_list(names, want, f"{EXP}:{line_of(exp, m.start())}", func)


# The code tables of kdauth.py, index.js and KdauthException.Code, index.js's guest text and
# object and the header's table of texts are contract/generate.py's blocks, which
# kdauth.contract.generated holds to what it writes.

DTS = "clients/js/index.d.ts"
dts = read(DTS)
for iface, want in [("Claims", CLAIMS), ("GuestPolicy", POLICY_NAMES), ("SignedInPolicy", POLICY_NAMES),
                    ("LoginRequest", LOGIN)]:
    m = re.search(r"export interface " + iface + r" \{(.*?)\n\}", dts, re.S)
    if check(m is not None, DTS, f"interface {iface} not found"):
        compare_list(re.findall(r"^  (\w+):", m.group(1), re.M), want, f"{DTS}:{line_of(dts, m.start())}", iface)
gm = re.search(r"export interface GuestPolicy \{(.*?)\n\}", dts, re.S)
for k, v in re.findall(r"^  (\w+): ([^;]+);", gm.group(1), re.M):
    member = next((s for s in POLICY if s["name"] == k), None)
    if member:
        check(json.loads(v.replace("'", '"')) == member["guest"], f"{DTS}:{line_of(dts, gm.start())}",
              f"GuestPolicy's {k} is {v}, {CONTRACT} has {json.dumps(member['guest'])}")
m = re.search(r"export type KdauthErrorCode =(.*?);", dts, re.S)
if check(m is not None, DTS, "KdauthErrorCode not found"):
    compare_list(re.findall(r"'(\w+)'", m.group(1)), ALL_CODES, f"{DTS}:{line_of(dts, m.start())}", "KdauthErrorCode")

# the bench: the floor writer's documents and the JS bench's hand-made policies
BENCH = "bench/bench_cases.cpp"
bench = read(BENCH)
for func, want in [(r"char \*floor_write_claims\(", CLAIMS), (r"char \*floor_write_policy\(", POLICY_NAMES)]:
    m = re.search(func, bench)
    if check(m is not None, BENCH, f"{func} not found"):
        body = bench[m.end():bench.find("\n}\n", m.end())]
        compare_list(re.findall(r'(?:yyjson_mut_obj_add_\w+\(d, root, |add_url\(d, root, )"(\w+)"', body), want,
                     f"{BENCH}:{line_of(bench, m.start())}", "the floor's document")
JSB = "clients/js/bench/cases.js"
jsb = read(JSB)
for pattern, what in [(r"const GUEST = \{(.*?)\};", "GUEST"), (r"return \{\s*(mode: 'signed_in'.*?)\};", "handPolicy's signed-in object")]:
    m = re.search(pattern, jsb, re.S)
    if check(m is not None, JSB, f"{what} not found"):
        compare_list(re.findall(r"(?:^|,)\s*(\w+)\s*(?=[:,]|$)", re.sub(r"`[^`]*`|'[^']*'|\([^)]*\)", "", m.group(1).strip())),
                     POLICY_NAMES, f"{JSB}:{line_of(jsb, m.start())}", what)

# the inspector compares the last error only with contract/kdauth_contract.h's texts,
# never with a text of its own
for path in sorted(os.listdir(os.path.join(ROOT, "tools"))):
    if not path.endswith(".c"):
        continue
    text = read("tools/" + path)
    for m in re.finditer(r'strcmp\((?:e|err|claims_error), "([^"]*)"\)', text):
        check(False, f"tools/{path}:{line_of(text, m.start())}",
              f"compares the last error with the literal {m.group(1)!r}: use its KDAUTH_TEXT_ macro "
              "(contract/kdauth_contract.h)")

# counts and lengths of the documents written in prose or in test names
NUMBERS = {w: i for i, w in enumerate("zero one two three four five six seven eight nine ten eleven twelve thirteen "
                                      "fourteen fifteen sixteen seventeen eighteen nineteen twenty".split())}
prose = ["include/kdauth.h"] + ["doc/" + f for f in sorted(os.listdir(os.path.join(ROOT, "doc"))) if f.endswith(".md")]
prose += ["tests/" + f for f in sorted(os.listdir(os.path.join(ROOT, "tests"))) if f.endswith(".cpp")]
for path in prose:
    text = read(path)
    for m in re.finditer(r"(look up\s+|last\s+)?\b(" + "|".join(NUMBERS) + r")\s+members\b", text, re.I):
        n = NUMBERS[m.group(2).lower()]
        if (m.group(1) or "").split() == ["look", "up"]:  # a count of look-ups, not of a document
            continue
        if (m.group(1) or "").strip() == "last":  # "null for the last N members" of the guest policy
            nulls = len(POLICY) - next(i for i in range(len(POLICY), 0, -1) if POLICY[i - 1]["guest"] is not None)
            check(n == nulls, f"{path}:{line_of(text, m.start())}",
                  f"{m.group(0)!r}: the guest policy of {CONTRACT} ends with {nulls} null members")
            continue
        check(n in (len(CLAIMS), len(POLICY), len(LOGIN)), f"{path}:{line_of(text, m.start())}",
              f"{m.group(0)!r}: no document of {CONTRACT} has {n} members")
        context = text[max(0, m.start() - 300):m.end() + 100]
        if "polic" in context.lower() or "SessionPolicy" in context:
            check(n == len(POLICY), f"{path}:{line_of(text, m.start())}",
                  f"{m.group(0)!r}: the session policy has {len(POLICY)} members in {CONTRACT}")
    for m in re.finditer(r"\b(\d+)-member (claims|policy|session policy|login request)", text):
        want = {"claims": CLAIMS, "login request": LOGIN}.get(m.group(2), POLICY)
        check(int(m.group(1)) == len(want), f"{path}:{line_of(text, m.start())}",
              f"{m.group(0)!r}: {CONTRACT} gives that document {len(want)} members")
    for m in re.finditer(r"\b(\d+)-byte text|TextOf(\d+)Bytes|guest\w* policy is (\d+) bytes", text):
        n = int(next(g for g in m.groups() if g))
        check(n == len(GUEST_TEXT), f"{path}:{line_of(text, m.start())}",
              f"{m.group(0)!r}: the guest policy is {len(GUEST_TEXT)} bytes")
    for m in re.finditer(r"kGuestPolicy\.size\(\), (\d+)u", text):
        check(int(m.group(1)) == len(GUEST_TEXT), f"{path}:{line_of(text, m.start())}",
              f"the guest policy is {len(GUEST_TEXT)} bytes")

HDR = "include/kdauth.h"
hdr = read(HDR)
m = re.search(r"exactly these members, in order:\s*(\{.*?\})\n\n", hdr, re.S)
if check(m is not None, HDR, "the claims document's example not found"):
    compare_list(re.findall(r'"(\w+)":', m.group(1)), CLAIMS, f"{HDR}:{line_of(hdr, m.start())}", "the claims example")
m = re.search(r"members, in order:\n\n(\s+\"mode\".*?)\n\n", hdr, re.S)
if check(m is not None, HDR, "the session policy's member list not found"):
    compare_list(re.findall(r'"(\w+)"(?! or)', re.sub(r'\("guest" or "signed_in"\)', "", m.group(1))), POLICY_NAMES,
                 f"{HDR}:{line_of(hdr, m.start())}", "the session policy's member list")

# the Java API: the classes' fields in document order and the constructors that the JNI glue calls,
# KdauthException's codes, and the glue's use of kdauth_contract.h
JAVA = "clients/android/java/com/tarnwave/kdauth/"
JAVA_TYPES = {"integer": "long", "boolean": "boolean"}
for cls, key in [("Claims", "claims"), ("SessionPolicy", "sessionPolicy"), ("LoginRequest", "loginRequest")]:
    path = JAVA + cls + ".java"
    if os.path.exists(os.path.join(ROOT, path)):
        text = read(path)
        members = docs[key]["members"]
        fields = list(re.finditer(r"^    private final [\w<>]+ (\w+);", text, re.M))
        compare_list([f.group(1) for f in fields], [x["name"] for x in members],
                     f"{path}:{line_of(text, fields[0].start()) if fields else 1}", f"{cls}'s fields")
        # the glue's constructor: the texts packed, then the integers and the booleans in document order
        m = re.search(r"^    %s\(([^)]*)\)" % cls, text, re.M)
        if check(m is not None, path, f"the constructor {cls}(byte[] texts, ...) that the JNI glue calls not found"):
            want = ["byte[]"] + [JAVA_TYPES[t] for t in ("integer", "boolean") for x in members if x["type"] == t]
            compare_list([p.split()[0] for p in m.group(1).split(",")], want, f"{path}:{line_of(text, m.start())}",
                         f"{cls}'s constructor's parameter types (the texts packed, then the integers and the "
                         "booleans in document order)")
path = JAVA + "KdauthException.java"
if os.path.exists(os.path.join(ROOT, path)):
    text = read(path)
    # the codes of no text: NOT_BUILT, then UNKNOWN for a text that the contract does not hold
    others = [(contract["javaNotBuilt"], "javaNotBuilt")]
    others += [(c, f"consumerCodes' {c['code']!r}") for c in contract["consumerCodes"] if "javaCode" in c]
    for c, name in others:
        m = re.search(r"^\s*(%s)\((\d+)\)" % c["javaCode"], text, re.M)
        if check(m is not None, path, f"{c['javaCode']}({c['javaValue']}) not found ({CONTRACT} {name})"):
            check(int(m.group(2)) == c["javaValue"], f"{path}:{line_of(text, m.start())}",
                  f"{c['javaCode']} is {m.group(2)}, {CONTRACT} {name} gives {c['javaValue']}")
    values = [int(v) for v in re.findall(r"^\s*[A-Z][A-Z0-9_]*\((\d+)\)[,;]", text, re.M)]
    check(values == list(range(1, len(values) + 1)), path, f"KdauthException.Code's values are {values}, not 1 to "
          f"{len(values)} in order")
    m = re.search(r"\(1 to (\d+)\)", text)
    if m:
        check(int(m.group(1)) == len(values), f"{path}:{line_of(text, m.start())}",
              f"says the values are 1 to {m.group(1)}; there are {len(values)}")
# The glue takes the texts, the codes, the members and the constructors' signatures from
# kdauth_contract.h: it states none of them itself.
JNI = "clients/android/kdauth_jni.c"
if os.path.exists(os.path.join(ROOT, JNI)):
    text = read(JNI)
    uses = ['#include "kdauth_contract.h"', "KDAUTH_CONTRACT_ERRORS(", "KDAUTH_CONTRACT_JAVA_NOT_BUILT",
            "KDAUTH_CONTRACT_JAVA_UNKNOWN"]
    for doc in ("CLAIMS", "POLICY", "LOGIN"):
        uses += [f"KDAUTH_CONTRACT_{doc}_MEMBERS(", f"KDAUTH_CONTRACT_{doc}_JNI_SIGNATURE"]
    for u in uses:
        check(u in text, JNI, f"does not use {u.rstrip('(')} of contract/kdauth_contract.h")
    # the code without its comments (blanked, so that the lines stay)
    text = re.sub(r"/\*.*?\*/|//[^\n]*", lambda c: re.sub(r"[^\n]", " ", c.group(0)), text, flags=re.S)
    for t in ERRORS:
        m = re.search(r'"%s"' % re.escape(t), text)
        check(m is None, f"{JNI}:{line_of(text, m.start()) if m else 1}",
              f"states the text {t!r}: take it from KDAUTH_CONTRACT_ERRORS")
    m = re.search(r'"\(\[B\w*\)V"', text)
    check(m is None, f"{JNI}:{line_of(text, m.start()) if m else 1}",
          f"states the constructor signature {m.group(0) if m else ''}: take it from KDAUTH_CONTRACT_*_JNI_SIGNATURE")
    for x in {x["name"] for d in docs.values() for x in d["members"]}:
        m = re.search(r'"%s"' % re.escape(x), text)
        check(m is None, f"{JNI}:{line_of(text, m.start()) if m else 1}",
              f"states the member name {x!r}: take it from KDAUTH_CONTRACT_*_MEMBERS")

# error texts quoted in prose (docstrings, comments, pages) next to what reports them
prose = ["clients/python/kdauth.py", "clients/js/index.d.ts", "clients/js/index.js", "include/kdauth.h", "README.md",
         "tools/kdauth-inspect.1"]
prose += ["doc/" + f for f in sorted(os.listdir(os.path.join(ROOT, "doc"))) if f.endswith(".md")]
prose += [f"clients/{d}/README.md" for d in sorted(os.listdir(os.path.join(ROOT, "clients")))
          if os.path.exists(os.path.join(ROOT, "clients", d, "README.md"))]
if os.path.isdir(os.path.join(ROOT, JAVA)):
    prose += [JAVA + f for f in sorted(os.listdir(os.path.join(ROOT, JAVA))) if f.endswith(".java")]
for path in prose:
    text = read(path)
    for m in re.finditer(r'"([a-z_]+(?: [a-z_]+)+)"', text):
        if re.search(r"KdauthError|KdauthException|last.error|refus|message", text[max(0, m.start() - 400):m.start()], re.I):
            check(m.group(1) in ERRORS, f"{path}:{line_of(text, m.start())}",
                  f"quotes {m.group(1)!r} as the library's text; {CONTRACT} \"errors\" holds no such text")

# the extraction keys listed in prose: a list that names the first key and another one
# names them all (a key added to the contract and the source leaves no page behind)
for path in prose:
    text = read(path)
    for m in re.finditer(r'[`"]' + re.escape(keys[0]) + r'[`"]', text):
        listed = re.findall(r'[`"](\w+=)[`"]', text[m.start():m.start() + 160])
        if len(set(listed)) >= 2:
            missing = [k for k in keys if k not in listed]
            check(not missing, f"{path}:{line_of(text, m.start())}",
                  f"lists the extraction keys {sorted(set(listed))} without {missing} ({CONTRACT} \"extraction\")")

for p in problems:
    print("contract: " + p)
print(f"contract: {checks} checks, {len(problems)} problems")
sys.exit(1 if problems else 0)
