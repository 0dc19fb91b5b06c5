# Cross-compiles for arm64 Linux with Debian's cross toolchain
# (apt-get install g++-aarch64-linux-gnu). The target's C library and
# libstdc++ live under /usr/aarch64-linux-gnu; nothing is searched for among
# the build machine's own libraries, headers or packages.
#
# Tests run under qemu-user (apt-get install qemu-user), which finds the
# target's loader and libraries under the same folder:
#   -DCMAKE_CROSSCOMPILING_EMULATOR="qemu-aarch64;-L;/usr/aarch64-linux-gnu"
# (the `arm64` preset sets it).
set(KDAUTH_CROSS_TRIPLE aarch64-linux-gnu)
include("${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake")
