# build/cmake/android.toolchain.cmake of the fake NDK that tests/ci/gradle.sh
# lays out (copied there; it finds everything relative to itself). It sets what
# NDK r27's toolchain file (its default, the "legacy" one) sets that a build
# can observe:
#   - CMAKE_SYSTEM_NAME Android with CMAKE_SYSTEM_VERSION 1, which keeps
#     CMake's own Android support out (AGP passes 28 on the command line; the
#     file wins), ANDROID, ANDROID_ABI/ANDROID_PLATFORM/ANDROID_STL with the
#     NDK's defaults, ANDROID_PLATFORM_LEVEL, ANDROID_NDK;
#   - clang and clang++ from toolchains/llvm/prebuilt/<host>/bin for the
#     <arch>-none-linux-android<level> target, that folder's sysroot, the
#     llvm-ar/llvm-ranlib/llvm-strip/llvm-readelf beside them;
#   - the NDK's compiler and linker flags, --gc-sections only in optimised
#     builds, -static-libstdc++ for c++_static, -nostdlib++ for none;
#   - CMAKE_<LANG>_STANDARD_LIBRARIES_INIT "-latomic -lm";
#   - position-independent code; the NDK as the find root.
# The sysroot holds what the NDK's does for a link to observe: the C library's
# headers, link stubs of libc.so/libdl.so/libm.so at the API level, the crt
# objects, libatomic.a, libunwind.a and libc++ as the NDK lays it out
# (libc++.so is INPUT(-lc++_shared), libc++.a INPUT(-lc++_static -lc++abi)).
cmake_minimum_required(VERSION 3.6)

get_filename_component(ANDROID_NDK "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
set(ANDROID_NDK_MAJOR 27)

if(NOT ANDROID_ABI)
  set(ANDROID_ABI armeabi-v7a)
endif()
if(ANDROID_NATIVE_API_LEVEL AND NOT ANDROID_PLATFORM)
  set(ANDROID_PLATFORM "android-${ANDROID_NATIVE_API_LEVEL}")
endif()
if(NOT ANDROID_PLATFORM)
  set(ANDROID_PLATFORM android-21)
endif()
string(REGEX REPLACE "^android-" "" ANDROID_PLATFORM_LEVEL "${ANDROID_PLATFORM}")
if(NOT ANDROID_STL)
  set(ANDROID_STL c++_static)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ANDROID_ABI ANDROID_PLATFORM ANDROID_STL
     ANDROID_SUPPORT_FLEXIBLE_PAGE_SIZES ANDROID_ARM_MODE ANDROID_ARM_NEON)

set(ANDROID TRUE)
set(CMAKE_SYSTEM_NAME Android)
set(CMAKE_SYSTEM_VERSION 1)

if(ANDROID_ABI STREQUAL "x86_64")
  set(CMAKE_SYSTEM_PROCESSOR x86_64)
  set(ANDROID_LLVM_TRIPLE x86_64-none-linux-android${ANDROID_PLATFORM_LEVEL})
elseif(ANDROID_ABI STREQUAL "arm64-v8a")
  set(CMAKE_SYSTEM_PROCESSOR aarch64)
  set(ANDROID_LLVM_TRIPLE aarch64-none-linux-android${ANDROID_PLATFORM_LEVEL})
elseif(ANDROID_ABI STREQUAL "armeabi-v7a")
  set(CMAKE_SYSTEM_PROCESSOR armv7-a)
  set(ANDROID_LLVM_TRIPLE armv7-none-linux-androideabi${ANDROID_PLATFORM_LEVEL})
  if(NOT ANDROID_ARM_MODE)
    set(ANDROID_ARM_MODE thumb)
  endif()
  if(NOT DEFINED ANDROID_ARM_NEON)
    set(ANDROID_ARM_NEON TRUE)
  endif()
elseif(ANDROID_ABI STREQUAL "x86")
  set(CMAKE_SYSTEM_PROCESSOR i686)
  set(ANDROID_LLVM_TRIPLE i686-none-linux-android${ANDROID_PLATFORM_LEVEL})
else()
  message(FATAL_ERROR "the fake NDK knows x86_64, arm64-v8a, armeabi-v7a and x86, not '${ANDROID_ABI}'")
endif()
set(CMAKE_ANDROID_ARCH_ABI ${ANDROID_ABI})

set(ANDROID_TOOLCHAIN_ROOT "${ANDROID_NDK}/toolchains/llvm/prebuilt/linux-x86_64")
set(CMAKE_SYSROOT "${ANDROID_TOOLCHAIN_ROOT}/sysroot")
list(APPEND CMAKE_FIND_ROOT_PATH "${ANDROID_NDK}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_C_COMPILER "${ANDROID_TOOLCHAIN_ROOT}/bin/clang")
set(CMAKE_CXX_COMPILER "${ANDROID_TOOLCHAIN_ROOT}/bin/clang++")
set(CMAKE_C_COMPILER_TARGET ${ANDROID_LLVM_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${ANDROID_LLVM_TRIPLE})
set(CMAKE_AR "${ANDROID_TOOLCHAIN_ROOT}/bin/llvm-ar" CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB "${ANDROID_TOOLCHAIN_ROOT}/bin/llvm-ranlib" CACHE FILEPATH "Ranlib")
set(CMAKE_STRIP "${ANDROID_TOOLCHAIN_ROOT}/bin/llvm-strip" CACHE FILEPATH "Strip")
set(CMAKE_READELF "${ANDROID_TOOLCHAIN_ROOT}/bin/llvm-readelf" CACHE FILEPATH "Readelf")

set(_ndk_cflags -g -DANDROID -fdata-sections -ffunction-sections -funwind-tables
    -fstack-protector-strong -no-canonical-prefixes -D_FORTIFY_SOURCE=2
    -Wformat -Werror=format-security)
set(_ndk_ldflags -Wl,--build-id=sha1 -Wl,--no-rosegment -Wl,--no-undefined-version
    -Wl,--fatal-warnings -Wl,--no-undefined -Qunused-arguments)
if(ANDROID_ABI STREQUAL "armeabi-v7a")
  if(ANDROID_ARM_MODE STREQUAL "thumb")
    list(APPEND _ndk_cflags -mthumb)
  endif()
  if(NOT ANDROID_ARM_NEON)
    list(APPEND _ndk_cflags -mfpu=vfpv3-d16)
  endif()
endif()
if(ANDROID_SUPPORT_FLEXIBLE_PAGE_SIZES)
  list(APPEND _ndk_cflags -D__BIONIC_NO_PAGE_SIZE_MACRO)
  list(APPEND _ndk_ldflags -Wl,-z,max-page-size=16384)
endif()
if(ANDROID_STL STREQUAL "c++_static")
  list(APPEND _ndk_ldflags -static-libstdc++)
elseif(ANDROID_STL STREQUAL "none")
  list(APPEND _ndk_cflags -nostdinc++)
  list(APPEND _ndk_ldflags -nostdlib++)
endif()
string(REPLACE ";" " " _ndk_cflags "${_ndk_cflags}")
string(REPLACE ";" " " _ndk_ldflags "${_ndk_ldflags}")

set(CMAKE_C_FLAGS_INIT "${_ndk_cflags}")
set(CMAKE_CXX_FLAGS_INIT "${_ndk_cflags}")
set(CMAKE_ASM_FLAGS_INIT "${_ndk_cflags}")
set(CMAKE_C_FLAGS_DEBUG_INIT "-O0 -fno-limit-debug-info")
set(CMAKE_CXX_FLAGS_DEBUG_INIT "-O0 -fno-limit-debug-info")
foreach(kind SHARED MODULE EXE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "${_ndk_ldflags}")
  foreach(config RELEASE RELWITHDEBINFO MINSIZEREL)
    set(CMAKE_${kind}_LINKER_FLAGS_${config}_INIT "-Wl,--gc-sections")
  endforeach()
endforeach()
set(CMAKE_C_STANDARD_LIBRARIES_INIT "-latomic -lm")
set(CMAKE_CXX_STANDARD_LIBRARIES_INIT "${CMAKE_C_STANDARD_LIBRARIES_INIT}")

set(CMAKE_POSITION_INDEPENDENT_CODE TRUE)
