#!/usr/bin/env python3
"""Lists what in CMake files needs a CMake newer than 3.22.

The Android SDK's CMake packages go down to 3.22.1 (Android Studio's default),
so everything that a Gradle build reads (the top-level CMakeLists.txt, what it
includes on an Android configure, the scripts its build steps run) must work
with 3.22: cmake_minimum_required/cmake_policy no higher, no policy newer than
CMP0128, and none of the commands, keywords, variables and generator
expressions that later releases brought (the table below, 3.23 to 3.31).

    cmake_compat_check.py FILE...     prints each finding, exits 1 if any
"""
import re
import sys

LIMIT = (3, 22)
LAST_POLICY = 128  # CMP0128 is 3.22's newest

# (version, regex matched on code with comments and strings removed, what)
NEWER = [
    ((3, 23), r"\bFILE_SET\b", "FILE_SET (target_sources/install)"),
    ((3, 23), r"\bHEADER_SETS?\b|\bINTERFACE_HEADER_SETS\b", "header sets"),
    ((3, 24), r"\bFIND_PACKAGE_ARGS\b|\bOVERRIDE_FIND_PACKAGE\b", "FetchContent/find_package integration"),
    ((3, 24), r"\bDOWNLOAD_EXTRACT_TIMESTAMP\b", "DOWNLOAD_EXTRACT_TIMESTAMP"),
    ((3, 24), r"\$<LINK_LIBRARY:|\$<LINK_GROUP:", "$<LINK_LIBRARY>/$<LINK_GROUP>"),
    ((3, 24), r"\$<PATH:|\$<PATH_EQUAL:|\bPATH_EQUAL\b", "$<PATH:...>/PATH_EQUAL"),
    ((3, 24), r"\bCOMPILE_WARNING_AS_ERROR\b", "COMPILE_WARNING_AS_ERROR"),
    ((3, 24), r"\bSET_DEPENDENCY_PROVIDER\b", "cmake_language(SET_DEPENDENCY_PROVIDER)"),
    ((3, 24), r"\bREGISTRY_VIEW\b|\bNO_CMAKE_INSTALL_PREFIX\b", "find_* REGISTRY_VIEW/NO_CMAKE_INSTALL_PREFIX"),
    ((3, 24), r"\bfind_package\s*\([^)]*\bGLOBAL\b", "find_package(... GLOBAL)"),
    ((3, 24), r"\bARCHIVE_EXTRACT\b[^)]*\bTOUCH\b", "file(ARCHIVE_EXTRACT ... TOUCH)"),
    ((3, 25), r"^\s*(end)?block\s*\(", "block()/endblock()"),
    ((3, 25), r"\breturn\s*\(\s*PROPAGATE\b", "return(PROPAGATE)"),
    ((3, 25), r"\bGET_MESSAGE_LOG_LEVEL\b", "cmake_language(GET_MESSAGE_LOG_LEVEL)"),
    ((3, 25), r"\bSOURCE_FROM_(CONTENT|FILE|VAR)\b", "try_compile/try_run SOURCE_FROM_*"),
    ((3, 25), r"\badd_subdirectory\s*\([^)]*\bSYSTEM\b", "add_subdirectory(... SYSTEM)"),
    ((3, 25), r"\bVALIDATOR\b", "find_* VALIDATOR"),
    ((3, 26), r"\bCONFIGURE_LOG\b|\bLOG_DESCRIPTION\b", "message(CONFIGURE_LOG)"),
    ((3, 27), r"\$<LIST:|\$<COMPILE_ONLY:|\$<TARGET_IMPORT_FILE", "$<LIST>/$<COMPILE_ONLY>/$<TARGET_IMPORT_FILE>"),
    ((3, 27), r"^\s*cmake_file_api\s*\(", "cmake_file_api()"),
    ((3, 27), r"\bDEPENDS_EXPLICIT_ONLY\b", "add_custom_command(DEPENDS_EXPLICIT_ONLY)"),
    ((3, 28), r"\bJOB_SERVER_AWARE\b|\bCXX_MODULES_BMI\b", "JOB_SERVER_AWARE/CXX_MODULES_BMI"),
    ((3, 28), r"\bFetchContent_Declare\s*\([^)]*\bEXCLUDE_FROM_ALL\b", "FetchContent_Declare(EXCLUDE_FROM_ALL)"),
    ((3, 29), r"\bLINKER_TYPE\b", "LINKER_TYPE"),
    ((3, 29), r"\bif\s*\([^)]*\bIS_READABLE\b|\bIS_WRITABLE\b|\bIS_EXECUTABLE\b", "if(IS_READABLE...)"),
    ((3, 30), r"\$<QUOTE>|\bCMAKE_EXPORT_BUILD_DATABASE\b", "$<QUOTE>/build database"),
    ((3, 31), r"^\s*cmake_pkg_config\s*\(|\bCODEGEN\b|\$<STRING:", "cmake_pkg_config/CODEGEN/$<STRING>"),
]


def code_of(line):
    """The line without its comment and the contents of its quoted strings
    (generator expressions inside strings are kept: they are code)."""
    out, i, in_str = [], 0, False
    while i < len(line):
        c = line[i]
        if in_str:
            if c == "\\":
                i += 2
                continue
            if c == '"':
                in_str = False
                out.append('"')
            elif c == "$" and line.startswith("$<", i):
                j = line.find(">", i)
                j = len(line) if j < 0 else j + 1
                out.append(line[i:j])
                i = j
                continue
            elif c == "$" and line.startswith("${", i):
                out.append("$")
            i += 1
            continue
        if c == "#":
            break
        if c == '"':
            in_str = True
        out.append(c)
        i += 1
    return "".join(out)


def version(text):
    m = re.match(r"(\d+)\.(\d+)", text)
    return (int(m.group(1)), int(m.group(2))) if m else None


def check(path):
    findings = []
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    for n, raw in enumerate(lines, 1):
        code = code_of(raw)
        if not code.strip():
            continue
        m = re.search(r"\b(cmake_minimum_required|cmake_policy)\s*\(\s*VERSION\s+([0-9.]+)", code, re.I)
        if m and version(m.group(2)) and version(m.group(2)) > LIMIT:
            findings.append((n, f"{m.group(1)}(VERSION {m.group(2)}) is above 3.22"))
        for pm in re.finditer(r"\bCMP0*(\d+)\b", code):
            if int(pm.group(1)) > LAST_POLICY:
                findings.append((n, f"policy CMP{int(pm.group(1)):04d} is newer than 3.22"))
        for ver, rx, what in NEWER:
            if re.search(rx, code):
                findings.append((n, f"{what} needs CMake {ver[0]}.{ver[1]}"))
    return findings


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    total = 0
    for path in argv[1:]:
        for n, what in check(path):
            print(f"{path}:{n}: {what}")
            total += 1
    print(f"cmake 3.22 check: {len(argv) - 1} files, {total} findings")
    return 1 if total else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
