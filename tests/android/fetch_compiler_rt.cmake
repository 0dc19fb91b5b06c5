# Unpacks compiler-rt's builtins for another architecture (Debian 12's
# libclang-rt-19-dev for arm64, armhf or i386, the same version as the amd64
# package the stand-in uses) into DEST, downloaded from the machine's Debian
# mirror with a pinned SHA-256 (the one that Debian 12's signed package index
# of that architecture gives: main/binary-<arch>/Packages.xz, whose own hash
# the signed InRelease lists; any other file is refused). The machine's apt
# configuration and package set stay as they are.
#
#   cmake -DDEST=<folder> [-DARCH=arm64|armhf|i386] -P fetch_compiler_rt.cmake
cmake_minimum_required(VERSION 3.20)
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/KdauthDebianMirror.cmake")

# ARCH|SHA-256 of pool/main/l/llvm-toolchain-19/libclang-rt-19-dev_19.1.7-3~deb12u1_<ARCH>.deb
set(packages
    "arm64|c46fce8817df4806e1c7881c3569a0f337146da261ea995ae5205b5c9c85f3c0"
    "armhf|c5d891b5d2e95f4d4253d8c3af67b79bc712134e87986bfa1db800226e3fee36"
    "i386|46be8c294eecb3b331c9f12aab58713c380c2e2d9a7b4a18c19f46dcbe43d3e5")

if(NOT DEST)
  message(FATAL_ERROR "set DEST")
endif()
if(NOT ARCH)
  set(ARCH arm64)
endif()
set(sha256 "")
foreach(p IN LISTS packages)
  if(p MATCHES "^${ARCH}\\|([0-9a-f]+)$")
    set(sha256 "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(NOT sha256)
  message(FATAL_ERROR "no pinned compiler-rt package for ARCH='${ARCH}' (arm64, armhf or i386)")
endif()
set(path "pool/main/l/llvm-toolchain-19/libclang-rt-19-dev_19.1.7-3~deb12u1_${ARCH}.deb")
get_filename_component(name "${path}" NAME)
if(EXISTS "${DEST}/.${name}.done")
  return()
endif()
_kdauth_fetch_from_debian("${path}" "${sha256}" "${DEST}/${name}")
find_program(DPKG_DEB dpkg-deb REQUIRED)
execute_process(COMMAND "${DPKG_DEB}" -x "${DEST}/${name}" "${DEST}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not unpack ${name}")
endif()
file(TOUCH "${DEST}/.${name}.done")
