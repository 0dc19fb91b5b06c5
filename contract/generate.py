#!/usr/bin/env python3
"""Writes what is derived from contract/kdauth.json and kept in the tree.

    python3 contract/generate.py            # rewrite the derived files and blocks
    python3 contract/generate.py --check    # list what is out of date, exit 1 if anything is

The derived outputs are checked in, so that a build (Gradle's included) needs no
generator: contract/kdauth_contract.h whole (the texts and members for the C
and C++ code that restates them: the tests, the inspector, the fuzz oracles,
the JNI glue), and the blocks between a "contract:begin NAME" line and its
"contract:end NAME" line in the files of BLOCKS below.

When an error text changed (the contract's text for a code differs from the
one kdauth_contract.h held), the old text is also replaced by the new one where
it is quoted ("..." or '...') in the other tracked files but CHANGELOG.md: the
pages, the comments, the tests and the doc transcripts say what the library now
writes.
The files it changed are listed. The vector file is not touched here:
vectors/generate.py (which runs this first) rewrites it from the library.
"""
import json
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CONTRACT = "contract/kdauth.json"
HEADER = "contract/kdauth_contract.h"
BEGIN, END = "contract:begin", "contract:end"


def read(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        return f.read()


def load():
    return json.loads(read(CONTRACT))


def c_string(s):
    return json.dumps(s, ensure_ascii=True)  # a JSON string of ASCII is a C string


def macro(code):
    return "KDAUTH_TEXT_" + code.upper()


def guest_text(c):
    return json.dumps({m["name"]: m["guest"] for m in c["documents"]["sessionPolicy"]["members"]},
                      separators=(",", ":"))


C_TYPES = {"string": "STRING", "integer": "INTEGER", "boolean": "BOOLEAN", "array of string": "STRINGS",
           "string or null": "NULLABLE_STRING"}


def jni_signature(members):
    """The glue's constructors take the texts packed in one byte[], then the
    integers (J) and the booleans (Z) in document order."""
    return "([B" + "".join("J" for m in members if m["type"] == "integer") + \
        "".join("Z" for m in members if m["type"] == "boolean") + ")V"


def c_header(c):
    docs = c["documents"]
    out = [
        "/* Generated from contract/kdauth.json by contract/generate.py: do not edit.",
        " *",
        " * The library's fixed last-error texts and its documents' members, for the",
        " * code that restates them: the tests, the inspector, the fuzz oracles and the",
        " * JNI glue. src/kdauth.cpp states them itself; kdauth.contract checks that the",
        " * two agree. */",
        "#ifndef KDAUTH_CONTRACT_H",
        "#define KDAUTH_CONTRACT_H",
        "",
        "/* The last-error texts, by their stable code. */",
    ]
    for e in c["errors"]:
        out.append(f"#define {macro(e['code'])} {c_string(e['text'])}")
    out += ["", "/* X(CODE, text, code, Java value) for every text, in order. */",
            "#define KDAUTH_CONTRACT_ERRORS(X) \\"]
    out += [f"  X({e['code'].upper()}, {c_string(e['text'])}, {c_string(e['code'])}, {e['javaValue']}) \\"
            for e in c["errors"]]
    out[-1] = out[-1][:-2]
    unknown = next(x for x in c["consumerCodes"] if x["code"] == "unknown")
    out += ["#define KDAUTH_CONTRACT_ERROR_COUNT %d" % len(c["errors"]),
            "/* KdauthException.Code values of the Java API that are not a text's */",
            "#define KDAUTH_CONTRACT_JAVA_NOT_BUILT %d" % c["javaNotBuilt"]["javaValue"],
            "#define KDAUTH_CONTRACT_JAVA_UNKNOWN %d" % unknown["javaValue"],
            "",
            "/* X(TYPE, name) for each document's members, in order; TYPE is one of",
            " * STRING, INTEGER, BOOLEAN, STRINGS (an array of strings), NULLABLE_STRING.",
            " * The session policy's X also takes the guest policy's value, as JSON. */"]
    for key, name in [("claims", "CLAIMS"), ("sessionPolicy", "POLICY"), ("loginRequest", "LOGIN")]:
        out.append(f"#define KDAUTH_CONTRACT_{name}_MEMBERS(X) \\")
        for m in docs[key]["members"]:
            extra = f", {c_string(json.dumps(m['guest']))}" if key == "sessionPolicy" else ""
            out.append(f"  X({C_TYPES[m['type']]}, {c_string(m['name'])}{extra}) \\")
        out[-1] = out[-1][:-2]
        out.append(f"#define KDAUTH_CONTRACT_{name}_MEMBER_COUNT {len(docs[key]['members'])}")
    g = guest_text(c)
    out += ["", "/* The guest policy's whole text and its length in bytes. */",
            "#define KDAUTH_CONTRACT_GUEST_POLICY \\"]
    chunks = [g[i:i + 64] for i in range(0, len(g), 64)]
    out += [f"  {c_string(ch)}" + (" \\" if i + 1 < len(chunks) else "") for i, ch in enumerate(chunks)]
    out += [f"#define KDAUTH_CONTRACT_GUEST_POLICY_LENGTH {len(g)}",
            "",
            "/* X(key) for the keys kdauth_extract_token looks for, in order. */",
            "#define KDAUTH_CONTRACT_EXTRACTION_KEYS(X) " +
            " ".join(f"X({c_string(k['key'])})" for k in c["extraction"]["keys"]),
            "",
            "/* The JNI glue's constructor signatures: the texts packed in one byte[],",
            " * then the integers and the booleans in document order. */"]
    for key, name in [("claims", "CLAIMS"), ("sessionPolicy", "POLICY"), ("loginRequest", "LOGIN")]:
        out.append(f"#define KDAUTH_CONTRACT_{name}_JNI_SIGNATURE {c_string(jni_signature(docs[key]['members']))}")
    out += ["", "#endif /* KDAUTH_CONTRACT_H */", ""]
    return "\n".join(out)


# --------------------------------------------------------------------------
# Blocks inside hand-written files: (path, name, lines from the contract)
# --------------------------------------------------------------------------
def python_codes(c):
    return [f"    {json.dumps(e['text'])}: {json.dumps(e['code'])}," for e in c["errors"]]


def js_quote(s):
    return "'" + s.replace("\\", "\\\\").replace("'", "\\'") + "'"


def js_codes(c):
    return [f"  {js_quote(e['text'])}: {js_quote(e['code'])}," for e in c["errors"]]


def js_guest_text(c):
    g = guest_text(c)
    parts, line = [], ""
    for piece in re.findall(r'[^,]+,?', g):
        if len(line) + len(piece) > 100:
            parts.append(line)
            line = ""
        line += piece
    parts.append(line)
    out = ["const GUEST_TEXT = " + js_quote(parts[0])]
    out += ["  + " + js_quote(p) for p in parts[1:]]
    out[-1] += ";"
    return out


def js_guest_object(c):
    items = [f"{m['name']}: {js_quote(m['guest']) if isinstance(m['guest'], str) else json.dumps(m['guest'])},"
             for m in c["documents"]["sessionPolicy"]["members"]]
    out, line = [], "   "
    for it in items:
        if len(line) + 1 + len(it) > 106:
            out.append(line)
            line = "   "
        line += " " + it
    out.append(line)
    return out


def java_codes(c):
    out = []
    for e in c["errors"]:
        doc = f'"{e["text"]}"' + (f": {e['means']}." if e.get("means") else ".")
        out += [f"        /** {doc} */", f"        {e['javaCode']}({e['javaValue']}),"]
    return out


def header_errors(c):
    column = len(' *    ""') + max(len(e["text"]) for e in c["errors"]) + 3
    out = []
    for e in c["errors"]:
        first = f' *    "{e["text"]}"'.ljust(column)
        fns = e["exports"]
        out.append(first + fns[0] + ("," if len(fns) > 1 else ""))
        for i, fn in enumerate(fns[1:], 1):
            out.append(" *" + " " * (len(first) - 2) + fn + ("," if i + 1 < len(fns) else ""))
    return out


BLOCKS = [
    ("clients/python/kdauth.py", "codes", python_codes),
    ("clients/js/index.js", "codes", js_codes),
    ("clients/js/index.js", "guest-text", js_guest_text),
    ("clients/js/index.js", "guest-object", js_guest_object),
    ("clients/android/java/com/tarnwave/kdauth/KdauthException.java", "codes", java_codes),
    ("include/kdauth.h", "errors", header_errors),
]


def with_blocks(path, text, blocks):
    """`text` with each named block's lines replaced; problems as (line, what)."""
    lines = text.split("\n")
    problems = []
    for name, fn in blocks:
        b = [i for i, l in enumerate(lines) if re.search(re.escape(BEGIN) + r" " + re.escape(name) + r"\b", l)]
        e = [i for i, l in enumerate(lines) if re.search(re.escape(END) + r" " + re.escape(name) + r"\b", l)]
        if len(b) != 1 or len(e) != 1 or e[0] < b[0]:
            problems.append((1, f"needs one '{BEGIN} {name}' line and one '{END} {name}' line after it"))
            continue
        lines[b[0] + 1:e[0]] = fn(CONTRACT_DATA)
    return "\n".join(lines), problems


def old_texts():
    """code -> text as kdauth_contract.h holds them now (before this run)."""
    try:
        text = read(HEADER)
    except FileNotFoundError:
        return {}
    return {m.group(1).lower(): json.loads(m.group(2))
            for m in re.finditer(r'^#define KDAUTH_TEXT_(\w+) ("(?:[^"\\]|\\.)*")$', text, re.M)}


def tracked_files():
    try:
        out = subprocess.run(["git", "ls-files", "-z"], cwd=ROOT, capture_output=True, check=True).stdout
        return [p for p in out.decode().split("\0") if p]
    except (OSError, subprocess.CalledProcessError):
        found = []
        for d, subdirs, files in os.walk(ROOT):
            subdirs[:] = [s for s in subdirs if s not in (".git", "build", "node_modules")]
            found += [os.path.relpath(os.path.join(d, f), ROOT) for f in files]
        return found


def renamed(text, renames):
    """Each old text quoted whole ("...", '...' or \\"...\\") replaced by its new one, in one
    pass, so that texts which trade places (or follow each other) land where they belong."""
    if not renames:
        return text
    new_of = dict(renames)
    olds = "|".join(re.escape(o) for o in sorted(new_of, key=len, reverse=True))
    return re.sub(r'(\\"|"|\')(' + olds + r')\1', lambda m: m.group(1) + new_of[m.group(2)] + m.group(1), text)


CONTRACT_DATA = None


def main():
    global CONTRACT_DATA
    check_only = "--check" in sys.argv[1:]
    CONTRACT_DATA = load()
    olds = old_texts()
    news = {e["code"]: e["text"] for e in CONTRACT_DATA["errors"]}
    renames = [(olds[c], t) for c, t in news.items() if c in olds and olds[c] != t]
    if check_only:
        renames = []

    wanted = {HEADER: c_header(CONTRACT_DATA)}
    problems = []
    by_path = {}
    for path, name, fn in BLOCKS:
        by_path.setdefault(path, []).append((name, fn))
    for path, blocks in by_path.items():
        # the hand-written parts quote the texts too: renamed first, then the blocks rewritten
        text, found = with_blocks(path, renamed(read(path), renames), blocks)
        problems += [f"{path}:{line}: {what}" for line, what in found]
        wanted[path] = text

    stale = []
    for path, text in wanted.items():
        try:
            now = read(path)
        except FileNotFoundError:
            now = None
        if now != text:
            stale.append(path)
    if check_only:
        for path in stale:
            now = read(path) if os.path.exists(os.path.join(ROOT, path)) else ""
            a, b = now.split("\n"), wanted[path].split("\n")
            line = next((i + 1 for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)) + 1)
            problems.append(f"{path}:{line}: out of date with {CONTRACT}; run python3 contract/generate.py")
        for p in problems:
            print("contract: " + p)
        print(f"contract: {len(wanted)} derived files checked, {len(problems)} problems")
        return 1 if problems else 0

    if problems:
        for p in problems:
            print("contract: " + p)
        return 1
    changed = []
    for path in stale:
        with open(os.path.join(ROOT, path), "w", encoding="utf-8") as f:
            f.write(wanted[path])
        changed.append(path)
    if renames:
        # the changelog keeps what earlier releases wrote
        skip = set(wanted) | {CONTRACT, "vectors/kdauth-vectors.json", "CHANGELOG.md"}
        for path in tracked_files():
            full = os.path.join(ROOT, path)
            if path in skip or not os.path.isfile(full) or os.path.islink(full):
                continue
            try:
                with open(full, encoding="utf-8") as f:
                    text = f.read()
            except (UnicodeDecodeError, OSError):
                continue
            new = renamed(text, renames)
            if new != text:
                with open(full, "w", encoding="utf-8") as f:
                    f.write(new)
                changed.append(path)
        for old, new in renames:
            print(f"contract: the text {old!r} is now {new!r}; quoted copies replaced")
    for path in changed:
        print(f"contract: wrote {path}")
    print(f"contract: {len(wanted)} derived files, {len(changed)} written")
    return 0


if __name__ == "__main__":
    sys.exit(main())
