#!/usr/bin/env python3
"""Makes kdauth-<version>.aar from the Android builds of the four ABIs.

    make_aar.py --ndk-home NDK --out DIR [--maven REPO] arm64-v8a=BUILD_DIR armeabi-v7a=BUILD_DIR \
        x86=BUILD_DIR x86_64=BUILD_DIR

BUILD_DIR is a build of the preset android-<abi> (the NDK's, or the
stand-in's in CI): its libbrindel-tarnwave-auth-session.so and
clients/android/libkdauth-jni.so go into jni/<abi>/, the first also into the
Prefab module for native code. The Java package is compiled here (javac
--release 11) into classes.jar. The version is the header's
KDAUTH_VERSION_STRING; "ndk" in abi.json is the major version in the NDK's
source.properties (Pkg.Revision). The libraries are stripped of what the
loader does not need (llvm-strip --strip-unneeded, as the Android Gradle
plugin strips them for an APK): the NDK's llvm-strip, else the one on PATH.

The project's LICENSE, which carries the notice of the yyjson that both
libraries embed, goes into classes.jar as META-INF/kdauth/LICENSE: a Java
resource, so the Android Gradle plugin packages it into the app's APK with the
libraries, under a name no other library uses (META-INF/LICENSE is a name
many jars use, and one that the plugin's default packaging rules drop).

Beside the AAR, kdauth-<version>-native-symbols.zip holds both libraries of
each ABI as linked, before stripping (<abi>/<name>.so: symbol tables and
debug information, the same build IDs), the form in which Google Play Console
and crash reporters take native debug symbols to symbolicate a native crash.

Both archives are reproducible: entries in name order, one fixed time stamp
and mode, no directory entries. The AAR's .so entries are stored (not
deflated) with their data 16 KB-aligned in the file, padded with the
alignment extra field that zipalign writes (0xd935), so
`zipalign -c -P 16 4` accepts it. With --maven REPO both are also put into a
local Maven folder, with a POM that names the licence (MIT), for the Gradle
line implementation("com.tarnwave:kdauth:<version>") (the symbols as the
artifact's classifier native-symbols). Prints the AAR's path.
"""
import argparse
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
HERE = ROOT / "clients" / "android"
LIB = "libbrindel-tarnwave-auth-session"
JNI = "libkdauth-jni"
# the ABIs that the Android Gradle plugin builds and packages by default
ABIS = ("arm64-v8a", "armeabi-v7a", "x86", "x86_64")
API = 28
# a fixed time for every entry (the earliest that every zip reader takes as is)
STAMP = (1980, 2, 1, 0, 0, 0)
PAGE = 16384
ALIGN_EXTRA_ID = 0xD935
POM = """<?xml version="1.0" encoding="UTF-8"?>
<project xmlns="http://maven.apache.org/POM/4.0.0"
    xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"
    xsi:schemaLocation="http://maven.apache.org/POM/4.0.0 http://maven.apache.org/xsd/maven-4.0.0.xsd">
  <modelVersion>4.0.0</modelVersion>
  <groupId>com.tarnwave</groupId>
  <artifactId>kdauth</artifactId>
  <version>%s</version>
  <packaging>aar</packaging>
  <name>kdauth</name>
  <description>Session token claims, session policy and login transport texts for Android</description>
  <licenses>
    <license>
      <name>MIT</name>
      <url>https://opensource.org/licenses/MIT</url>
      <distribution>repo</distribution>
      <comments>The native libraries embed yyjson, under the MIT License too; both notices are in META-INF/kdauth/LICENSE in classes.jar</comments>
    </license>
  </licenses>
</project>
"""


def version():
    m = re.search(r'#define KDAUTH_VERSION_STRING "([^"]+)"', (ROOT / "include" / "kdauth.h").read_text())
    return m.group(1)


def ndk_major(ndk_home):
    props = Path(ndk_home) / "source.properties"
    m = re.search(r"^Pkg\.Revision\s*=\s*(\d+)\.", props.read_text(), re.M)
    if not m:
        sys.exit(f"{props}: no Pkg.Revision")
    return int(m.group(1))


def strip_tool(ndk_home):
    found = sorted(Path(ndk_home).glob("toolchains/llvm/prebuilt/*/bin/llvm-strip"))
    tool = str(found[0]) if found else shutil.which("llvm-strip")
    if not tool:
        sys.exit("no llvm-strip, neither the NDK's nor on PATH")
    return tool


def stripped(tool, path, tmp):
    out = Path(tmp) / "stripped.so"
    subprocess.run([tool, "--strip-unneeded", "-o", str(out), str(path)], check=True)
    return out.read_bytes()


LICENSE_ENTRY = "META-INF/kdauth/LICENSE"


def write_zip(path, entries, align_so=False):
    """entries: {name: bytes}; written in name order."""
    with zipfile.ZipFile(path, "w") as zf:
        for name in sorted(entries):
            data = entries[name]
            zi = zipfile.ZipInfo(name, date_time=STAMP)
            zi.create_system = 3
            zi.external_attr = 0o100644 << 16
            if align_so and name.endswith(".so"):
                zi.compress_type = zipfile.ZIP_STORED
                # local header (30 bytes) + name + the extra field (4 + 2 + padding)
                start = zf.fp.tell() + 30 + len(name.encode()) + 6
                pad = -start % PAGE
                zi.extra = (ALIGN_EXTRA_ID.to_bytes(2, "little") + (2 + pad).to_bytes(2, "little")
                            + PAGE.to_bytes(2, "little") + bytes(pad))
            else:
                zi.compress_type = zipfile.ZIP_DEFLATED
            zf.writestr(zi, data, compresslevel=9 if zi.compress_type == zipfile.ZIP_DEFLATED else None)


def classes_jar(tmp):
    """The package's classes: Java 11 bytecode, no invokedynamic string
    concatenation (Android's D8 need not desugar it), AndroidX's annotation
    names compiled against stand-ins that stay out of the jar."""
    ann, out = tmp / "annotations", tmp / "classes"
    javac = ["javac", "--release", "11", "-encoding", "UTF-8", "-Xlint:all", "-Werror", "-XDstringConcat=inline"]
    subprocess.run(javac + ["-d", str(ann)] + sorted(map(str, (HERE / "annotations").rglob("*.java"))), check=True)
    subprocess.run(javac + ["-cp", str(ann), "-d", str(out)]
                   + sorted(map(str, (HERE / "java").rglob("*.java"))), check=True)
    entries = {p.relative_to(out).as_posix(): p.read_bytes() for p in out.rglob("*.class")}
    entries[LICENSE_ENTRY] = (ROOT / "LICENSE").read_bytes()
    jar = tmp / "classes.jar"
    write_zip(jar, entries)
    return jar.read_bytes()


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--ndk-home", required=True, help="the NDK that built the libraries (its source.properties)")
    ap.add_argument("--out", required=True, help="folder for kdauth-<version>.aar")
    ap.add_argument("--maven", help="also put it into this local Maven folder (com/tarnwave/kdauth/<version>/)")
    ap.add_argument("builds", nargs="+", help="ABI=BUILD_DIR for each of " + ", ".join(ABIS))
    a = ap.parse_args()
    builds = dict(b.split("=", 1) for b in a.builds)
    if sorted(builds) != sorted(ABIS):
        sys.exit(f"give a build for each of {', '.join(ABIS)}")
    ver, ndk = version(), ndk_major(a.ndk_home)

    entries = {
        "AndroidManifest.xml": (HERE / "AndroidManifest.xml").read_bytes(),
        "proguard.txt": (HERE / "proguard.txt").read_bytes(),
        "prefab/prefab.json": ('{"schema_version":2,"name":"kdauth","version":"%s","dependencies":[]}\n'
                               % ver).encode(),
        "prefab/modules/kdauth/module.json": ('{"export_libraries":[],"library_name":"%s"}\n' % LIB).encode(),
        "prefab/modules/kdauth/include/kdauth.h": (ROOT / "include" / "kdauth.h").read_bytes(),
    }
    strip = strip_tool(a.ndk_home)
    symbols = {}
    with tempfile.TemporaryDirectory() as tmp:
        for abi, bdir in builds.items():
            linked = {LIB: Path(bdir) / f"{LIB}.so", JNI: Path(bdir) / "clients" / "android" / f"{JNI}.so"}
            for name, path in linked.items():
                entries[f"jni/{abi}/{name}.so"] = stripped(strip, path, tmp)
                symbols[f"{abi}/{name}.so"] = path.read_bytes()
            lib = entries[f"jni/{abi}/{LIB}.so"]
            entries[f"prefab/modules/kdauth/libs/android.{abi}/{LIB}.so"] = lib
            entries[f"prefab/modules/kdauth/libs/android.{abi}/abi.json"] = (
                '{"abi":"%s","api":%d,"ndk":%d,"stl":"none","static":false}\n' % (abi, API, ndk)).encode()
        entries["classes.jar"] = classes_jar(Path(tmp))
    out = Path(a.out)
    out.mkdir(parents=True, exist_ok=True)
    aar = out / f"kdauth-{ver}.aar"
    write_zip(aar, entries, align_so=True)
    syms = out / f"kdauth-{ver}-native-symbols.zip"
    write_zip(syms, symbols)
    if a.maven:
        d = Path(a.maven) / "com" / "tarnwave" / "kdauth" / ver
        d.mkdir(parents=True, exist_ok=True)
        for f in (aar, syms):
            (d / f.name).write_bytes(f.read_bytes())
        (d / f"kdauth-{ver}.pom").write_text(POM % ver)
    print(aar)


if __name__ == "__main__":
    main()
