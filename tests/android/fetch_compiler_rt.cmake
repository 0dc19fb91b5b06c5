# Unpacks compiler-rt's builtins for arm64 (Debian 12's libclang-rt-19-dev for
# arm64, the same version as the amd64 package the stand-in uses) into DEST,
# downloaded from the machine's Debian mirror with a pinned SHA-256 (the one
# that Debian 12's signed arm64 package index gives; any other file is
# refused). The machine's apt configuration and package set stay as they
# are.
#
#   cmake -DDEST=<folder> -P fetch_compiler_rt.cmake
cmake_minimum_required(VERSION 3.20)
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/KdauthDebianMirror.cmake")

set(path "pool/main/l/llvm-toolchain-19/libclang-rt-19-dev_19.1.7-3~deb12u1_arm64.deb")
set(sha256 "c46fce8817df4806e1c7881c3569a0f337146da261ea995ae5205b5c9c85f3c0")

if(NOT DEST)
  message(FATAL_ERROR "set DEST")
endif()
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
