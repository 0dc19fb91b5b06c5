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

# The packages that a build with the tests on needs (GoogleTest; the Java and
# Python clients' tests, registered to fail when their JDK, JNA or Python is
# missing; readelf for the ABI check; xz for Debian's copy of yyjson; git and jq for
# the docs tests; Unicode's data files, which the inspector's escape table is checked
# against), for the stages that build one:
#   need_packages "${suite_packages[@]}" OTHER...
suite_packages=(cmake ninja-build g++ binutils libgtest-dev python3 openjdk-17-jdk-headless libjna-java xz-utils git jq unicode-data)

# need_node STAGE: Node.js 20.19 or later and npm on PATH (the npm package's
# floor: require() of an ES module). Installs Debian's nodejs and npm when
# either is missing; where that Node is older (Debian 12's is 18), installs
# Node.js $KDAUTH_NODE_VERSION from the npm registry (the node-linux-<arch>
# package, a Node binary in an npm package) into build/node and puts it first
# on PATH for the rest of the stage. Fails, saying why, if none will do.
KDAUTH_NODE_VERSION=22.24.0
node_new_enough() {
  node -e 'const [a, b] = process.versions.node.split(".").map(Number); process.exit((a === 20 && b >= 19) || (a === 22 && b >= 12) || a >= 23 ? 0 : 1)' 2>/dev/null
}
need_node() {
  local stage=$1 arch dir=$KDAUTH_ROOT/build/node old
  if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    need_packages nodejs npm || { echo "the $stage stage needs Node.js and npm" >&2; return 1; }
    hash -r
  fi
  node_new_enough && return 0
  old=$(node --version)
  case $(dpkg --print-architecture) in
    amd64) arch=x64 ;;
    arm64) arch=arm64 ;;
    *) echo "the $stage stage needs Node.js 20.19 or later (22.12 or later on 22), not $old" >&2; return 1 ;;
  esac
  if [ "$("$dir/node_modules/.bin/node" --version 2>/dev/null)" != "v$KDAUTH_NODE_VERSION" ]; then
    echo "Node.js $old is too old: installing node-linux-$arch@$KDAUTH_NODE_VERSION from npm into build/node"
    rm -rf "$dir"
    npm_config_cache="$dir/npm-cache" npm install --prefix "$dir" --no-audit --no-fund --no-update-notifier \
      --no-save "node-linux-$arch@$KDAUTH_NODE_VERSION" >/dev/null || return 1
  fi
  export PATH="$dir/node_modules/.bin:$PATH"
  hash -r
  node_new_enough ||
    { echo "the $stage stage needs Node.js 20.19 or later (22.12 or later on 22), not $(node --version)" >&2; return 1; }
  echo "Node.js $(node --version) from build/node (the system's is $old), npm $(npm --version)"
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
