#!/usr/bin/env bash
# Instructions per call (callgrind), time per call (Google Benchmark) and heap
# allocations per call of every benchmark case, as one markdown table, then
# the ratios that matter and the thread scaling. Instruction counts repeat
# from run to run even on a busy machine; the times do not.
#
#   bash bench/callgrind.sh [BUILD_DIR]        default build/bench
#   bash bench/callgrind.sh --write doc/performance.md [BUILD_DIR]
#                              also puts the tables into that page, between
#                              its "bench/callgrind.sh: begin" and "end" marks
#
# Environment:
#   KDAUTH_BENCH_CALLS=200     calls per callgrind run
#   KDAUTH_BENCH_MIN_TIME=0.2  seconds per Google Benchmark case
#   KDAUTH_BENCH_FILTER=REGEX  only the matching cases
#   KDAUTH_BENCH_ANNOTATE="BM_session_policy_json/typical ..."
#                              also print callgrind_annotate's top functions
#                              (inclusive) for these cases
#   KDAUTH_BENCH_KEEP=DIR      keep the callgrind outputs in DIR
#
# Build first: cmake --preset bench && cmake --build --preset bench
set -euo pipefail
cd "$(dirname "$0")/.."

write=""
if [ "${1:-}" = --write ]; then
  write=${2:?--write needs a file}
  shift 2
  grep -q '^<!-- bench/callgrind.sh: begin -->$' "$write" && grep -q '^<!-- bench/callgrind.sh: end -->$' "$write" ||
    { echo "callgrind.sh: $write has no bench/callgrind.sh begin/end marks" >&2; exit 1; }
fi
build=${1:-build/bench}
bin="$build/bench"
for exe in kdauth-bench kdauth-bench-driver kdauth-bench-driver-allocs; do
  [ -x "$bin/$exe" ] || { echo "callgrind.sh: $bin/$exe not built" >&2; exit 1; }
done
command -v valgrind >/dev/null || { echo "callgrind.sh: valgrind is not installed" >&2; exit 1; }

work=${KDAUTH_BENCH_KEEP:-$(mktemp -d)}
mkdir -p "$work"
[ -n "${KDAUTH_BENCH_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT

tables="$work/tables.md"
BIN="$bin" WORK="$work" python3 - <<'PY' | tee "$tables"
import json, os, platform, re, subprocess, sys
from concurrent.futures import ThreadPoolExecutor

bin_dir, work = os.environ["BIN"], os.environ["WORK"]
calls = int(os.environ.get("KDAUTH_BENCH_CALLS", "200"))
min_time = os.environ.get("KDAUTH_BENCH_MIN_TIME", "0.2")
flt = re.compile(os.environ.get("KDAUTH_BENCH_FILTER", "."))
annotate = os.environ.get("KDAUTH_BENCH_ANNOTATE", "").split()
driver = os.path.join(bin_dir, "kdauth-bench-driver")
allocs_driver = os.path.join(bin_dir, "kdauth-bench-driver-allocs")

cases = [c for c in subprocess.check_output([driver, "--list"], text=True).split() if flt.search(c)]

def out_file(case, n):
    return os.path.join(work, "callgrind.%s.%d.out" % (case.replace("/", "_"), n))

def instructions(case, n):
    out = out_file(case, n)
    subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, driver, case,
                    str(n)], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(out) as f:
        for line in f:
            if line.startswith(("summary:", "totals:")):
                return int(line.split()[1])
    raise RuntimeError("no total in " + out)

def per_call(case):
    return (instructions(case, calls) - instructions(case, 0)) / calls

def allocs(case):
    text = subprocess.check_output([allocs_driver, case, str(calls)], text=True).split()
    return float(text[1]), float(text[3])

jobs = min(4, os.cpu_count() or 1)
with ThreadPoolExecutor(jobs) as pool:
    instr = dict(zip(cases, pool.map(per_call, cases)))
alloc = {c: allocs(c) for c in cases}

# Google Benchmark times, one run of everything selected
gb_filter = "|".join(re.escape(c) + "$" for c in cases) + "|BM_threads/"
gb = json.loads(subprocess.check_output(
    [os.path.join(bin_dir, "kdauth-bench"), "--benchmark_filter=" + gb_filter,
     "--benchmark_min_time=" + min_time, "--benchmark_format=json"], text=True))
ns = {}
threads = []
for b in gb["benchmarks"]:
    t = b["real_time"] * {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
    if b["name"].startswith("BM_threads/"):
        threads.append((b["threads"], b.get("items_per_second", 0.0)))
    else:
        ns[b["name"]] = t
ctx = gb["context"]

def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown CPU"

print("Machine: %s, nproc %s, %s; yyjson %s; peers: %s; %d calls per callgrind run."
      % (cpu_model(), ctx.get("nproc", "?"), platform.platform(), ctx.get("yyjson", "?"),
         ctx.get("peers", "?"), calls))
print("Inputs: typical token %s bytes, large token %s bytes (%s permissions), malformed %s and "
      "%s bytes, cookie header %s bytes.\n"
      % (ctx.get("typical_token_bytes"), ctx.get("large_token_bytes"),
         ctx.get("large_token_permissions"), ctx.get("malformed_token_bytes"),
         ctx.get("malformed_large_token_bytes"), ctx.get("cookie_header_bytes")))

print("| Case | Instructions/call | Time/call (ns) | Allocations/call | Bytes allocated/call |")
print("|---|---:|---:|---:|---:|")
for c in cases:
    a, b = alloc[c]
    t = ns.get(c)
    print("| %s | %.0f | %s | %.1f | %.0f |" % (c, instr[c], "%.0f" % t if t else "-", a, b))

def ratio(num, den, target, label):
    if num not in instr or den not in instr or not instr[den]:
        return
    r = instr[num] / instr[den]
    rt = ns[num] / ns[den] if num in ns and den in ns else float("nan")
    print("| %s | %.2fx | %.2fx | <= %.2fx | %s |" % (label, r, rt, target,
                                                      "met" if r <= target else "NOT met"))

# only the instruction ratio is judged: it repeats from run to run, the time ratio does not
print("\n| Ratio | Instructions | Time | Target (instructions) | Instructions within target |")
print("|---|---:|---:|---:|---|")
ratio("BM_session_policy_json/typical", "BM_floor_policy_double/typical", 1.15,
      "policy / double-path floor, typical")
ratio("BM_session_policy_json/large", "BM_floor_policy_double/large", 1.2,
      "policy / double-path floor, large")
ratio("BM_parse_jwt_claims_json/typical", "BM_floor_claims/typical", 1.15,
      "claims / claims floor, typical")
ratio("BM_parse_jwt_claims_json/large", "BM_floor_claims/large", 1.15,
      "claims / claims floor, large")
for peer in ("libjwt", "cppjwt"):
    for size in ("typical", "large"):
        name = "BM_peer_%s/%s" % (peer, size)
        if name in instr:
            print("| %s / policy, %s | %.2fx | %s | | |" % (
                peer, size, instr[name] / instr["BM_session_policy_json/" + size],
                "%.2fx" % (ns[name] / ns["BM_session_policy_json/" + size])
                if name in ns and "BM_session_policy_json/" + size in ns else "-"))

sizes = {"BM_parse_jwt_claims_json/malformed": "malformed_token_bytes",
         "BM_parse_jwt_claims_json/malformed_large": "malformed_large_token_bytes",
         "BM_session_policy_json/malformed": "malformed_token_bytes",
         "BM_session_policy_json/malformed_large": "malformed_large_token_bytes"}
def per_byte(label, n, ipb):
    print("| %s | %d | %.2f | <= 2 | %s |" % (label, n, ipb, "met" if ipb <= 2 else "NOT met"))

print("\n| Refused token | Bytes | Instructions/byte | Target | |")
print("|---|---:|---:|---:|---|")
for c, key in sizes.items():
    if c in instr and ctx.get(key):
        n = int(ctx[key])
        per_byte(c, n, instr[c] / n)
small, large = "BM_parse_jwt_claims_json/malformed", "BM_parse_jwt_claims_json/malformed_large"
if small in instr and large in instr:
    dn = int(ctx["malformed_large_token_bytes"]) - int(ctx["malformed_token_bytes"])
    per_byte("shape check alone (difference of the two)", dn, (instr[large] - instr[small]) / dn)

if threads:
    threads.sort()
    base = threads[0][1] if threads[0][0] == 1 else None
    print("\n| Threads (nproc %s) | Policy calls/s (typical) | Scaling vs linear |" % ctx.get("nproc"))
    print("|---:|---:|---:|")
    for n, ips in threads:
        print("| %d | %.0f | %s |" % (n, ips, "%.2f" % (ips / (n * base)) if base else "-"))

for c in annotate:
    if c not in cases:
        continue
    # a run that collects inside the measured loop only
    out = os.path.join(work, "callgrind.%s.annotate.out" % c.replace("/", "_"))
    subprocess.run(["valgrind", "--tool=callgrind", "--toggle-collect=measured_calls*",
                    "--callgrind-out-file=" + out, driver, c, str(calls)], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for mode in ("no", "yes"):
        print("\n%s: instructions per call by function, %s (callgrind_annotate)\n"
              % (c, "self" if mode == "no" else "inclusive"))
        text = subprocess.check_output(["callgrind_annotate", "--inclusive=" + mode,
                                        "--threshold=99", out], text=True)
        print("| Instructions/call | Function |")
        print("|---:|---|")
        shown = 0
        # inclusive: the frames above the measured loop are the whole run
        started = mode == "no"
        for line in text.splitlines():
            if not started:
                started = "measured_calls" in line
                continue
            m = re.match(r"\s*([\d,]+) \(\s*[\d.]+%\)\s+(.*)$", line)
            if not m or "PROGRAM TOTALS" in line:
                continue
            n = int(m.group(1).replace(",", "")) / calls
            if n < 20:
                break
            fn = re.sub(r"^\S*:", "", m.group(2), count=1) if "???:" in m.group(2) else m.group(2)
            fn = re.sub(r" \[/\S*/", " [", fn)
            print("| %.0f | `%s` |" % (n, fn[:110]))
            shown += 1
            if shown >= 30:
                break
PY

if [ -n "$write" ]; then
  TABLES="$tables" python3 - "$write" <<'PY'
import os, subprocess, sys
page = sys.argv[1]
text = open(page, encoding="utf-8").read()
begin, end = "<!-- bench/callgrind.sh: begin -->\n", "<!-- bench/callgrind.sh: end -->\n"
head, rest = text.split(begin, 1)
_, tail = rest.split(end, 1)
commit = subprocess.run(["git", "rev-parse", "--short", "HEAD"], capture_output=True, text=True).stdout.strip()
tables = open(os.environ["TABLES"], encoding="utf-8").read().rstrip("\n")
note = "Written by `bash bench/callgrind.sh --write %s` at commit %s.\n\n" % (page, commit or "?")
open(page, "w", encoding="utf-8").write(head + begin + note + tables + "\n" + end + tail)
print("callgrind.sh: wrote the tables into " + page)
PY
fi
