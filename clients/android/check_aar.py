#!/usr/bin/env python3
"""Checks kdauth-<version>.aar: its layout, every JSON file against the
Prefab schema (version 2), the archive's form, and the native files.

    check_aar.py AAR NDK_MAJOR READELF --yyjson-license FILE [--pom POM]

  - the entries are exactly AndroidManifest.xml, classes.jar, proguard.txt,
    jni/<abi>/ with both libraries, and the Prefab tree for the module kdauth,
    for arm64-v8a, armeabi-v7a, x86 and x86_64; in name order, one fixed time
    stamp each;
  - AndroidManifest.xml: package com.tarnwave.kdauth, minSdkVersion 28;
  - classes.jar: only com/tarnwave/kdauth/*.class, Java 11 bytecode, the
    classes that the JNI glue looks up among them, and META-INF/kdauth/LICENSE:
    the project's LICENSE, holding yyjson's own LICENSE (FILE, from the yyjson
    source tree the libraries were built from) word for word; proguard.txt
    keeps the classes;
  - the POM (with --pom): com.tarnwave:kdauth:<version>, packaging aar, and
    one licence, MIT;
  - kdauth-<version>-native-symbols.zip beside the AAR: exactly <abi>/ with
    both libraries for each ABI, in name order, one fixed time stamp each,
    each with its symbol table and debug information and the build ID of the
    AAR's file of the same name, which has neither (stripped);
  - Prefab (schema_version 2):
      prefab/prefab.json   schema_version (int, 2), name (str), dependencies
                           (list of str), version (str of 1-4 dotted numbers):
                           no other member;
      module.json          export_libraries (list of str), library_name (str),
                           android {export_libraries, library_name}: all
                           optional, no other member; library_name here must
                           be libbrindel-tarnwave-auth-session;
      abi.json             abi (str, the folder's ABI), api (int), ndk (int),
                           stl (c++_shared, c++_static, none or system),
                           static (bool): all present, no other member; here
                           api 28, ndk NDK_MAJOR, stl none, static false;
      libs/android.<abi>/  <library_name>.so beside abi.json, the same file as
                           jni/<abi>/; include/kdauth.h the project's header;
  - every .so entry stored and its data 16 KB-aligned in the archive; each an
    ELF file for its ABI with LOAD segments aligned to 16 KB and no run path;
    the JNI library exports only JNI_OnLoad and Java_com_tarnwave_kdauth_* and
    needs only the kdauth library and libc.so/libdl.so/libm.so;
  - per ABI, the two libraries of jni/<abi>/ together at most MAX_PAYLOAD
    bytes (160 KiB): what an APK split for that ABI stores of this package.
"""
import argparse
import json
import re
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
LIB = "libbrindel-tarnwave-auth-session"
JNI = "libkdauth-jni"
# ABI -> e_machine (EM_AARCH64, EM_ARM, EM_386, EM_X86_64) and ELF class (2: 64-bit)
ABIS = {"arm64-v8a": (183, 2), "armeabi-v7a": (40, 1), "x86": (3, 1), "x86_64": (62, 2)}
STAMP = (1980, 2, 1, 0, 0, 0)
PAGE = 16384
STLS = {"c++_shared", "c++_static", "none", "system"}
LICENSE_ENTRY = "META-INF/kdauth/LICENSE"
MAX_PAYLOAD = 160 * 1024
GLUE_CLASSES = ["Claims", "SessionPolicy", "LoginRequest", "KdauthException", "KdauthNative"]

failures = []


def fail(msg):
    failures.append(msg)


def members(what, doc, schema, required=()):
    """Checks a JSON object against {member: check(value) -> bool}."""
    if not isinstance(doc, dict):
        return fail(f"{what}: not a JSON object")
    for k in doc:
        if k not in schema:
            fail(f"{what}: member {k!r} is not in the Prefab schema")
        elif not schema[k](doc[k]):
            fail(f"{what}: {k} = {doc[k]!r} does not fit the schema")
    for k in required:
        if k not in doc:
            fail(f"{what}: required member {k!r} missing")


def is_int(v):
    return isinstance(v, int) and not isinstance(v, bool)


def str_list(v):
    return isinstance(v, list) and all(isinstance(x, str) for x in v)


def load_json(z, name):
    try:
        return json.loads(z.read(name))
    except ValueError as e:
        fail(f"{name}: not JSON: {e}")
        return None


def readelf(tool, path, *args):
    return subprocess.run([tool, "-W", *args, path], check=True, capture_output=True, text=True).stdout


def elf_file(name, data, machine, tmp):
    """The data as a file to give readelf; None (and a failure) when it is no ELF file for the ABI."""
    if data[:4] != b"\x7fELF" or (struct.unpack_from("<H", data, 18)[0], data[4]) != machine:
        fail(f"{name}: not an ELF file for its ABI")
        return None
    path = Path(tmp) / name.replace("/", "_")
    path.write_bytes(data)
    return path


def build_id(tool, path):
    m = re.search(r"Build ID: ([0-9a-f]+)", readelf(tool, path, "-n"))
    return m.group(1) if m else None


def sections(tool, path):
    return set(re.findall(r"^\s*\[\s*\d+\]\s+(\S+)", readelf(tool, path, "-S"), re.M))


def check_elf(tool, name, data, machine, tmp):
    path = elf_file(name, data, machine, tmp)
    if path is None:
        return
    if {".symtab", ".debug_info"} & sections(tool, path):
        fail(f"{name}: not stripped (its symbols belong in the native-symbols archive)")
    for line in readelf(tool, path, "-l").splitlines():
        f = line.split()
        if f and f[0] == "LOAD" and int(f[-1], 16) % PAGE:
            fail(f"{name}: a LOAD segment aligned to {f[-1]}, not 16 KB")
    if re.search(r"\((RPATH|RUNPATH)\)", readelf(tool, path, "-d")):
        fail(f"{name}: has a run path (into the build tree)")
    if Path(name).stem != JNI:
        return
    exports = set()
    for line in readelf(tool, path, "--dyn-syms").splitlines():
        m = re.match(r"\s*\d+:\s+\S+\s+\d+\s+\w+\s+(\w+)\s+\w+\s+(\S+)\s+(\S+)", line)
        if m and m.group(1) != "LOCAL" and m.group(2) != "UND":
            exports.add(m.group(3))
    others = {e for e in exports if e != "JNI_OnLoad" and not e.startswith("Java_com_tarnwave_kdauth_")}
    if others or "JNI_OnLoad" not in exports:
        fail(f"{name}: exports {sorted(exports)}; only JNI_OnLoad and the native methods belong there")
    needed = set(re.findall(r"\(NEEDED\)\s+Shared library: \[(.+)\]", readelf(tool, path, "-d")))
    if not needed <= {f"{LIB}.so", "libc.so", "libdl.so", "libm.so"} or f"{LIB}.so" not in needed:
        fail(f"{name}: NEEDED {sorted(needed)}")


def check_zip_form(what, z):
    names = [i.filename for i in z.infolist()]
    if names != sorted(names):
        fail(f"{what}: entries are not in name order")
    for i in z.infolist():
        if i.date_time != STAMP:
            fail(f"{what}: {i.filename}: time stamp {i.date_time}")
    return names


def check_license(jar_entries, cj, yyjson_license):
    """META-INF/kdauth/LICENSE: the project's LICENSE, with yyjson's notice in it word for word."""
    if LICENSE_ENTRY not in jar_entries:
        return fail(f"classes.jar: no {LICENSE_ENTRY}")
    text = cj.read(LICENSE_ENTRY).decode()
    if text != (ROOT / "LICENSE").read_text():
        fail(f"classes.jar: {LICENSE_ENTRY} differs from the project's LICENSE")
    if yyjson_license.read_text().strip() not in text:
        fail(f"classes.jar: {LICENSE_ENTRY} lacks yyjson's notice as {yyjson_license} has it")


def check_pom(pom, version):
    ns = {"m": "http://maven.apache.org/POM/4.0.0"}
    try:
        root = ET.parse(pom).getroot()
    except ET.ParseError as e:
        return fail(f"{pom}: not XML: {e}")
    got = tuple(root.findtext(f"m:{k}", namespaces=ns) for k in ("groupId", "artifactId", "version", "packaging"))
    if got != ("com.tarnwave", "kdauth", version, "aar"):
        fail(f"POM: {got}, want com.tarnwave:kdauth:{version} aar")
    lic = [(e.findtext("m:name", namespaces=ns), e.findtext("m:url", namespaces=ns))
           for e in root.findall("m:licenses/m:license", ns)]
    if lic != [("MIT", "https://opensource.org/licenses/MIT")]:
        fail(f"POM: licences {lic}, want MIT alone")


def check_symbols(path, aar_zip, tool, tmp):
    """The unstripped libraries beside the AAR, one per AAR library, of the same build."""
    if not path.is_file():
        return fail(f"no {path.name} beside the AAR")
    with zipfile.ZipFile(path) as z:
        names = check_zip_form(path.name, z)
        want = {f"{abi}/{n}.so" for abi in ABIS for n in (LIB, JNI)}
        if set(names) != want:
            return fail(f"{path.name}: missing {sorted(want - set(names))}, unexpected {sorted(set(names) - want)}")
        for n in names:
            abi = n.split("/")[0]
            full = elf_file(f"symbols/{n}", z.read(n), ABIS[abi], tmp)
            lean = elf_file(f"jni/{n}", aar_zip.read(f"jni/{n}"), ABIS[abi], tmp)
            if full is None or lean is None:
                continue
            missing = {".symtab", ".debug_info"} - sections(tool, full)
            if missing:
                fail(f"{path.name}: {n} lacks {sorted(missing)}")
            ids = build_id(tool, full), build_id(tool, lean)
            if ids[0] is None or ids[0] != ids[1]:
                fail(f"{path.name}: {n} has build ID {ids[0]}, the AAR's jni/{n} {ids[1]}")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("aar")
    ap.add_argument("ndk_major", type=int)
    ap.add_argument("readelf")
    ap.add_argument("--yyjson-license", type=Path, required=True,
                    help="yyjson's LICENSE from the source tree that the libraries were built from")
    ap.add_argument("--pom", help="the POM of the local Maven folder")
    opts = ap.parse_args()
    aar, ndk, tool = opts.aar, opts.ndk_major, opts.readelf
    mod = "prefab/modules/kdauth"
    want = {"AndroidManifest.xml", "classes.jar", "proguard.txt", "prefab/prefab.json", f"{mod}/module.json",
            f"{mod}/include/kdauth.h"}
    for abi in ABIS:
        want |= {f"jni/{abi}/{LIB}.so", f"jni/{abi}/{JNI}.so", f"{mod}/libs/android.{abi}/abi.json",
                 f"{mod}/libs/android.{abi}/{LIB}.so"}
    with zipfile.ZipFile(aar) as z, tempfile.TemporaryDirectory() as tmp:
        infos = z.infolist()
        names = [i.filename for i in infos]
        if set(names) != want:
            fail(f"entries: missing {sorted(want - set(names))}, unexpected {sorted(set(names) - want)}")
        if names != sorted(names):
            fail("entries are not in name order")
        raw = Path(aar).read_bytes()
        for i in infos:
            if i.date_time != STAMP:
                fail(f"{i.filename}: time stamp {i.date_time}")
            if i.filename.endswith(".so"):
                n, e = struct.unpack_from("<HH", raw, i.header_offset + 26)
                start = i.header_offset + 30 + n + e
                if i.compress_type != zipfile.ZIP_STORED or start % PAGE:
                    fail(f"{i.filename}: {'stored' if i.compress_type == zipfile.ZIP_STORED else 'compressed'}, "
                         f"data at {start} ({start % PAGE} past a 16 KB boundary)")
                abi = re.search(r"(?:^jni/|/android\.)([^/]+)/", i.filename).group(1)
                check_elf(tool, i.filename, z.read(i), ABIS.get(abi, (0, 0)), tmp)
        for abi in ABIS:
            sizes = [z.getinfo(f"jni/{abi}/{n}.so").file_size for n in (LIB, JNI) if f"jni/{abi}/{n}.so" in names]
            if sum(sizes) > MAX_PAYLOAD:
                fail(f"jni/{abi}/: {' + '.join(map(str, sizes))} = {sum(sizes)} bytes, over {MAX_PAYLOAD}")
        if failures:
            return names

        man = ET.fromstring(z.read("AndroidManifest.xml"))
        a = "{http://schemas.android.com/apk/res/android}"
        sdk = man.find("uses-sdk")
        if man.get("package") != "com.tarnwave.kdauth" or sdk is None or sdk.get(a + "minSdkVersion") != "28":
            fail("AndroidManifest.xml: want package com.tarnwave.kdauth and minSdkVersion 28")

        jar = Path(tmp) / "classes.jar"
        jar.write_bytes(z.read("classes.jar"))
        with zipfile.ZipFile(jar) as cj:
            cls = cj.namelist()
            for n in cls:
                if n == LICENSE_ENTRY:
                    continue
                if not re.fullmatch(r"com/tarnwave/kdauth/[A-Za-z$]+\.class", n):
                    fail(f"classes.jar: {n} does not belong there")
                elif struct.unpack_from(">H", cj.read(n), 6)[0] > 55:
                    fail(f"classes.jar: {n} is newer than Java 11 bytecode")
            check_license(cls, cj, opts.yyjson_license)
        rules = z.read("proguard.txt").decode()
        for c in GLUE_CLASSES:
            if f"com/tarnwave/kdauth/{c}.class" not in cls:
                fail(f"classes.jar: no {c}")
            if f"com.tarnwave.kdauth.{c} " not in rules:
                fail(f"proguard.txt: no rule for {c}")

        pf = load_json(z, "prefab/prefab.json")
        members("prefab.json", pf, {
            "schema_version": is_int, "name": lambda v: isinstance(v, str) and v != "",
            "dependencies": str_list,
            "version": lambda v: isinstance(v, str) and re.fullmatch(r"\d+(\.\d+){0,3}", v) is not None,
        }, required=("schema_version", "name", "dependencies"))
        if pf and (pf.get("schema_version") != 2 or pf.get("name") != "kdauth"):
            fail("prefab.json: want schema_version 2 and name kdauth")
        header = (ROOT / "include" / "kdauth.h").read_text()
        version = re.search(r'KDAUTH_VERSION_STRING "([^"]+)"', header).group(1)
        if pf and pf.get("version") != version or not Path(aar).name == f"kdauth-{version}.aar":
            fail(f"prefab.json or the file name: want version {version}")
        md = load_json(z, f"{mod}/module.json")
        lib_schema = {"export_libraries": str_list, "library_name": lambda v: isinstance(v, str)}
        members("module.json", md, dict(lib_schema, android=lambda v: isinstance(v, dict)))
        if isinstance(md, dict) and isinstance(md.get("android"), dict):
            members("module.json android", md["android"], lib_schema)
        if md and md.get("library_name") != LIB:
            fail(f"module.json: library_name {md.get('library_name')!r}, want {LIB!r}")
        if z.read(f"{mod}/include/kdauth.h").decode() != header:
            fail("include/kdauth.h differs from the project's header")
        for abi in ABIS:
            d = f"{mod}/libs/android.{abi}"
            aj = load_json(z, f"{d}/abi.json")
            members(f"{abi} abi.json", aj, {
                "abi": lambda v: v == abi, "api": is_int, "ndk": is_int, "stl": lambda v: v in STLS,
                "static": lambda v: isinstance(v, bool),
            }, required=("abi", "api", "ndk", "stl", "static"))
            if aj and (aj.get("api"), aj.get("ndk"), aj.get("stl"), aj.get("static")) != (28, ndk, "none", False):
                fail(f"{abi} abi.json: want api 28, ndk {ndk}, stl none, static false; got {aj}")
            if z.read(f"{d}/{LIB}.so") != z.read(f"jni/{abi}/{LIB}.so"):
                fail(f"{d}/{LIB}.so differs from jni/{abi}/")
        if opts.pom:
            check_pom(opts.pom, version)
        check_symbols(Path(aar).with_name(f"kdauth-{version}-native-symbols.zip"), z, tool, tmp)
    return names


if __name__ == "__main__":
    entries = main()
    for f in failures:
        print(f"aar: {f}", file=sys.stderr)
    if failures:
        sys.exit(1)
    print(f"aar: {Path(sys.argv[1]).name}: {len(entries)} entries, layout and Prefab metadata as they should be, "
          f".so entries stripped, stored and 16 KB-aligned, at most {MAX_PAYLOAD} bytes per ABI, the licence with "
          f"yyjson's notice in classes.jar; the native symbols beside it of the same builds")
    with zipfile.ZipFile(sys.argv[1]) as z:
        for abi in ABIS:
            lib, jni = (z.getinfo(f"jni/{abi}/{n}.so").file_size for n in (LIB, JNI))
            print(f"aar: jni/{abi}/: {LIB}.so {lib:,} + {JNI}.so {jni:,} = {lib + jni:,} bytes")
