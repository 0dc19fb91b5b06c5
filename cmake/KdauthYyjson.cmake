# Obtains yyjson and defines the target `kdauth_yyjson` that the library links.
#
# Embedded (the shipping form): yyjson's one source file is compiled into the
# library, position-independent and with hidden symbols. The source is found,
# in this order:
#   1. a local source tree: FETCHCONTENT_SOURCE_DIR_YYJSON=/path/to/yyjson;
#   2. the upstream 0.12.0 release archive, when KDAUTH_YYJSON_RELEASE_SHA256
#      pins it (nothing unpinned is ever downloaded); fails fast offline;
#   3. Debian's source archive of yyjson, fetched from the Debian mirror that
#      this machine's apt configuration names, checked against a pinned
#      SHA-256 and unpacked into the build tree. Nothing on the system changes.
#
# Shared (KDAUTH_SYSTEM_YYJSON=ON): an installed yyjson found with
# find_package(yyjson CONFIG). When none is installed and
# KDAUTH_YYJSON_FROM_DEBIAN_PACKAGES is ON, Debian's libyyjson-dev and
# libyyjson0 packages are downloaded (pinned SHA-256) and unpacked into the
# build tree instead of being installed.

include(FetchContent)

set(KDAUTH_YYJSON_RELEASE_URL
    "https://github.com/ibireme/yyjson/archive/refs/tags/0.12.0.tar.gz"
    CACHE STRING "Upstream yyjson release archive")
set(KDAUTH_YYJSON_RELEASE_SHA256 ""
    CACHE STRING "SHA-256 of the upstream release archive; empty skips that download")

# Debian source archive (the newest one that the pool serves as source).
set(_kdauth_deb_src_path "pool/main/y/yyjson/yyjson_0.10.0+ds.orig.tar.xz")
set(_kdauth_deb_src_sha256 "ae6fde69a193e10afab426ef13f113d6903446405f9db9ee98bfb572bd6c961a")
# Debian binary packages of 0.12.0 (unstable), for the shared-library form.
set(_kdauth_deb_pkgs
    "pool/main/y/yyjson/libyyjson-dev_0.12.0+ds-2_amd64.deb|5f8b8a696facc112c7e1dc9ac1032f7b9ffd54d6995398e8dbd702d2ad94b336"
    "pool/main/y/yyjson/libyyjson0_0.12.0+ds-2_amd64.deb|174d98680c090277876b0d77f939fe1680eb352bcbfee934af8e00e138da2084")

# Lists the Debian archive URIs from the machine's apt configuration: deb822
# "URIs:" fields and one-line "deb URI suite ..." entries. Security mirrors
# only carry updates, so they go last.
function(_kdauth_debian_mirrors out)
  set(files)
  if(EXISTS /etc/apt/sources.list)
    list(APPEND files /etc/apt/sources.list)
  endif()
  file(GLOB extra /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list)
  list(APPEND files ${extra})
  set(main)
  set(security)
  foreach(f IN LISTS files)
    file(STRINGS "${f}" lines)
    foreach(line IN LISTS lines)
      set(uris)
      if(line MATCHES "^[ \t]*URIs:[ \t]*(.*)$")
        string(REGEX REPLACE "[ \t]+" ";" uris "${CMAKE_MATCH_1}")
      elseif(line MATCHES "^[ \t]*deb[ \t]+(\\[[^]]*\\][ \t]+)?([^ \t]+)")
        set(uris "${CMAKE_MATCH_2}")
      endif()
      foreach(u IN LISTS uris)
        if(NOT u MATCHES "^https?://")
          continue()
        endif()
        string(REGEX REPLACE "/+$" "" u "${u}")
        if(u MATCHES "security")
          list(APPEND security "${u}")
        elseif(u MATCHES "debian")
          list(APPEND main "${u}")
        endif()
      endforeach()
    endforeach()
  endforeach()
  list(APPEND main ${security})
  list(REMOVE_DUPLICATES main)
  set(${out} "${main}" PARENT_SCOPE)
endfunction()

# Downloads `path` from the first mirror that serves it with the given
# SHA-256 into `dest`; fails the configuration when none does.
function(_kdauth_fetch_from_debian path sha256 dest)
  if(EXISTS "${dest}")
    file(SHA256 "${dest}" have)
    if(have STREQUAL sha256)
      return()
    endif()
  endif()
  _kdauth_debian_mirrors(mirrors)
  if(NOT mirrors)
    message(FATAL_ERROR "kdauth: no Debian mirror in the apt configuration; "
                        "set FETCHCONTENT_SOURCE_DIR_YYJSON to a yyjson source tree")
  endif()
  foreach(m IN LISTS mirrors)
    message(STATUS "kdauth: fetching ${path} from the configured Debian mirror")
    file(DOWNLOAD "${m}/${path}" "${dest}.part" STATUS st TIMEOUT 120 INACTIVITY_TIMEOUT 20
         EXPECTED_HASH SHA256=${sha256})
    list(GET st 0 code)
    if(code EQUAL 0)
      file(RENAME "${dest}.part" "${dest}")
      return()
    endif()
    file(REMOVE "${dest}.part")
  endforeach()
  message(FATAL_ERROR "kdauth: could not download ${path} with the pinned SHA-256 "
                      "from any configured Debian mirror (${st})")
endfunction()

set(_kdauth_dl "${CMAKE_BINARY_DIR}/_kdauth_deps")

if(KDAUTH_SYSTEM_YYJSON)
  find_package(yyjson CONFIG QUIET)
  if(NOT yyjson_FOUND AND KDAUTH_YYJSON_FROM_DEBIAN_PACKAGES)
    find_program(KDAUTH_DPKG_DEB dpkg-deb REQUIRED)
    set(root "${_kdauth_dl}/yyjson-deb")
    foreach(entry IN LISTS _kdauth_deb_pkgs)
      string(REPLACE "|" ";" entry "${entry}")
      list(GET entry 0 path)
      list(GET entry 1 sha)
      get_filename_component(name "${path}" NAME)
      _kdauth_fetch_from_debian("${path}" "${sha}" "${_kdauth_dl}/${name}")
      if(NOT EXISTS "${root}/.${name}.done")
        execute_process(COMMAND "${KDAUTH_DPKG_DEB}" -x "${_kdauth_dl}/${name}" "${root}"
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
set(_kdauth_yyjson_src "")
if(FETCHCONTENT_SOURCE_DIR_YYJSON)
  set(_kdauth_yyjson_src "${FETCHCONTENT_SOURCE_DIR_YYJSON}")
  set(KDAUTH_YYJSON_ORIGIN "source tree ${_kdauth_yyjson_src}")
endif()

if(NOT _kdauth_yyjson_src AND KDAUTH_YYJSON_RELEASE_SHA256)
  set(archive "${_kdauth_dl}/yyjson-0.12.0.tar.gz")
  if(NOT EXISTS "${archive}")
    file(DOWNLOAD "${KDAUTH_YYJSON_RELEASE_URL}" "${archive}.part" STATUS st
         TIMEOUT 30 INACTIVITY_TIMEOUT 10 EXPECTED_HASH SHA256=${KDAUTH_YYJSON_RELEASE_SHA256})
    list(GET st 0 code)
    if(code EQUAL 0)
      file(RENAME "${archive}.part" "${archive}")
    else()
      file(REMOVE "${archive}.part")
      message(STATUS "kdauth: upstream yyjson archive not reachable; falling back to Debian")
    endif()
  endif()
  if(EXISTS "${archive}")
    FetchContent_Declare(yyjson URL "${archive}" URL_HASH SHA256=${KDAUTH_YYJSON_RELEASE_SHA256})
    FetchContent_GetProperties(yyjson)
    if(NOT yyjson_POPULATED)
      FetchContent_Populate(yyjson)
    endif()
    set(_kdauth_yyjson_src "${yyjson_SOURCE_DIR}")
    set(KDAUTH_YYJSON_ORIGIN "upstream release 0.12.0")
  endif()
endif()

if(NOT _kdauth_yyjson_src)
  get_filename_component(name "${_kdauth_deb_src_path}" NAME)
  _kdauth_fetch_from_debian("${_kdauth_deb_src_path}" "${_kdauth_deb_src_sha256}"
                            "${_kdauth_dl}/${name}")
  set(unpacked "${_kdauth_dl}/yyjson-debian-src")
  if(NOT EXISTS "${unpacked}/.done")
    file(REMOVE_RECURSE "${unpacked}")
    file(ARCHIVE_EXTRACT INPUT "${_kdauth_dl}/${name}" DESTINATION "${unpacked}")
    file(TOUCH "${unpacked}/.done")
  endif()
  file(GLOB_RECURSE hdr "${unpacked}/*/src/yyjson.h")
  list(GET hdr 0 hdr)
  get_filename_component(_kdauth_yyjson_src "${hdr}" DIRECTORY)
  get_filename_component(_kdauth_yyjson_src "${_kdauth_yyjson_src}" DIRECTORY)
  set(KDAUTH_YYJSON_ORIGIN "Debian source archive ${name}")
endif()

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
