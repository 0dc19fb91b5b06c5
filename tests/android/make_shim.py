#!/usr/bin/env python3
"""Writes the source of shim libraries that let an Android-linked library load under glibc.

For every library that LIB needs (libc.so, libdl.so, libm.so; NEEDED, whether
LIB imports anything from it or not) it writes
NAME.c and NAME.map: a shared library with that soname and Android's version
nodes for it (from the symbol list), defining each function LIB imports from
it at the node LIB asks for, as a jump to glibc's function of that name at
glibc's default version. The jump goes through the dynamic loader, so a
program that defines the function itself (the allocation-failure test's
malloc) is found first, as it would be for a Linux build. The caller compiles
each file for the target and links it with lld against glibc (libc.so.6,
libm.so.6).

    make_shim.py READELF TSV TSV_ABI LIB[:LIB...] OUTDIR GLIBC_LIB...

With several files (the JNI library beside the kdauth library) the shims
serve the imports of all of them; an import from one of the files
themselves is left to the loader.

bionic's own checked entry points that glibc lacks (__strlen_chk and the
like, which the NDK's FORTIFY headers call) get an adapter instead: C code
doing what bionic's does, with glibc's functions (ADAPTERS below).

Data objects: 32-bit ARM code reads its stack-protector guard from bionic's
__stack_chk_guard (the other ABIs from a TLS slot); the shim defines one of
its own (DATA below), a constant that nothing writes while a guarded function
runs.

Functions that take or return floating-point values (SOFTFP below) get a C
adapter on 32-bit ARM: Android's armeabi-v7a passes them in core registers
(softfp), glibc's armhf in VFP registers.

Fails on an import that glibc has no function for and that has no adapter
(another data object, say): a shim for it would need more than a jump.
"""
import re
import subprocess
import sys
from pathlib import Path

NODE_ORDER = ["LIBC", "LIBC_N", "LIBC_O", "LIBC_OMR1", "LIBC_P"]

# bionic-only function -> (glibc functions it uses, C definition of it as
# `kdauth_adapt`, calling those as kdauth_glibc_<name>). Like bionic's, each
# aborts when the caller's buffer size is overrun.
ADAPTERS = {
    "__strlen_chk": (["strlen", "abort"],
        "unsigned long kdauth_adapt(const char *s, unsigned long size) {\n"
        "  unsigned long n = kdauth_glibc_strlen(s);\n"
        "  if (n >= size) kdauth_glibc_abort();\n"
        "  return n;\n}"),
    "__strchr_chk": (["strchr", "strlen", "abort"],
        "char *kdauth_adapt(const char *s, int c, unsigned long size) {\n"
        "  if (kdauth_glibc_strlen(s) >= size) kdauth_glibc_abort();\n"
        "  return kdauth_glibc_strchr(s, c);\n}"),
    "__strrchr_chk": (["strrchr", "strlen", "abort"],
        "char *kdauth_adapt(const char *s, int c, unsigned long size) {\n"
        "  if (kdauth_glibc_strlen(s) >= size) kdauth_glibc_abort();\n"
        "  return kdauth_glibc_strrchr(s, c);\n}"),
    "__memchr_chk": (["memchr", "abort"],
        "void *kdauth_adapt(const void *s, int c, unsigned long n, unsigned long size) {\n"
        "  if (n > size) kdauth_glibc_abort();\n"
        "  return kdauth_glibc_memchr(s, c, n);\n}"),
    "__memrchr_chk": (["memrchr", "abort"],
        "void *kdauth_adapt(const void *s, int c, unsigned long n, unsigned long size) {\n"
        "  if (n > size) kdauth_glibc_abort();\n"
        "  return kdauth_glibc_memrchr(s, c, n);\n}"),
}
DATA = {
    "__stack_chk_guard": "unsigned long kdauth_data = 0x5d1e9a7bUL;",
}
# floating-point functions -> (glibc's declaration, the adapter's definition)
SOFTFP = {
    "strtod": ("double kdauth_glibc_strtod(const char *, char **)",
               "__attribute__((pcs(\"aapcs\"))) double kdauth_adapt(const char *s, char **end) {\n"
               "  return kdauth_glibc_strtod(s, end);\n}"),
}
GLIBC_DECLS = {
    "strlen": "unsigned long kdauth_glibc_strlen(const char *)",
    "strchr": "char *kdauth_glibc_strchr(const char *, int)",
    "strrchr": "char *kdauth_glibc_strrchr(const char *, int)",
    "memchr": "void *kdauth_glibc_memchr(const void *, int, unsigned long)",
    "memrchr": "void *kdauth_glibc_memrchr(const void *, int, unsigned long)",
    "abort": "void kdauth_glibc_abort(void) __attribute__((noreturn))",
}


# A tail jump to glibc's function, the arguments left as they are. i386 has
# no PC-relative addressing: the GOT's address in %eax (free at a call).
# 32-bit ARM: the shim is compiled in ARM state (-marm).
JUMPS = {
    "x86_64": "jmp kdauth_real_{0}@PLT",
    "arm64": "b kdauth_real_{0}",
    "arm": "b kdauth_real_{0}",
    "x86": ("call 1f\\n1: popl %eax\\naddl $_GLOBAL_OFFSET_TABLE_+(.-1b), %eax\\n"
            "jmp *kdauth_real_{0}@GOT(%eax)"),
}


def readelf(tool, *args):
    return subprocess.run([tool, "-W", *args], check=True, capture_output=True, text=True).stdout


def dynsyms(tool, path):
    """(name, version or None, type, defined) for every .dynsym entry."""
    out = []
    for line in readelf(tool, "--dyn-syms", path).splitlines():
        m = re.match(r"\s*\d+:\s+[0-9a-f]+\s+\d+\s+(\w+)\s+(\w+)\s+\w+\s+(\w+)\s+(\S+)", line)
        if not m:
            continue
        typ, bind, ndx, name = m.groups()
        if bind == "LOCAL":
            continue
        version = None
        if "@" in name:
            name, version = re.split(r"@@?", name, maxsplit=1)
            version = re.sub(r"\s*\(\d+\)$", "", version)
        out.append((name, version, typ, ndx != "UND", "@@" in line))
    return out


def needed_versions(tool, path):
    """{version name: file} from the version needs of path."""
    result, current = {}, None
    for line in readelf(tool, "-V", path).splitlines():
        m = re.search(r"File: (\S+)", line)
        if m:
            current = m.group(1)
        m = re.search(r"Name: (\S+)\s+Flags: \S+\s+Version: \d+", line)
        if m and current:
            result.setdefault(current, set()).add(m.group(1))
    return result


def main():
    tool, tsv, abi, libs, outdir, *glibc = sys.argv[1:]
    libs = libs.split(":")
    outdir = Path(outdir)
    outdir.mkdir(parents=True, exist_ok=True)

    nodes_of = {}   # library name (libc) -> {symbol: node}
    for line in Path(tsv).read_text().splitlines():
        if line and not line.startswith("#"):
            row_abi, name, node, sym = line.split("\t")
            if row_abi == abi:
                nodes_of.setdefault(name, {})[sym] = node

    # glibc's default-version functions
    real = {}
    for g in glibc:
        for name, version, typ, defined, default in dynsyms(tool, g):
            if defined and version and (default or name not in real):
                real[name] = (version, typ)

    own = {Path(lib).name for lib in libs}
    imports = {}   # file -> {(symbol, node)}
    for lib in libs:
        needs = needed_versions(tool, lib)
        for name, version, typ, defined, _ in dynsyms(tool, lib):
            if defined or not name:
                continue
            files = [f for f, vs in needs.items() if version in vs]
            if len(files) != 1:
                sys.exit(f"{lib}: import {name}@{version} names no single needed library")
            if files[0] not in own:
                imports.setdefault(files[0], set()).add((name, version))
    names = " and ".join(sorted(own))

    # a needed library they import nothing from (libdl.so) still has to load
    for lib in libs:
        for line in readelf(tool, "-d", lib).splitlines():
            m = re.search(r"\(NEEDED\)\s+Shared library: \[([^]]+)\]", line)
            if m and m.group(1) not in own:
                imports.setdefault(m.group(1), set())

    for soname, syms in sorted(imports.items()):
        base = soname.removesuffix(".so")
        table = nodes_of.get(base)
        if table is None:
            sys.exit(f"{names} need {soname}, which Android's list does not have")
        src = [f"/* generated by make_shim.py: {soname} for {names}, forwarding to glibc */"]
        by_node = {n: [] for n in NODE_ORDER if n in table.values()}
        used = set()
        for i, (name, node) in enumerate(sorted(syms)):
            if name in DATA:
                src.append(DATA[name].replace("kdauth_data", f"kdauth_data_{i}"))
                src.append(f"__asm__(\".symver kdauth_data_{i}, {name}@@{node}\");")
                by_node[node].append(name)
                continue
            if abi == "arm" and name in SOFTFP:
                decl, body = SOFTFP[name]
                if name not in real:
                    sys.exit(f"{name}: glibc has no function of that name to adapt")
                src.append(f"{decl.replace('kdauth_glibc_', f'kdauth_glibc_{i}_')};\n"
                           f"__asm__(\".symver kdauth_glibc_{i}_{name}, {name}@{real[name][0]}\");")
                src.append(body.replace("kdauth_adapt", f"kdauth_adapt_{i}")
                           .replace("kdauth_glibc_", f"kdauth_glibc_{i}_"))
                src.append(f"__asm__(\".symver kdauth_adapt_{i}, {name}@@{node}\");")
                by_node[node].append(name)
                continue
            if name in ADAPTERS and name not in real:
                uses, body = ADAPTERS[name]
                for g in uses:
                    if g not in real:
                        sys.exit(f"{name}: its adapter needs glibc's {g}, which is missing")
                    if g not in used:
                        used.add(g)
                        src.append(f"{GLIBC_DECLS[g]};\n"
                                   f"__asm__(\".symver kdauth_glibc_{g}, {g}@{real[g][0]}\");")
                src.append(body.replace("kdauth_adapt", f"kdauth_adapt_{i}"))
                src.append(f"__asm__(\".symver kdauth_adapt_{i}, {name}@@{node}\");")
                by_node[node].append(name)
                continue
            if name not in real or real[name][1] not in ("FUNC", "IFUNC"):
                sys.exit(f"{name}: glibc has no function of that name to forward to")
            by_node[node].append(name)
            src.append(
                "__asm__(\".text\\n.globl kdauth_shim_{0}\\n.type kdauth_shim_{0}, %function\\n"
                "kdauth_shim_{0}: {1}\\n"
                ".symver kdauth_shim_{0}, {2}@@{3}\\n.symver kdauth_real_{0}, {2}@{4}\\n\");"
                .format(i, JUMPS[abi].format(i), name, node, real[name][0]))
        ver, previous = [], None
        for node, names in by_node.items():
            body = "".join(f"    {n};\n" for n in names)
            local = "  local: *;\n" if previous is None else ""
            ver.append(f"{node} {{\n{'  global:' + chr(10) + body if body else ''}{local}}}"
                       f"{' ' + previous if previous else ''};\n")
            previous = node
        (outdir / f"{base}.c").write_text("\n".join(src) + "\n")
        (outdir / f"{base}.map").write_text("".join(ver))
        print(soname)


if __name__ == "__main__":
    main()
