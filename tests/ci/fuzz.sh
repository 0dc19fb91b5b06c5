# libFuzzer targets under ASan and UBSan: each target ~30 s, two at a time;
# any crash, leak, timeout or violated property fails the stage.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need_packages "${suite_packages[@]}" clang libclang-rt-14-dev
# the unit tests run in the other stages; here only the fuzz targets are built
preset_build fuzz -DKDAUTH_BUILD_TESTS=OFF
# libFuzzer's feedback from the JSON reader: its coverage counters and comparison hooks
yyjson_compiled_with build/fuzz "coverage instrumentation" " __sancov_cntrs " " UND __sanitizer_cov_trace_cmp"
# the corpus replays and the planted faults, as libFuzzer runs them
ctest --test-dir build/fuzz/fuzz -j "$KDAUTH_JOBS" --no-tests=error
KDAUTH_FUZZ_BUILD=build/fuzz KDAUTH_FUZZ_JOBS=2 bash fuzz/run.sh all "${KDAUTH_FUZZ_SECONDS:-30}"
