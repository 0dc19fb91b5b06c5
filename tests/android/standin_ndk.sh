# The parts of a stand-in NDK folder that tests/ci/android.sh and
# tests/ci/gradle.sh share, sourced after tests/ci/lib.sh (from the
# repository root): bionic's headers as the sysroot's usr/include
# (../shared/android/bionic-include, beside the checkout), per ABI link stubs
# of libc.so, libdl.so and libm.so made from Android's published API-28
# exports (tests/android/bionic-api28-symbols.tsv, with their version nodes)
# and crtbegin_so.o/crtend_so.o, and a resource folder for Debian's clang 19
# whose compiler-rt builtins carry the Android names (x86_64 from
# libclang-rt-19-dev, the others from the arm64, armhf and i386 builds of that
# package, unpacked into the work folder).
#
#   standin_sysroot NDK WORK   lays out NDK/toolchains/llvm/prebuilt/linux-x86_64
#                              {sysroot/usr/include, sysroot/usr/lib/<triple>/28,
#                              lib/clang/resource}
api=28

# One row per ABI, the one place that knows them:
#   ABI          the NDK's name (ANDROID_ABI, jni/<abi>/ in the AAR)
#   ARCH         clang's architecture in the target triple
#   SYSROOT      the sysroot's folder of the ABI (usr/lib/<>, usr/include/<>)
#   BIONIC       the architecture column of bionic-api28-symbols.tsv
#   DEB          Debian's architecture of the compiler-rt builtins
#                (amd64: the machine's own libclang-rt-19-dev)
#   BUILTINS     the builtins' architecture in Debian's file name
#   LINUX        the GNU triple of Debian's cross toolchain and C library that
#                the tests run against (x86_64: the machine's own)
#   RUN          how a Linux program of that ABI runs here: native or
#                qemu-<arch>
#   ABI          ARCH     SYSROOT                BIONIC  DEB    BUILTINS  LINUX                RUN
abi_table=(
  "x86_64       x86_64   x86_64-linux-android   x86_64  amd64  x86_64    x86_64-linux-gnu     native"
  "arm64-v8a    aarch64  aarch64-linux-android  arm64   arm64  aarch64   aarch64-linux-gnu    qemu-aarch64"
  "armeabi-v7a  armv7a   arm-linux-androideabi  arm     armhf  armhf     arm-linux-gnueabihf  qemu-arm"
  "x86          i686     i686-linux-android     x86     i386   i386      i686-linux-gnu       native"
)
abis=()
for _row in "${abi_table[@]}"; do abis+=("${_row%% *}"); done
unset _row

# abi_field ABI N: the ABI's field N (1 ARCH ... 7 RUN)
abi_field() {
  local row f
  for row in "${abi_table[@]}"; do
    read -r -a f <<<"$row"
    if [ "${f[0]}" = "$1" ]; then
      echo "${f[$2]}"
      return 0
    fi
  done
  echo "no ABI '$1' in abi_table (tests/android/standin_ndk.sh)" >&2
  return 1
}
arch_of() { abi_field "$1" 1; }
sysroot_triple_of() { abi_field "$1" 2; }
tsv_abi() { abi_field "$1" 3; }
deb_arch_of() { abi_field "$1" 4; }
builtins_arch_of() { abi_field "$1" 5; }
linux_triple_of() { abi_field "$1" 6; }
run_of() { abi_field "$1" 7; }
# the clang target of the ABI's Android code
triple_of() {
  local arch
  arch=$(arch_of "$1") || return 1
  case $arch in
    armv7a) echo "$arch-none-linux-androideabi$api" ;;
    *) echo "$arch-none-linux-android$api" ;;
  esac
}
# the 32-bit ABIs, where size_t has 32 bits
is_32bit() { case $(arch_of "$1") in armv7a | i686) return 0 ;; *) return 1 ;; esac; }

standin_clang=clang-19
standin_bionic=$KDAUTH_ROOT/../shared/android/bionic-include

standin_sysroot() {
  local ndk=$1 work=$2 prebuilt clang_rt res abi arch triple libdir lib crt stubs deb builtins android_arch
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
  for abi in "${abis[@]}"; do
    arch=$(arch_of "$abi")
    triple=$(triple_of "$abi")
    deb=$(deb_arch_of "$abi")
    # Debian's builds are for Linux; clang looks for the Android names
    # (arm and i686 for the 32-bit ABIs)
    case $arch in armv7a) android_arch=arm ;; *) android_arch=$arch ;; esac
    if [ "$deb" = amd64 ]; then
      builtins=$clang_rt/lib/linux
    else
      cmake -DDEST="$work/compiler-rt-$deb" -DARCH="$deb" -P tests/android/fetch_compiler_rt.cmake || return 1
      builtins=$work/compiler-rt-$deb/usr/lib/llvm-19/lib/clang/19/lib/linux
    fi
    cp "$builtins/libclang_rt.builtins-$(builtins_arch_of "$abi").a" \
       "$res/lib/linux/libclang_rt.builtins-$android_arch-android.a" || return 1
    libdir=$prebuilt/sysroot/usr/lib/$(sysroot_triple_of "$abi")/$api
    stubs=$work/stubs/$abi
    mkdir -p "$libdir" "$stubs"
    # (called as `standin_sysroot ... || fail`, where set -e does not stop
    # at a failed step: each one returns)
    python3 tests/android/make_stubs.py "$tsv" "$(tsv_abi "$abi")" "$stubs" || return 1
    for lib in libc libdl libm; do
      $clang --target="$triple" -c "$stubs/$lib.S" -o "$stubs/$lib.o" || return 1
      $clang --target="$triple" -fuse-ld=lld -shared -nostdlib -Wl,-soname,$lib.so \
            -Wl,--version-script,"$stubs/$lib.map" "$stubs/$lib.o" -o "$libdir/$lib.so" || return 1
    done
    crt=($clang --target="$triple" -fPIC -O2 -Wall -Wextra -Werror -DKDAUTH_ANDROID_API="$api" -c)
    "${crt[@]}" tests/android/crtbegin.c -o "$libdir/crtbegin_so.o" || return 1
    "${crt[@]}" -DKDAUTH_CRT_EXE tests/android/crtbegin.c -o "$libdir/crtbegin_dynamic.o" || return 1
    "${crt[@]}" -x c /dev/null -o "$libdir/crtend_so.o" || return 1
    cp "$libdir/crtend_so.o" "$libdir/crtend_android.o" || return 1
  done
}
