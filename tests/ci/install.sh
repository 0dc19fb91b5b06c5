# Installs the default build into a scratch prefix and builds the example
# consumer against the installed tree both ways, find_package and
# pkg-config, running each program. Checks that the licence is installed
# (<docdir>, share/doc/kdauth/LICENSE: the project's, ending in the notice of
# the yyjson that the library embeds, as yyjson's own LICENSE has it), the
# library file's LOAD segments (16 KB aligned, as Android 15 devices with
# 16 KB pages need) and that its stack is not executable. Last, as a
# subproject kdauth builds the library alone and installs nothing.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need_packages cmake ninja-build g++ binutils xz-utils pkg-config

lib_name=libbrindel-tarnwave-auth-session.so
work=build/install-check
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
prefix="$work/prefix"

preset_build default
cmake --install build/default --prefix "$prefix" >"$work/install.log"

fail() { echo "install check: $*" >&2; exit 1; }

# the installed tree
libfile=$(find "$prefix" -name "$lib_name" -type f | head -n 1)
[ -n "$libfile" ] || fail "$lib_name not installed"
libdir=$(dirname "$libfile")
for f in "$prefix/include/kdauth.h" "$libdir/cmake/kdauth/kdauthConfig.cmake" \
         "$libdir/cmake/kdauth/kdauthConfigVersion.cmake" "$libdir/cmake/kdauth/kdauthTargets.cmake" \
         "$libdir/pkgconfig/kdauth.pc" "$prefix/bin/kdauth-inspect" "$prefix/share/man/man1/kdauth-inspect.1"; do
  [ -f "$f" ] || fail "missing $f"
done
# the licence, ending in yyjson's notice word for word as the source tree it was built from has it
license=$prefix/share/doc/kdauth/LICENSE
cmp LICENSE "$license" || fail "$license is not the project's LICENSE"
yyjson_dir=$(sed -n 's/^FETCHCONTENT_SOURCE_DIR_YYJSON:[A-Z]*=//p' build/default/CMakeCache.txt)
yyjson_h=$(find build/default/_kdauth_deps -path '*/src/yyjson.h' 2>/dev/null | head -n 1 || true)
[ -n "$yyjson_h" ] && yyjson_dir=$(dirname "$(dirname "$yyjson_h")")
[ -f "$yyjson_dir/LICENSE" ] || fail "no LICENSE in the yyjson source tree '$yyjson_dir'"
tail -n "$(wc -l <"$yyjson_dir/LICENSE")" "$license" | cmp -s - "$yyjson_dir/LICENSE" \
  || fail "$license does not end in yyjson's notice as $yyjson_dir/LICENSE has it"
echo "licence: $license, the project's with yyjson's notice"
# nothing installed may point back into the build tree
if readelf -d "$libfile" | grep -Eq 'RPATH|RUNPATH'; then
  fail "the installed library carries a run path: $(readelf -d "$libfile" | grep -E 'RPATH|RUNPATH')"
fi
if grep -rqF "$(pwd)/build/default" "$libdir/cmake/kdauth" "$libdir/pkgconfig"; then
  fail "package files name the build tree"
fi
if readelf -d "$prefix/bin/kdauth-inspect" | grep -qF "$(pwd)/build"; then
  fail "the installed kdauth-inspect's run path names the build tree"
fi
# the ABI check of the installed library, with the installed inspector's run path
cmake -DLIB="$libfile" -DREADELF=readelf -DRUN_PATH_FILES="$prefix/bin/kdauth-inspect" \
      -P tests/abi_check.cmake >"$work/abi.log" 2>&1 || { cat "$work/abi.log"; fail "ABI check of the installed files"; }
grep 'run paths:' "$work/abi.log"
"$prefix/bin/kdauth-inspect" --version >"$work/inspect.out" || fail "installed kdauth-inspect failed"
grep -q 'self-test passed' "$work/inspect.out" || fail "installed kdauth-inspect: $(cat "$work/inspect.out")"

# LOAD segments 16 KB aligned, stack not executable
check_segments() {
  local f=$1 aligns stack
  aligns=$(readelf -lW "$f" | awk '$1 == "LOAD" { print $NF }' | sort -u)
  [ "$aligns" = "0x4000" ] || fail "$f: LOAD alignment $(echo $aligns), want 0x4000"
  stack=$(readelf -lW "$f" | awk '$1 == "GNU_STACK" { print $7 }')
  [ "$stack" = "RW" ] || fail "$f: GNU_STACK flags '$stack', want RW"
}
check_segments build/default/$lib_name
check_segments "$libfile"

# 1. find_package(kdauth CONFIG) through CMAKE_PREFIX_PATH
cmake -S examples/consumer -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
      >"$work/cmake-configure.log" 2>&1 || { cat "$work/cmake-configure.log"; fail "consumer configure"; }
cmake --build "$work/cmake" >"$work/cmake-build.log" 2>&1 || { cat "$work/cmake-build.log"; fail "consumer build"; }
"$work/cmake/kdauth-consumer"
readelf -d "$work/cmake/kdauth-consumer" | grep -q "NEEDED.*\[$lib_name\]" \
  || fail "the consumer does not link $lib_name by its soname"

# the version file: a 1.x package does not satisfy a request for 2.0
mkdir -p "$work/want2"
cat >"$work/want2/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(want2 LANGUAGES NONE)
find_package(kdauth 2.0 CONFIG REQUIRED)
CMAKE
if cmake -S "$work/want2" -B "$work/want2/build" -DCMAKE_PREFIX_PATH="$prefix" >"$work/want2.log" 2>&1; then
  fail "find_package(kdauth 2.0) accepted version 1.x"
fi

# 2. pkg-config through PKG_CONFIG_PATH, with the compiler called directly
export PKG_CONFIG_PATH="$libdir/pkgconfig"
version=$(sed -n 's/^#define KDAUTH_VERSION_STRING "\(.*\)"$/\1/p' include/kdauth.h)
[ "$(pkg-config --modversion kdauth)" = "$version" ] || fail "pkg-config --modversion: $(pkg-config --modversion kdauth)"
mkdir -p "$work/pkgconfig"
# shellcheck disable=SC2046  # the flags are meant to split
cc -std=c99 -Wall -Wextra -Werror -o "$work/pkgconfig/kdauth-consumer" examples/consumer/main.c \
   $(pkg-config --cflags --libs kdauth)
LD_LIBRARY_PATH="$(pkg-config --variable=libdir kdauth)" "$work/pkgconfig/kdauth-consumer"

# 3. as a subproject: the library alone, no inspector, tests or examples and
# no install rules (the parent installs what it ships)
mkdir -p "$work/parent"
cat >"$work/parent/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(parent LANGUAGES C CXX)
add_subdirectory("$KDAUTH_ROOT" kdauth)
CMAKE
cmake -S "$work/parent" -B "$work/parent/build" -G Ninja \
      ${yyjson_h:+"-DFETCHCONTENT_SOURCE_DIR_YYJSON=$(dirname "$(dirname "$(pwd)/$yyjson_h")")"} \
      >"$work/parent.log" 2>&1 || { cat "$work/parent.log"; fail "configure a parent project"; }
for v in KDAUTH_BUILD_TESTS KDAUTH_BUILD_TOOLS KDAUTH_BUILD_EXAMPLES KDAUTH_INSTALL; do
  grep -qx "$v:BOOL=OFF" "$work/parent/build/CMakeCache.txt" || fail "as a subproject, $v is not OFF by default"
done
cmake --build "$work/parent/build" >"$work/parent-build.log" 2>&1 || { cat "$work/parent-build.log"; fail "build a parent project"; }
cmake --install "$work/parent/build" --prefix "$work/parent/prefix" >/dev/null
[ -z "$(find "$work/parent/prefix" -type f 2>/dev/null)" ] || fail "as a subproject, kdauth installed files"

echo "install check passed: $prefix"
