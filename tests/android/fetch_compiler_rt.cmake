# Unpacks compiler-rt's builtins for arm64 (Debian's libclang-rt-14-dev for
# arm64, the same version as the amd64 package of Debian 12) into DEST,
# downloaded from the machine's Debian mirror with a pinned SHA-256 (that of
# the package as the mirror served it when this was written; any other file
# is refused). The machine's apt configuration and package set stay as they
# are.
#
#   cmake -DDEST=<folder> -P fetch_compiler_rt.cmake
cmake_minimum_required(VERSION 3.20)
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/KdauthDebianMirror.cmake")

set(path "pool/main/l/llvm-toolchain-14/libclang-rt-14-dev_14.0.6-12_arm64.deb")
set(sha256 "26044ab85590cce84cefb45462d33c95d716a60ea7a14b5bf35bede61ee1e9ec")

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
