# Cross-compiles for Linux on another architecture with Debian's cross
# toolchain for KDAUTH_CROSS_TRIPLE (aarch64-linux-gnu, arm-linux-gnueabihf,
# i686-linux-gnu; g++-<triple> and libc6-dev-<arch>-cross). The target's C
# library and libstdc++ live under /usr/<triple>; nothing is searched for among
# the build machine's own libraries, headers or packages.
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/linux-cross.cmake \
#         -DKDAUTH_CROSS_TRIPLE=arm-linux-gnueabihf ...
#
# The `arm64` preset uses it through aarch64-linux-gnu.cmake; the android
# stage builds its Linux-side test programs with it, which then load the
# Android-linked library of the same architecture through the stage's shims.
cmake_minimum_required(VERSION 3.20)
if(NOT KDAUTH_CROSS_TRIPLE)
  message(FATAL_ERROR "set KDAUTH_CROSS_TRIPLE (aarch64-linux-gnu, arm-linux-gnueabihf, i686-linux-gnu)")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KDAUTH_CROSS_TRIPLE)
set(CMAKE_SYSTEM_NAME Linux)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR "${KDAUTH_CROSS_TRIPLE}")
set(CMAKE_C_COMPILER ${KDAUTH_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${KDAUTH_CROSS_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${KDAUTH_CROSS_TRIPLE})
# programs (readelf, python3, java) are the build machine's
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
