# The test suite of a `dev` build under valgrind memcheck: zero errors and
# zero definite or indirect leaks. Each test executable of the build tree runs
# once under valgrind with all of its tests (one gtest filter), which is far
# cheaper than one valgrind start per test. Left out: the allocation-failure
# test (it replaces malloc itself), tests labelled `novalgrind`, and tests
# that are not executables of this build (scripts, the JVM).
#
#   bash tests/ci/valgrind.sh            build dev, then run
#   KDAUTH_VALGRIND_BUILD=build/x bash tests/ci/valgrind.sh   an existing build
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/ci/lib.sh

bdir=${KDAUTH_VALGRIND_BUILD:-}
if [ -z "$bdir" ]; then
  preset_build dev
  bdir=build/dev
fi
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
logdir="$bdir/valgrind"
rm -rf "$logdir"
mkdir -p "$logdir"

ctest --test-dir "$bdir" --show-only=json-v1 >"$logdir/tests.json"

python3 - "$bdir" "$logdir" "$KDAUTH_JOBS" <<'PY'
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
PY
