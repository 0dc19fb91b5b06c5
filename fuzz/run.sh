#!/usr/bin/env bash
# Runs the libFuzzer targets for a bounded time, each on a scratch copy of its
# committed corpus and regression inputs, so new finds never land in the tree.
#
#   fuzz/run.sh [TARGET|all] [SECONDS] [LIBFUZZER_OPTION...]
#     TARGET   claims session_policy extract_token cookie_value login_request
#              web_login_url guid inspect, or all (the default)
#     SECONDS  time per target (default 60)
#
# Environment:
#   KDAUTH_FUZZ_BUILD  build folder (default build/fuzz); configured with the
#                      fuzz preset when it does not exist yet
#   KDAUTH_FUZZ_JOBS   targets that run at the same time (default 1)
#   KDAUTH_FUZZ_KEEP   a folder: each target fuzzes KEEP/<target>/ (seeded
#                      from the corpus as the scratch copy is) and leaves it
#                      there, grown, for `-merge=1` into fuzz/corpus/<target>/
#
# A crash, leak, timeout or out-of-memory input is saved to
# fuzz/artifacts/<target>/ (git-ignored) and the script exits non-zero. Turn
# each one into a regression input: copy it to fuzz/regressions/<target>/.
# Logs go to <build>/fuzz-logs/<target>/: libFuzzer's own output as
# <target>.log, and with -jobs=N also the fuzz-<job>.log of each job, which
# libFuzzer writes into the folder it runs in.
set -euo pipefail
cd "$(dirname "$0")/.."

all_targets=(claims session_policy extract_token cookie_value login_request web_login_url guid inspect)
which=${1:-all}
secs=${2:-60}
extra=("${@:3}")
build=${KDAUTH_FUZZ_BUILD:-build/fuzz}
root=$(pwd)
case $build in /*) abs_build=$build ;; *) abs_build=$root/$build ;; esac
jobs=${KDAUTH_FUZZ_JOBS:-1}

if [ "$which" = all ]; then
  targets=("${all_targets[@]}")
elif [[ " ${all_targets[*]} " == *" $which "* ]]; then
  targets=("$which")
else
  echo "unknown target '$which'; one of: ${all_targets[*]} all" >&2
  exit 2
fi
if ! [[ "$secs" =~ ^[0-9]+$ ]] || [ "$secs" -eq 0 ]; then
  echo "SECONDS must be a positive whole number, not '$secs'" >&2
  exit 2
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset fuzz -B "$build"
fi
build_targets=()
for t in "${targets[@]}"; do build_targets+=(--target "kdauth_fuzz_$t"); done
# the sanitizer options of every stage
source "$root/tests/ci/lib.sh"
cmake --build "$build" "${build_targets[@]}" -j "$KDAUTH_JOBS"

# run_one TARGET: fuzzes one target; its exit status is libFuzzer's.
run_one() {
  local t=$1
  local bin="$abs_build/fuzz/${t}_fuzzer"
  local logdir="$abs_build/fuzz-logs/$t"
  local scratch log rc=0
  if [ -n "${KDAUTH_FUZZ_KEEP:-}" ]; then
    case $KDAUTH_FUZZ_KEEP in /*) scratch=$KDAUTH_FUZZ_KEEP/$t ;; *) scratch=$root/$KDAUTH_FUZZ_KEEP/$t ;; esac
    mkdir -p "$scratch"
  else
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/kdauth-fuzz-$t.XXXXXX")
  fi
  cp fuzz/corpus/"$t"/* "$scratch"/
  if [ -d "fuzz/regressions/$t" ]; then cp fuzz/regressions/"$t"/* "$scratch"/; fi
  mkdir -p "fuzz/artifacts/$t"
  rm -rf "$logdir"
  mkdir -p "$logdir"
  log="$logdir/$t.log"
  # run inside the log folder: that is where -jobs=N puts its fuzz-<job>.log
  (cd "$logdir" && "$bin" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 \
    -dict="$root/fuzz/$t.dict" -artifact_prefix="$root/fuzz/artifacts/$t/" -print_final_stats=1 \
    ${extra[@]+"${extra[@]}"} "$scratch") >"$log" 2>&1 || rc=$?
  [ -n "${KDAUTH_FUZZ_KEEP:-}" ] || rm -rf "$scratch"
  if [ "$rc" -ne 0 ]; then
    echo "== $t: FINDING (exit $rc), log $log"
    tail -n 60 "$log"
    ls -l "fuzz/artifacts/$t/"
  else
    # one final count per process (each job's log is copied into the main one
    # when the job ends): their sum is the target's total
    local runs
    runs=$(grep -o 'number_of_executed_units: [0-9]*' "$log" | awk '{ n += $2; k++ } END { if (k) print n }')
    echo "== $t: no finding (${runs:-?} runs in $secs s)"
  fi
  return "$rc"
}

status=$(mktemp -d "${TMPDIR:-/tmp}/kdauth-fuzz-status.XXXXXX")
trap 'rm -rf "$status"' EXIT
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  { rc=0; run_one "$t" || rc=$?; echo "$rc" >"$status/$t"; } &
done
wait

failed=0
for t in "${targets[@]}"; do
  [ "$(cat "$status/$t" 2>/dev/null || echo 1)" = 0 ] || failed=1
done
if [ "$failed" -ne 0 ]; then
  echo "fuzzing found faults; inputs are in fuzz/artifacts/" >&2
  exit 1
fi
echo "fuzzing: no findings"
