# Cross-compiles for arm64 Linux with Debian's cross toolchain
# (apt-get install g++-aarch64-linux-gnu). The target's C library and
# libstdc++ live under /usr/aarch64-linux-gnu; nothing is searched for among
# the build machine's own libraries, headers or packages.
#
# Tests run under qemu-user (apt-get install qemu-user), which finds the
# target's loader and libraries under the same folder:
#   -DCMAKE_CROSSCOMPILING_EMULATOR="qemu-aarch64;-L;/usr/aarch64-linux-gnu"
# (the `arm64` preset sets it).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(KDAUTH_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${KDAUTH_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${KDAUTH_CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${KDAUTH_CROSS_TRIPLE})
# programs (readelf, python3, java) are the build machine's
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
