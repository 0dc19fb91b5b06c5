# Shared helpers of the stage scripts. Each stage sources this file by its own
# path (source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"), so a stage runs alone
# from any folder: sourcing it moves to the repository root.
cd "$(dirname "${BASH_SOURCE[0]}")/../.." || exit 1
KDAUTH_ROOT=$(pwd)

KDAUTH_JOBS=${KDAUTH_JOBS:-$(n=$(nproc); [ "$n" -gt 8 ] && n=8; echo "$n")}
export CTEST_PARALLEL_LEVEL=$KDAUTH_JOBS
export CTEST_OUTPUT_ON_FAILURE=1

# The sanitizer runtimes' options for every stage: stop at the first report.
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1}

# need_packages PKG...: installs the Debian packages that are missing (as
# root; otherwise names them and fails). Waits for another apt to finish.
need_packages() {
  local p missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "not root: install these packages yourself: ${missing[*]}" >&2
    return 1
  fi
  local apt=(apt-get -q -o DPkg::Lock::Timeout=600)
  export DEBIAN_FRONTEND=noninteractive
  # the package lists may be missing or old on a fresh machine
  "${apt[@]}" update >/dev/null || return 1
  "${apt[@]}" install -y --no-install-recommends "${missing[@]}" >/dev/null
}

# need_node STAGE: Node.js 20.19 or later and npm on PATH (the npm package's
# floor: require() of an ES module), else names what is missing and fails.
need_node() {
  local tool
  for tool in node npm; do
    command -v "$tool" >/dev/null || { echo "the $1 stage needs $tool (Node.js 20.19 or later)" >&2; return 1; }
  done
  node -e 'const [a, b] = process.versions.node.split(".").map(Number); process.exit((a === 20 && b >= 19) || (a === 22 && b >= 12) || a >= 23 ? 0 : 1)' ||
    { echo "the $1 stage needs Node.js 20.19 or later (22.12 or later on 22), not $(node --version)" >&2; return 1; }
}

# preset_build PRESET [cmake -D...]: configure and build a preset; under CI
# from scratch (no cached setting of an earlier run survives).
preset_build() {
  local p=$1; shift
  local log="build/$p.configure.log"
  mkdir -p build
  cmake --preset "$p" ${CI:+--fresh} "$@" >"$log" 2>&1 || { cat "$log"; return 1; }
  cmake --build --preset "$p" -j "$KDAUTH_JOBS"
}

# preset_test PRESET [ctest args]: run the preset's tests.
preset_test() {
  local p=$1; shift
  ctest --preset "$p" -j "$KDAUTH_JOBS" "$@"
}

# yyjson_compiled_with BUILD WHAT PATTERN...: the embedded yyjson's object in
# BUILD (compiled once, linked into the library and the programs) shows each
# PATTERN (an extended regex) among its sections and symbols as `readelf -SsW`
# lists them; so it was compiled with WHAT like the library around it.
yyjson_compiled_with() {
  local build=$1 what=$2 obj listing pat
  shift 2
  obj=$(find "$build" -path '*/kdauth_yyjson.dir/*' -name 'yyjson.c.o' | head -n 1)
  if [ -z "$obj" ]; then
    echo "no object file of the embedded yyjson under $build" >&2
    return 1
  fi
  listing=$(readelf -SsW "$obj")
  for pat in "$@"; do
    if ! grep -Eq -- "$pat" <<<"$listing"; then
      echo "$obj: yyjson compiled without $what (nothing matches '$pat')" >&2
      return 1
    fi
  done
  echo "yyjson compiled with $what"
}
