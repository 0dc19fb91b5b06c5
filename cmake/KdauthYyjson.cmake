# Obtains yyjson and defines the target `kdauth_yyjson` that the library links.
#
# Embedded (the shipping form): yyjson's one source file is compiled into the
# library, position-independent and with hidden symbols. Where its source
# comes from: cmake/KdauthYyjsonSource.cmake (a local tree, else the upstream
# 0.10.0 release archive, else Debian's copy of it, downloaded once into a
# cache folder that every build tree shares).
#
# Shared (KDAUTH_SYSTEM_YYJSON=ON): an installed yyjson found with
# find_package(yyjson CONFIG). When none is installed and
# KDAUTH_YYJSON_FROM_DEBIAN_PACKAGES is ON, Debian's libyyjson-dev and
# libyyjson0 packages are downloaded (pinned SHA-256) and unpacked into the
# build tree instead of being installed.

# Debian binary packages of 0.12.0 (unstable), for the shared-library form:
# package|pool path|SHA-256.
set(_kdauth_deb_pkgs
    "libyyjson-dev|pool/main/y/yyjson/libyyjson-dev_0.12.0+ds-2_amd64.deb|5f8b8a696facc112c7e1dc9ac1032f7b9ffd54d6995398e8dbd702d2ad94b336"
    "libyyjson0|pool/main/y/yyjson/libyyjson0_0.12.0+ds-2_amd64.deb|174d98680c090277876b0d77f939fe1680eb352bcbfee934af8e00e138da2084")

include("${CMAKE_CURRENT_LIST_DIR}/KdauthDebianMirror.cmake")
set(_kdauth_no_mirror_hint "; set FETCHCONTENT_SOURCE_DIR_YYJSON to a yyjson source tree")

set(_kdauth_dl "${CMAKE_BINARY_DIR}/_kdauth_deps")

if(KDAUTH_SYSTEM_YYJSON)
  find_package(yyjson CONFIG QUIET)
  if(NOT yyjson_FOUND AND KDAUTH_YYJSON_FROM_DEBIAN_PACKAGES)
    find_program(KDAUTH_DPKG_DEB dpkg-deb REQUIRED)
    set(root "${_kdauth_dl}/yyjson-deb")
    # the pinned packages; when unstable has moved on, the current ones of its signed index
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "aarch64|arm64")
      set(arch arm64)
    else()
      set(arch amd64)
    endif()
    _kdauth_fetch_debian_packages(debs "${_kdauth_deb_pkgs}" unstable ${arch} "${_kdauth_dl}" "yyjson packages")
    foreach(deb IN LISTS debs)
      get_filename_component(name "${deb}" NAME)
      if(NOT EXISTS "${root}/.${name}.done")
        execute_process(COMMAND "${KDAUTH_DPKG_DEB}" -x "${deb}" "${root}"
                        RESULT_VARIABLE rc)
        if(NOT rc EQUAL 0)
          message(FATAL_ERROR "kdauth: could not unpack ${name}")
        endif()
        file(TOUCH "${root}/.${name}.done")
      endif()
    endforeach()
    find_package(yyjson CONFIG REQUIRED PATHS "${root}/usr" NO_DEFAULT_PATH)
  elseif(NOT yyjson_FOUND)
    find_package(yyjson CONFIG REQUIRED)
  endif()
  add_library(kdauth_yyjson INTERFACE)
  target_link_libraries(kdauth_yyjson INTERFACE yyjson::yyjson)
  set(KDAUTH_YYJSON_ORIGIN "a shared library (${yyjson_DIR})")
  return()
endif()

# Embedded: find a source tree.
include("${CMAKE_CURRENT_LIST_DIR}/KdauthYyjsonSource.cmake")

if(NOT EXISTS "${_kdauth_yyjson_src}/src/yyjson.c")
  message(FATAL_ERROR "kdauth: no src/yyjson.c under ${_kdauth_yyjson_src}")
endif()

add_library(kdauth_yyjson OBJECT "${_kdauth_yyjson_src}/src/yyjson.c")
target_include_directories(kdauth_yyjson SYSTEM PUBLIC "${_kdauth_yyjson_src}/src")
set_target_properties(kdauth_yyjson PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  C_VISIBILITY_PRESET hidden)
# The library never reads or writes files and uses no JSON Pointer/Patch:
# leave those parts of yyjson out.
target_compile_definitions(kdauth_yyjson PUBLIC YYJSON_DISABLE_UTILS=1
                                          PRIVATE YYJSON_DISABLE_INCR_READER=1)
if(CMAKE_C_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(kdauth_yyjson PRIVATE -w -ffunction-sections -fdata-sections)
endif()
# Android: the library reads and writes standard JSON only (read and write
# flags 0), so yyjson's non-standard extensions are dead code there; and its
# own floating-point conversion (tables of powers of ten, big-integer
# arithmetic, shortest-form printing) serves no number the library writes:
# it reads a real only to take its integer part (exp, iat), which bionic's
# strtod (exported at API 28, locale-free) gives exactly as well. Measured
# with clang 19: the stripped library 155,848 -> 92,872 bytes on arm64-v8a,
# 208,352 -> 103,080 on x86; the central call, these options in the bench
# build on x86-64, 22,153 -> 21,904 instructions (doc/android.md). Other
# builds keep yyjson's defaults.
if(ANDROID)
  target_compile_definitions(kdauth_yyjson PRIVATE YYJSON_DISABLE_NON_STANDARD=1 YYJSON_DISABLE_FAST_FP_CONV=1)
endif()
