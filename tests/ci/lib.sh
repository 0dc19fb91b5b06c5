# Shared helpers of the stage scripts (sourced).
KDAUTH_JOBS=${KDAUTH_JOBS:-$(n=$(nproc); [ "$n" -gt 8 ] && n=8; echo "$n")}
export CTEST_PARALLEL_LEVEL=$KDAUTH_JOBS
export CTEST_OUTPUT_ON_FAILURE=1

# preset_build PRESET [cmake -D...]: configure and build a preset.
preset_build() {
  local p=$1; shift
  local log="build/$p.configure.log"
  mkdir -p build
  cmake --preset "$p" "$@" >"$log" 2>&1 || { cat "$log"; return 1; }
  cmake --build --preset "$p" -j "$KDAUTH_JOBS"
}

# preset_test PRESET [ctest args]: run the preset's tests.
preset_test() {
  local p=$1; shift
  ctest --preset "$p" -j "$KDAUTH_JOBS" "$@"
}
