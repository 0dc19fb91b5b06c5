#!/usr/bin/env python3
"""Checks that class files use only platform members that Android 9 (API 28) has.

    check_java_api.py ALLOWED_LIST CLASS_OR_JAR...

Reads each class's constant pool and lists every class, field and method of
java.* and javax.* that it refers to ("java/util/List.add:(Ljava/lang/Object;)Z"),
and every invokedynamic. Each must be on the allowed list (one entry a line,
'#' starts a comment), whose entries were checked by hand against the API 28
reference: a new reference fails until it has been checked and added
(List.of, Map.of, String.isBlank and the like are API 30 or later, and
invokedynamic string concatenation needs desugaring). Also checks that the
bytecode is Java 11's (major version 55) or older. Prints what it counted.
"""
import struct
import sys
import zipfile
from pathlib import Path

SIZES = {3: 4, 4: 4, 5: 8, 6: 8, 7: 2, 8: 2, 9: 4, 10: 4, 11: 4, 12: 4, 15: 3, 16: 2, 17: 4, 18: 4, 19: 2, 20: 2}


def references(data, what):
    magic, _minor, major, count = struct.unpack_from(">IHHH", data, 0)
    if magic != 0xCAFEBABE:
        sys.exit(f"{what}: not a class file")
    if major > 55:
        sys.exit(f"{what}: class file version {major}, newer than Java 11's 55")
    pool, i, off = {}, 1, 10
    while i < count:
        tag = data[off]
        if tag == 1:
            (n,) = struct.unpack_from(">H", data, off + 1)
            pool[i] = (1, data[off + 3:off + 3 + n].decode("utf-8", "replace"))
            off += 3 + n
        else:
            pool[i] = (tag, data[off + 1:off + 1 + SIZES[tag]])
            off += 1 + SIZES[tag]
        i += 2 if tag in (5, 6) else 1

    def u2(b, k=0):
        return struct.unpack_from(">H", b, k)[0]

    def utf(k):
        return pool[k][1]

    def cls(k):
        return utf(u2(pool[k][1]))

    out = set()
    for tag, v in pool.values():
        if tag == 7:
            name = utf(u2(v))
            out.add(name)
        elif tag in (9, 10, 11):
            nat = pool[u2(v, 2)][1]
            out.add(f"{cls(u2(v))}.{utf(u2(nat))}:{utf(u2(nat, 2))}")
        elif tag == 18:
            out.add("invokedynamic")
    # array classes ("[Ljava/lang/Object;") are the element's: keep plain names
    return {r for r in out if r == "invokedynamic" or r.startswith(("java/", "javax/"))}


def classes(path):
    if path.endswith(".jar"):
        with zipfile.ZipFile(path) as z:
            for n in z.namelist():
                if n.endswith(".class"):
                    yield f"{path}!{n}", z.read(n)
    else:
        yield path, Path(path).read_bytes()


def main():
    allowed_file, *paths = sys.argv[1:]
    allowed = {line.split("#", 1)[0].strip() for line in Path(allowed_file).read_text().splitlines()} - {""}
    bad, used, n = [], set(), 0
    for p in paths:
        for what, data in classes(p):
            n += 1
            for r in sorted(references(data, what)):
                used.add(r)
                if r not in allowed:
                    bad.append(f"{what}: {r}")
    for b in bad:
        print(f"not on the API 28 list: {b}", file=sys.stderr)
    if bad:
        sys.exit(1)
    print(f"java api: {n} classes use {len(used)} platform members, all on the API 28 list")


if __name__ == "__main__":
    main()
