# Android, as far as this machine goes (there is no NDK and no device here),
# for each ABI of abi_table in tests/android/standin_ndk.sh (x86_64,
# arm64-v8a, armeabi-v7a, x86):
#
#  1. A stand-in NDK (build/android/ndk, laid out by
#     tests/android/standin_ndk.sh): bionic's headers
#     (../shared/android/bionic-include) as the sysroot's usr/include, link
#     stubs of libc.so, libdl.so and libm.so generated from Android's
#     published API-28 exports per ABI (tests/android/bionic-api28-symbols.tsv)
#     with their version nodes, crtbegin_so.o/crtend_so.o, and compiler-rt's
#     builtins (x86_64 from Debian's libclang-rt-19-dev, the others from the
#     arm64, armhf and i386 builds of the same package, pinned and unpacked
#     into the build tree). Its android.toolchain.cmake is
#     cmake/toolchains/android-standin.cmake: Debian's clang 19 for the
#     ABI's Android target (armeabi-v7a in Thumb-2), lld, --rtlib=compiler-rt,
#     the NDK's Release flags (FORTIFY included, so the imports are bionic's
#     checked entry points such as __strlen_chk). Its sysroot also has a
#     jni.h, as the NDK's has: the JDK's jni.h and jni_md.h (the same JNI
#     interface).
#  2. The presets android-<abi> configured against it, with GoogleTest made
#     unfindable (the tests must be off by default) and warnings as errors,
#     then built: a symbol Android 9 does not export fails the link. The
#     stubs are shown to refuse one such symbol.
#  3. readelf on every file: the twelve exports at KDAUTH_1.0, NEEDED exactly
#     libc.so and libdl.so, every import versioned from them and exported by
#     Android 9 for that architecture, no C++ runtime symbol, no TLS (emulated
#     TLS), LOAD segments 16 KB aligned, BIND_NOW, RELRO, non-executable
#     stack, no text relocations. An x86_64 Android configuration without
#     emulated TLS gets no TLS descriptors, although clang 19 offers them (the
#     probe says yes).
#  4. The Android-linked files run: a shim libc.so (soname libc.so, the same
#     version nodes) forwards each import to glibc, through an adapter for
#     bionic's own functions (__strlen_chk...) and for armeabi-v7a's softfp
#     strtod, and the unit, robustness and fuzz-replay tests, built for Linux
#     on the same architecture, load the Android-linked library in its place:
#     x86_64 and x86 natively, arm64-v8a and armeabi-v7a under qemu-user; then
#     the unloading test runs on it, and on the 32-bit ABIs the size bound
#     test (tests/android/size_bound_test.c). The presets also build the JNI
#     glue (clients/android); its file joins the kdauth library there, and
#     the shims serve both (tests/ci/aar.sh runs the Java tests on them).
#  5. Without ANDROID_NDK_HOME, an Android preset stops with one line.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# the Linux side of each ABI: Debian's cross toolchains and C libraries (and
# for x86's native runs the i386 C library and libstdc++ that amd64 installs
# as libc6-i386 and lib32stdc++6), qemu-user for the ARM ones
need_packages cmake ninja-build clang-19 lld-19 libclang-rt-19-dev binutils python3 dpkg xz-utils \
  g++ libgtest-dev googletest g++-aarch64-linux-gnu libc6-dev-arm64-cross g++-arm-linux-gnueabihf \
  libc6-dev-armhf-cross g++-i686-linux-gnu libc6-dev-i386-cross libc6-i386 lib32stdc++6 lib32gcc-s1 \
  qemu-user openjdk-17-jdk-headless

lib_name=libbrindel-tarnwave-auth-session.so
work=$KDAUTH_ROOT/build/android
ndk=$work/ndk
prebuilt=$ndk/toolchains/llvm/prebuilt/linux-x86_64
tsv=$KDAUTH_ROOT/tests/android/bionic-api28-symbols.tsv
# host library search paths would leak into the Android links
unset LIBRARY_PATH
mkdir -p "$work"

fail() { echo "android: $*" >&2; exit 1; }
source tests/android/standin_ndk.sh

# --- 1. the stand-in NDK ------------------------------------------------------
make_standin_ndk() {
  rm -rf "$ndk"
  standin_sysroot "$ndk" "$work" || fail "the stand-in sysroot"
  mkdir -p "$ndk/build/cmake"
  # the NDK release whose flags the toolchain file applies (abi.json's "ndk")
  printf 'Pkg.Desc = stand-in NDK made by tests/ci/android.sh\nPkg.Revision = 27.0.0\n' >"$ndk/source.properties"
  jdk_include=$(dirname "$(dirname "$(readlink -f "$(command -v javac)")")")/include
  cp "$jdk_include/jni.h" "$jdk_include/linux/jni_md.h" "$prebuilt/sysroot/usr/include/"
  cat >"$ndk/build/cmake/android.toolchain.cmake" <<EOF
# stand-in NDK made by tests/ci/android.sh
set(KDAUTH_ANDROID_STANDIN "$ndk")
include("$KDAUTH_ROOT/cmake/toolchains/android-standin.cmake")
EOF
}

# --- 5. an Android preset without ANDROID_NDK_HOME -------------------------------
check_missing_ndk_message() {
  local out
  if out=$(env -u ANDROID_NDK_HOME cmake --preset android-x86_64 -B "$work/no-ndk" 2>&1); then
    fail "the android-x86_64 preset configured without ANDROID_NDK_HOME"
  fi
  grep -qx '  set ANDROID_NDK_HOME to the Android NDK.s folder' <<<"$out" \
    || fail "without ANDROID_NDK_HOME the preset did not say what to set:"$'\n'"$out"
  echo "without ANDROID_NDK_HOME: $(grep -m1 'set ANDROID_NDK_HOME' <<<"$out" | sed 's/^ *//')"
}

# --- 2, 3. the Android builds and their checks ------------------------------------
yyjson_src=""
android_build() {
  local abi=$1 bdir=$KDAUTH_ROOT/build/android-$1 opts=() v hdr
  # no GoogleTest, neither installed nor as sources: configuring fails if the
  # tests are on
  opts=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DKDAUTH_GTEST_SOURCE_DIR=/nonexistent -DKDAUTH_WERROR=ON)
  [ -n "$yyjson_src" ] && opts+=("-DFETCHCONTENT_SOURCE_DIR_YYJSON=$yyjson_src")
  rm -rf "$bdir"
  ANDROID_NDK_HOME=$ndk preset_build "android-$abi" "${opts[@]}" || fail "build android-$abi"
  for v in KDAUTH_BUILD_TESTS KDAUTH_BUILD_TOOLS KDAUTH_BUILD_EXAMPLES; do
    grep -qx "$v:BOOL=OFF" "$bdir/CMakeCache.txt" || fail "android-$abi: $v is not OFF by default"
  done
  if [ -z "$yyjson_src" ]; then
    hdr=$(find "$bdir/_kdauth_deps" -path '*/src/yyjson.h' 2>/dev/null | head -n 1)
    [ -n "$hdr" ] && yyjson_src=$(dirname "$(dirname "$hdr")")
  fi
  yyjson_compiled_with "$bdir" "the stack protector" " UND __stack_chk_fail$"
  cmake -DLIB="$bdir/$lib_name" -DREADELF=readelf "-DNEEDED_ALLOWED=libc.so;libdl.so" \
        -P tests/abi_check.cmake
  cmake -DLIB="$bdir/$lib_name" -DREADELF=readelf -DSYMBOLS="$tsv" -DABI="$(tsv_abi "$abi")" "-DNEEDED=libc.so;libdl.so" \
        -P tests/android/elf_check.cmake
}

# The stubs refuse what Android 9 does not export: explicit_bzero (API 34)
# does not link, memset does.
check_stubs_refuse() {
  local abi=$1 dir=$work/refuse-$1 cc
  mkdir -p "$dir"
  cc=(clang-19 --target="$(triple_of "$abi")" --sysroot="$prebuilt/sysroot" -resource-dir="$prebuilt/lib/clang/resource"
      -fuse-ld=lld --rtlib=compiler-rt -nostdlib++ -shared -fPIC -Wl,--no-undefined)
  printf 'void *memset(void *, int, unsigned long);\nvoid f(char *p) { memset(p, 0, 1); }\n' >"$dir/ok.c"
  printf 'void explicit_bzero(void *, unsigned long);\nvoid f(char *p) { explicit_bzero(p, 1); }\n' >"$dir/no.c"
  "${cc[@]}" "$dir/ok.c" -o "$dir/ok.so" || fail "$abi: the stubs refuse memset"
  if "${cc[@]}" "$dir/no.c" -o "$dir/no.so" 2>"$dir/no.log"; then
    fail "$abi: the stubs let explicit_bzero link"
  fi
  grep -q 'undefined symbol: explicit_bzero' "$dir/no.log" || { cat "$dir/no.log"; fail "$abi: unexpected link error"; }
}

# Android's x86-64 loader has no TLS descriptors: an x86-64 Android build
# with ELF TLS (API 29 and up) must not ask for them, even from a compiler
# that offers -mtls-dialect=gnu2 (clang 19 does: the probe must say yes).
check_no_tlsdesc() {
  local bdir=$work/tlsdesc-probe log=$work/tlsdesc-probe.log
  rm -rf "$bdir"
  ANDROID_NDK_HOME=$ndk cmake --preset android-x86_64 -B "$bdir" -DKDAUTH_EMULATED_TLS=OFF \
        ${yyjson_src:+"-DFETCHCONTENT_SOURCE_DIR_YYJSON=$yyjson_src"} >"$log" 2>&1 \
    || { cat "$log"; fail "configure the TLS-dialect probe"; }
  grep -qx 'KDAUTH_HAVE_TLS_GNU2:INTERNAL=1' "$bdir/CMakeCache.txt" \
    || fail "the stand-in's clang does not offer -mtls-dialect=gnu2: the probe proves nothing"
  if grep -q -- '-mtls-dialect=gnu2' "$bdir/build.ninja"; then
    fail "an x86-64 Android build asks for TLS descriptors (-mtls-dialect=gnu2)"
  fi
}

# --- 4. run the Android-linked files ------------------------------------------
# Each ABI's Linux side, from its row of abi_table (tests/android/standin_ndk.sh):
# the GNU triple of Debian's toolchain for it, and whether its programs run
# natively (x86_64, and x86 on the kernel's 32-bit support with Debian's
# libc6-i386) or under qemu-user with the cross C library's folder.
linux_root() {
  case $(linux_triple_of "$1") in
    x86_64-linux-gnu) echo / ;;
    *) echo "/usr/$(linux_triple_of "$1")" ;;
  esac
}
# the glibc that the ABI's programs load here, which the shims forward to
glibc_dir() {
  case $(linux_triple_of "$1") in
    x86_64-linux-gnu) echo /lib/x86_64-linux-gnu ;;
    i686-linux-gnu) echo /lib32 ;;
    *) echo "/usr/$(linux_triple_of "$1")/lib" ;;
  esac
}
qemu_of() {
  local run
  run=$(run_of "$1")
  [ "$run" = native ] || echo "$run -L $(linux_root "$1")"
}

# tests_build ABI: the unit, robustness and fuzz-replay programs for Linux on
# that ABI, run-path (not rpath) so that LD_LIBRARY_PATH comes first.
tests_build() {
  local abi=$1 linux bdir log opts=() qemu link=-Wl,--enable-new-dtags
  linux=$(linux_triple_of "$abi")
  bdir=$work/tests-$abi
  log=$bdir.configure.log
  opts=(-DCMAKE_BUILD_TYPE=Debug -DKDAUTH_BUILD_TESTS=ON -DKDAUTH_WERROR=ON
        -DKDAUTH_BUILD_TOOLS=OFF -DKDAUTH_BUILD_EXAMPLES=OFF -DKDAUTH_INSTALL=OFF)
  [ -n "$yyjson_src" ] && opts+=("-DFETCHCONTENT_SOURCE_DIR_YYJSON=$yyjson_src")
  if [ "$linux" != x86_64-linux-gnu ]; then
    opts+=(-DCMAKE_TOOLCHAIN_FILE="$KDAUTH_ROOT/cmake/toolchains/linux-cross.cmake"
           -DKDAUTH_CROSS_TRIPLE="$linux")
    read -r -a qemu <<<"$(qemu_of "$abi")"
    [ ${#qemu[@]} -gt 0 ] && opts+=("-DCMAKE_CROSSCOMPILING_EMULATOR=$(IFS=';'; echo "${qemu[*]}")")
  fi
  if [ "$(arch_of "$abi")" = aarch64 ]; then
    "$linux-gcc" -std=c11 -Wall -Wextra -Werror -c tests/android/tls_slots.c -o "$work/tls_slots-$abi.o"
    link+=" $work/tls_slots-$abi.o"
  fi
  opts+=("-DCMAKE_EXE_LINKER_FLAGS=$link")
  cmake -S . -B "$bdir" -G Ninja "${opts[@]}" >"$log" 2>&1 || { cat "$log"; fail "configure the $abi tests"; }
  cmake --build "$bdir" -j "$KDAUTH_JOBS"
  # from here on only the Android-linked file can be loaded
  rm -f "$bdir/$lib_name"
}

# run_dir ABI: the Android-linked file under its soname beside shims of the
# libraries it needs, forwarding to glibc.
run_dir() {
  local abi=$1 linux dir shim glibc so base libs cc jni=build/android-$1/clients/android/libkdauth-jni.so
  linux=$(linux_triple_of "$abi")
  dir=$work/run-$abi
  shim=$work/shim-$abi
  glibc=$(glibc_dir "$abi")
  rm -rf "$dir" "$shim"
  mkdir -p "$dir"
  cp "build/android-$abi/$lib_name" "$dir/"
  libs=$dir/$lib_name
  if [ -f "$jni" ]; then
    cp "$jni" "$dir/"
    libs+=":$dir/libkdauth-jni.so"
  fi
  cc=(clang-19 --target="$linux" -fPIC -O1 -Wall -Werror)
  # the shims' jumps are written for ARM state
  [ "$(arch_of "$abi")" = armv7a ] && cc+=(-marm)
  for so in $(python3 tests/android/make_shim.py readelf "$tsv" "$(tsv_abi "$abi")" "$libs" \
                "$shim" "$glibc/libc.so.6" "$glibc/libm.so.6"); do
    base=${so%.so}
    "${cc[@]}" -c "$shim/$base.c" -o "$shim/$base.o"
    ld.lld-19 -shared -z now -z noexecstack -soname "$so" --version-script "$shim/$base.map" \
           -o "$dir/$so" "$shim/$base.o" --as-needed "$glibc/libc.so.6" "$glibc/libm.so.6"
  done
}

# run_on ABI VAR=VALUE[,VAR=VALUE...] PROGRAM [ARG...]: runs a program built
# for the ABI with those variables set for it (under qemu-user, for the
# emulated program only).
run_on() {
  local abi=$1 vars=$2 qemu
  shift 2
  read -r -a qemu <<<"$(qemu_of "$abi")"
  if [ ${#qemu[@]} -eq 0 ]; then
    # shellcheck disable=SC2086  # split at the commas
    (IFS=,; env $vars "$@")
  else
    QEMU_SET_ENV=$vars "${qemu[@]}" "$@"
  fi
}

run_tests() {
  local abi=$1 dir bdir trace
  dir=$work/run-$abi
  bdir=$work/tests-$abi
  # the loader's list of what a test program loads
  trace=$(run_on "$abi" "LD_LIBRARY_PATH=$dir,LD_TRACE_LOADED_OBJECTS=1" "$bdir/tests/kdauth_claims_test")
  grep -q "$lib_name => $dir/$lib_name" <<<"$trace" && grep -q "libc.so => $dir/libc.so " <<<"$trace" \
    || fail "$abi: the test programs do not load the Android-linked library and the shim:"$'\n'"$trace"
  echo "== $abi: the unit, robustness and fuzz-replay tests on the Android-linked library"
  # ctest runs emulated programs through qemu-user (CMAKE_CROSSCOMPILING_EMULATOR)
  if [ "$(run_of "$abi")" = native ]; then
    export LD_LIBRARY_PATH=$dir
  else
    export QEMU_SET_ENV=LD_LIBRARY_PATH=$dir
  fi
  ctest --test-dir "$bdir" -j "$KDAUTH_JOBS" -L '^(unit|robustness|fuzz)$' -E '^Dlopen\.' --no-tests=error
  unset LD_LIBRARY_PATH QEMU_SET_ENV
  # the unloading test (threads use the last error, dlclose while one lives,
  # then 2,000 dlopen/dlclose cycles) on the Android-linked file
  echo "== $abi: unloading the Android-linked library"
  run_on "$abi" "LD_LIBRARY_PATH=$dir" "$bdir/tests/kdauth_unload_test" "$dir/$lib_name"
  if is_32bit "$abi"; then
    # where size_t has 32 bits: texts of hundreds of MiB refused, the next
    # call as ever, a token too large for its claims a guest
    echo "== $abi: the 32-bit size bound of the Android-linked library"
    "$(linux_triple_of "$abi")-gcc" -std=c11 -O2 -Wall -Wextra -Werror tests/android/size_bound_test.c \
      -o "$work/size_bound_test-$abi" -ldl
    run_on "$abi" "LD_LIBRARY_PATH=$dir" "$work/size_bound_test-$abi" "$dir/$lib_name"
  fi
}

android_main() {
  make_standin_ndk
  check_missing_ndk_message
  for abi in "${abis[@]}"; do
    android_build "$abi"
    check_stubs_refuse "$abi"
  done
  check_no_tlsdesc
  for abi in "${abis[@]}"; do
    tests_build "$abi"
    run_dir "$abi"
    run_tests "$abi"
  done
  echo "android: ${abis[*]} linked against Android 9's exports, checked and run"
}

# tests/ci/aar.sh sources this file for its functions
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  android_main
fi
