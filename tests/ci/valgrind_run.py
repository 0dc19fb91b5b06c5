#!/usr/bin/env python3
"""Runs each test executable of a build tree once under valgrind memcheck.

    valgrind_run.py BUILD_DIR LOG_DIR JOBS

Reads LOG_DIR/tests.json (ctest --show-only=json-v1) and groups the GoogleTest
entries of one executable into a single run with one --gtest_filter, which is
far cheaper than one valgrind start per test. Skips tests labelled `alloc` or
`novalgrind` and tests whose command is not an ELF file of BUILD_DIR. Exits 1
when a run reports an error or a definite or indirect leak, or runs nothing.
"""
import concurrent.futures, json, os, subprocess, sys, time

build, logdir, jobs = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2]), int(sys.argv[3])
valgrind = ["valgrind", "--tool=memcheck", "--error-exitcode=1", "--leak-check=full",
            "--errors-for-leak-kinds=definite,indirect", "--show-leak-kinds=definite,indirect",
            "--num-callers=40", "--child-silent-after-fork=yes"]
skip_labels = {"alloc", "novalgrind"}

def is_build_elf(path):
    path = os.path.realpath(path)
    if not path.startswith(build + os.sep) or not os.path.isfile(path):
        return False
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"

with open(os.path.join(logdir, "tests.json")) as f:
    tests = json.load(f)["tests"]

groups, skipped = {}, []
for t in tests:
    props = {p["name"]: p["value"] for p in t.get("properties", [])}
    labels = set(props.get("LABELS", []))
    cmd = t.get("command") or []
    if props.get("DISABLED") or labels & skip_labels:
        continue
    if not cmd or not is_build_elf(cmd[0]):
        skipped.append(t["name"])
        continue
    filt = [a for a in cmd[1:] if a.startswith("--gtest_filter=")]
    rest = tuple(a for a in cmd[1:] if not a.startswith("--gtest_filter="))
    env = tuple(props.get("ENVIRONMENT", []))
    key = (cmd[0], rest, props.get("WORKING_DIRECTORY", build), env, bool(filt))
    groups.setdefault(key, []).append((t["name"], filt[0].split("=", 1)[1] if filt else None))

runs = []  # (label, argv, cwd, env)
for (exe, rest, cwd, env, gtest), members in groups.items():
    extra = dict(e.split("=", 1) for e in env)
    if gtest:
        flt = ":".join(m[1] for m in members)
        runs.append((os.path.basename(exe), [exe, "--gtest_filter=" + flt, *rest], cwd, extra, len(members)))
    else:
        for name, _ in members:
            runs.append((name, [exe, *rest], cwd, extra, 1))

def run(item):
    label, argv, cwd, extra, count = item
    log = os.path.join(logdir, label.replace("/", "_") + ".log")
    env = dict(os.environ, **extra)
    start = time.time()
    with open(log, "w") as out:
        try:
            rc = subprocess.run(valgrind + ["--log-file=" + log + ".vg"] + argv, cwd=cwd, env=env,
                                stdout=out, stderr=subprocess.STDOUT, timeout=900).returncode
        except subprocess.TimeoutExpired:
            rc = "timeout"
    return label, count, rc, time.time() - start, log

failed = 0
with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
    for label, count, rc, secs, log in pool.map(run, runs):
        ok = rc == 0
        failed += not ok
        print("%-6s %-40s %4d tests %6.1f s" % ("ok" if ok else "FAILED", label, count, secs))
        if not ok:
            print("  exit %s; valgrind report %s.vg, test output %s" % (rc, log, log))
            path = log + ".vg" if os.path.exists(log + ".vg") else log
            with open(path, errors="replace") as f:
                sys.stdout.writelines(f.readlines()[-60:])
if skipped:
    print("not run under valgrind (not an executable of this build): " + ", ".join(skipped))
print("valgrind: %d of %d executables clean" % (len(runs) - failed, len(runs)))
sys.exit(1 if failed or not runs else 0)
