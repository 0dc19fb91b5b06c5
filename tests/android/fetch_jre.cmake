# Unpacks a Java runtime of another architecture (Debian 12's
# openjdk-17-jre-headless and the zlib1g it loads, for i386, armhf or arm64)
# into DEST, so that the aar stage runs the Java package's tests on the
# Android-linked libraries of that ABI: x86 natively (the kernel's 32-bit
# support), the ARM ones under qemu-user. Downloaded from the machine's
# Debian mirror, each file checked against a SHA-256 from Debian 12's signed
# package index: the pinned one below, or, once a point release has moved
# the package on and the pinned file has left the pool, the one that the
# current signed index gives (_kdauth_debian_index_lookup of
# cmake/KdauthDebianMirror.cmake). The machine's apt configuration and
# package set stay as they are.
#
#   cmake -DDEST=<folder> -DARCH=i386|armhf|arm64 -P fetch_jre.cmake
#
# The runtime is DEST/usr/lib/jvm/java-17-openjdk-<ARCH>/bin/java; its
# libraries' folder DEST/lib/<triple> goes on LD_LIBRARY_PATH.
cmake_minimum_required(VERSION 3.20)
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/KdauthDebianMirror.cmake")

# ARCH|package|pool path|SHA-256 (Debian 12's main/binary-<ARCH>/Packages.xz)
set(pinned
  "i386|openjdk-17-jre-headless|pool/main/o/openjdk-17/openjdk-17-jre-headless_17.0.19+10-1~deb12u2_i386.deb|96f8fd55f150cd6294d841807f4f501c5a28bee9851318ae7514f3043e256398"
  "i386|zlib1g|pool/main/z/zlib/zlib1g_1.2.13.dfsg-1_i386.deb|3ca84a1245347652b7e1f8694db222851f7f1e7060515b21e1439b0cf84f96e1"
  "armhf|openjdk-17-jre-headless|pool/main/o/openjdk-17/openjdk-17-jre-headless_17.0.19+10-1~deb12u2_armhf.deb|51ff0c17daf392cd41bce15db2cc29ac4ab741b2da46ba8aa0715daebad5b652"
  "armhf|zlib1g|pool/main/z/zlib/zlib1g_1.2.13.dfsg-1_armhf.deb|b52fcc443085ff9c676648b4d0fc97cd31b8f119bdd4e7534e50b6e9386502ba"
  "arm64|openjdk-17-jre-headless|pool/main/o/openjdk-17/openjdk-17-jre-headless_17.0.19+10-1~deb12u2_arm64.deb|42df046d16195dab1256c708bca6a04a3f4e3c393d8dc07fda0b6d35c91bf3e3"
  "arm64|zlib1g|pool/main/z/zlib/zlib1g_1.2.13.dfsg-1_arm64.deb|52b8b8a145bbe1956bba82034f77022cbef0c3d0885c9e32d9817a7932fe1913")

foreach(var DEST ARCH)
  if(NOT ${var})
    message(FATAL_ERROR "set ${var}")
  endif()
endforeach()

set(entries)
foreach(p IN LISTS pinned)
  if(p MATCHES "^${ARCH}\\|(.*)$")
    list(APPEND entries "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(NOT entries)
  message(FATAL_ERROR "no Java runtime for ARCH='${ARCH}' (i386, armhf or arm64)")
endif()
if(EXISTS "${DEST}/.done")
  return()
endif()

set(_kdauth_no_mirror_hint "; the Java tests of the 32-bit and ARM ABIs need a Java runtime for them")
_kdauth_fetch_debian_packages(debs "${entries}" bookworm ${ARCH} "${DEST}" "Java runtime for ${ARCH}")

find_program(DPKG_DEB dpkg-deb REQUIRED)
foreach(deb IN LISTS debs)
  execute_process(COMMAND "${DPKG_DEB}" -x "${deb}" "${DEST}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "could not unpack ${deb}")
  endif()
endforeach()
file(TOUCH "${DEST}/.done")
