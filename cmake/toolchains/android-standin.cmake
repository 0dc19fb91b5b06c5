# Stand-in for the NDK's build/cmake/android.toolchain.cmake, for machines
# without an NDK: Debian's clang 19 for the Android target triples, lld, and a
# stand-in NDK folder (KDAUTH_ANDROID_STANDIN) that tests/ci/android.sh
# prepares: bionic's headers as the sysroot's usr/include, link stubs of
# libc.so, libdl.so and libm.so made from Android's published API-28 exports,
# crtbegin_so.o/crtend_so.o, and compiler-rt's builtins for the ABI. It reads the same variables as the NDK's file
# (ANDROID_ABI, ANDROID_PLATFORM, ANDROID_STL,
# ANDROID_SUPPORT_FLEXIBLE_PAGE_SIZES) and applies the flags that file applies
# (NDK r23 and later), so the project's own CMakeLists.txt is what is built.
#
# What differs from an NDK build, and why:
#   - CMAKE_SYSTEM_NAME is Linux, with ANDROID set as the NDK's file sets it:
#     CMake's own Android platform support insists on a real NDK;
#   - clang 19 is Debian's build, not the NDK's (r27 ships clang 18);
#   - compiler-rt's builtins are Debian's Linux build for the same
#     architecture, not the NDK's bionic build (its emulated-TLS helper does
#     not define __emutls_unregister_key);
#   - there is no C++ runtime (the NDK links libc++ for ANDROID_STL).
cmake_minimum_required(VERSION 3.20)

if(NOT KDAUTH_ANDROID_STANDIN)
  message(FATAL_ERROR "set KDAUTH_ANDROID_STANDIN to the stand-in NDK folder that tests/ci/android.sh prepares")
endif()
if(NOT ANDROID_ABI)
  set(ANDROID_ABI x86_64)
endif()
if(NOT ANDROID_PLATFORM)
  set(ANDROID_PLATFORM android-28)
endif()
if(NOT ANDROID_PLATFORM MATCHES "^android-([0-9]+)$")
  message(FATAL_ERROR "ANDROID_PLATFORM='${ANDROID_PLATFORM}': expected android-<API level>")
endif()
set(ANDROID_PLATFORM_LEVEL ${CMAKE_MATCH_1})
if(ANDROID_STL AND NOT ANDROID_STL MATCHES "^(c\\+\\+_static|none)$")
  message(FATAL_ERROR "ANDROID_STL='${ANDROID_STL}': the stand-in has no C++ runtime (c++_static or none)")
endif()
# try_compile projects see these too, as with the NDK's file
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KDAUTH_ANDROID_STANDIN ANDROID_ABI
     ANDROID_PLATFORM ANDROID_STL ANDROID_SUPPORT_FLEXIBLE_PAGE_SIZES)

# ABI -> the processor name and the clang target that the NDK's file gives
# it (armeabi-v7a: ARMv7-A in Thumb-2, the NDK's default ANDROID_ARM_MODE,
# with VFPv3 and NEON and the ABI's softfp calling convention, clang's
# defaults for the androideabi target)
if(ANDROID_ABI STREQUAL "x86_64")
  set(CMAKE_SYSTEM_PROCESSOR x86_64)
  set(_kdauth_triple "x86_64-none-linux-android${ANDROID_PLATFORM_LEVEL}")
elseif(ANDROID_ABI STREQUAL "arm64-v8a")
  set(CMAKE_SYSTEM_PROCESSOR aarch64)
  set(_kdauth_triple "aarch64-none-linux-android${ANDROID_PLATFORM_LEVEL}")
elseif(ANDROID_ABI STREQUAL "armeabi-v7a")
  set(CMAKE_SYSTEM_PROCESSOR armv7-a)
  set(_kdauth_triple "armv7a-none-linux-androideabi${ANDROID_PLATFORM_LEVEL}")
elseif(ANDROID_ABI STREQUAL "x86")
  set(CMAKE_SYSTEM_PROCESSOR i686)
  set(_kdauth_triple "i686-none-linux-android${ANDROID_PLATFORM_LEVEL}")
else()
  message(FATAL_ERROR "ANDROID_ABI='${ANDROID_ABI}': the stand-in knows x86_64, arm64-v8a, armeabi-v7a and x86")
endif()

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_VERSION ${ANDROID_PLATFORM_LEVEL})
set(ANDROID TRUE)
set(CMAKE_ANDROID_ARCH_ABI ${ANDROID_ABI})

set(_kdauth_prebuilt "${KDAUTH_ANDROID_STANDIN}/toolchains/llvm/prebuilt/linux-x86_64")
set(CMAKE_SYSROOT "${_kdauth_prebuilt}/sysroot")
# clang 19 run from its own folder, as the NDK's clang is: with
# -no-canonical-prefixes (the NDK's flags) clang looks for ld.lld beside the
# name it was started by, which is lld 19's there (/usr/bin/ld.lld is
# whatever Debian's lld package brings, if anything).
find_program(_kdauth_clang19 clang-19 REQUIRED)
file(REAL_PATH "${_kdauth_clang19}" _kdauth_clang19)
get_filename_component(_kdauth_llvm_bin "${_kdauth_clang19}" DIRECTORY)
set(CMAKE_C_COMPILER "${_kdauth_llvm_bin}/clang")
set(CMAKE_CXX_COMPILER "${_kdauth_llvm_bin}/clang++")
set(CMAKE_C_COMPILER_TARGET ${_kdauth_triple})
set(CMAKE_CXX_COMPILER_TARGET ${_kdauth_triple})
set(CMAKE_FIND_ROOT_PATH "${CMAKE_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The NDK's flags (its flags.cmake); Release adds CMake's own -O3 -DNDEBUG, as
# under the NDK.
set(_kdauth_cflags "-DANDROID -fdata-sections -ffunction-sections -funwind-tables"
                   "-fstack-protector-strong -no-canonical-prefixes -D_FORTIFY_SOURCE=2"
                   "-Wformat -Werror=format-security -g")
set(_kdauth_ldflags "-Wl,--build-id=sha1 -Wl,--no-rosegment -Wl,--no-undefined-version"
                    "-Wl,--fatal-warnings -Wl,--no-undefined -Qunused-arguments")
if(ANDROID_ABI STREQUAL "armeabi-v7a")
  # ANDROID_ARM_MODE thumb (the default); ANDROID_ARM_NEON on (the default)
  # adds nothing, NEON being clang's default there
  list(APPEND _kdauth_cflags "-mthumb")
endif()
if(ANDROID_SUPPORT_FLEXIBLE_PAGE_SIZES)
  list(APPEND _kdauth_cflags "-D__BIONIC_NO_PAGE_SIZE_MACRO")
  list(APPEND _kdauth_ldflags "-Wl,-z,max-page-size=16384")
endif()
# The stand-in's own: clang's resource folder with compiler-rt's builtins
# from the stand-in NDK, and lld. The C headers are the sysroot's (bionic's).
list(APPEND _kdauth_cflags "-resource-dir=${_kdauth_prebuilt}/lib/clang/resource")
# No C++ runtime at all (the NDK's is libc++): the library is linked as C and
# needs none, so any use of one is an undefined symbol that fails the link.
list(APPEND _kdauth_ldflags "-fuse-ld=lld --rtlib=compiler-rt -nostdlib++")
string(JOIN " " _kdauth_cflags ${_kdauth_cflags})
string(JOIN " " _kdauth_ldflags ${_kdauth_ldflags})

foreach(lang C CXX)
  set(CMAKE_${lang}_FLAGS_INIT "${_kdauth_cflags}")
endforeach()
foreach(kind SHARED MODULE EXE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "${_kdauth_ldflags}")
endforeach()
