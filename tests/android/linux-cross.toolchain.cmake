# The Linux side of the android stage's runs on another architecture: the
# unit, robustness and fuzz-replay programs built with Debian's cross
# toolchain for KDAUTH_CROSS_TRIPLE (aarch64-linux-gnu, arm-linux-gnueabihf,
# i686-linux-gnu; g++-<triple> and libc6-dev-<arch>-cross), which then load the
# Android-linked library of the same architecture through the stage's shims.
# The target's C library and libstdc++ live under /usr/<triple>; nothing is
# searched for among the build machine's own libraries, headers or packages.
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=tests/android/linux-cross.toolchain.cmake \
#         -DKDAUTH_CROSS_TRIPLE=arm-linux-gnueabihf ...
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
