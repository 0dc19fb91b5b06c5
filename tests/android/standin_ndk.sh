# The parts of a stand-in NDK folder that tests/ci/android.sh and
# tests/ci/gradle.sh share, sourced after tests/ci/lib.sh (from the
# repository root): bionic's headers as the sysroot's usr/include
# (../shared/android/bionic-include, beside the checkout), per ABI link stubs
# of libc.so, libdl.so and libm.so made from Android's published API-28
# exports (tests/android/bionic-api28-symbols.tsv, with their version nodes)
# and crtbegin_so.o/crtend_so.o, and a resource folder for Debian's clang 19
# whose compiler-rt builtins carry the Android names (x86_64 from
# libclang-rt-19-dev, arm64 from the arm64 build of that package, unpacked
# into the work folder).
#
#   standin_sysroot NDK WORK   lays out NDK/toolchains/llvm/prebuilt/linux-x86_64
#                              {sysroot/usr/include, sysroot/usr/lib/<triple>/28,
#                              lib/clang/resource}
api=28
abis=(x86_64 arm64-v8a)
arch_of() { case $1 in x86_64) echo x86_64 ;; arm64-v8a) echo aarch64 ;; esac; }
tsv_abi() { case $1 in x86_64) echo x86_64 ;; arm64-v8a) echo arm64 ;; esac; }
triple_of() { echo "$(arch_of "$1")-none-linux-android$api"; }

standin_clang=clang-19
standin_bionic=$KDAUTH_ROOT/../shared/android/bionic-include

standin_sysroot() {
  local ndk=$1 work=$2 prebuilt clang_rt res abi arch triple libdir lib crt stubs
  local tsv=$KDAUTH_ROOT/tests/android/bionic-api28-symbols.tsv clang=$standin_clang
  if [ ! -f "$standin_bionic/stdio.h" ]; then
    echo "no bionic headers at $standin_bionic: the stand-in NDK of the android, gradle and aar" \
         "stages compiles against Android's C library headers laid out as an NDK sysroot's" \
         "usr/include (an NDK has them in toolchains/llvm/prebuilt/<host>/sysroot/usr/include);" \
         "put such a folder there (README.md, 'Two commands')" >&2
    return 1
  fi
  prebuilt=$ndk/toolchains/llvm/prebuilt/linux-x86_64
  clang_rt=$($clang --print-resource-dir)
  res=$prebuilt/lib/clang/resource
  mkdir -p "$res/lib/linux" "$prebuilt/sysroot/usr"
  ln -sfn "$clang_rt/include" "$res/include"
  # usr/include: bionic's headers entry by entry (a folder of the stand-in's
  # own, so that a stage may add what the NDK's sysroot has beside them)
  rm -rf "$prebuilt/sysroot/usr/include"
  mkdir -p "$prebuilt/sysroot/usr/include"
  local entry
  for entry in "$(cd "$standin_bionic" && pwd)"/*; do
    ln -s "$entry" "$prebuilt/sysroot/usr/include/"
  done
  cmake -DDEST="$work/compiler-rt-arm64" -P tests/android/fetch_compiler_rt.cmake
  # Debian's builds are for Linux; clang looks for the Android names
  cp "$clang_rt/lib/linux/libclang_rt.builtins-x86_64.a" \
     "$res/lib/linux/libclang_rt.builtins-x86_64-android.a"
  cp "$work"/compiler-rt-arm64/usr/lib/llvm-19/lib/clang/19/lib/linux/libclang_rt.builtins-aarch64.a \
     "$res/lib/linux/libclang_rt.builtins-aarch64-android.a"
  for abi in "${abis[@]}"; do
    arch=$(arch_of "$abi")
    triple=$(triple_of "$abi")
    libdir=$prebuilt/sysroot/usr/lib/$arch-linux-android/$api
    stubs=$work/stubs/$abi
    mkdir -p "$libdir" "$stubs"
    python3 tests/android/make_stubs.py "$tsv" "$(tsv_abi "$abi")" "$stubs"
    for lib in libc libdl libm; do
      $clang --target="$triple" -c "$stubs/$lib.S" -o "$stubs/$lib.o"
      $clang --target="$triple" -fuse-ld=lld -shared -nostdlib -Wl,-soname,$lib.so \
            -Wl,--version-script,"$stubs/$lib.map" "$stubs/$lib.o" -o "$libdir/$lib.so"
    done
    crt=($clang --target="$triple" -fPIC -O2 -Wall -Wextra -Werror -DKDAUTH_ANDROID_API="$api" -c)
    "${crt[@]}" tests/android/crtbegin.c -o "$libdir/crtbegin_so.o"
    "${crt[@]}" -DKDAUTH_CRT_EXE tests/android/crtbegin.c -o "$libdir/crtbegin_dynamic.o"
    "${crt[@]}" -x c /dev/null -o "$libdir/crtend_so.o"
    cp "$libdir/crtend_so.o" "$libdir/crtend_android.o"
  done
}
