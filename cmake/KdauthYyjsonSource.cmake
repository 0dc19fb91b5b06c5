# Finds yyjson's source tree for the embedded form; included by
# cmake/KdauthYyjson.cmake. Sets _kdauth_yyjson_src and KDAUTH_YYJSON_ORIGIN.
# In this order:
#   1. a local source tree: FETCHCONTENT_SOURCE_DIR_YYJSON=/path/to/yyjson;
#   2. the upstream 0.10.0 release archive (KDAUTH_YYJSON_RELEASE_URL, pinned
#      SHA-256); an unreachable host fails within seconds;
#   3. Debian's source archive of the same version, from the Debian mirror
#      that this machine's apt configuration names (pinned SHA-256), where
#      there is an apt configuration.
# Downloads land in KDAUTH_DOWNLOAD_CACHE, outside every build tree, so that
# all build trees (each Gradle variant and ABI has its own) share one download;
# each build tree unpacks its own copy. Nothing on the system changes.

set(KDAUTH_YYJSON_RELEASE_URL
    "https://github.com/ibireme/yyjson/archive/refs/tags/0.10.0.tar.gz"
    CACHE STRING "Upstream yyjson release archive (0.10.0, or a copy of it)")
set(_kdauth_release_sha256 "0d901cb2c45c5586e3f3a4245e58c2252d6b24bf4b402723f6179523d389b165")
set(_kdauth_release_name "yyjson-0.10.0.tar.gz")
# Debian's repack of the same release
set(_kdauth_deb_src_path "pool/main/y/yyjson/yyjson_0.10.0+ds.orig.tar.xz")
set(_kdauth_deb_src_sha256 "ae6fde69a193e10afab426ef13f113d6903446405f9db9ee98bfb572bd6c961a")

# The per-user cache folder of the platform, unless set.
if(DEFINED ENV{KDAUTH_DOWNLOAD_CACHE} AND NOT "$ENV{KDAUTH_DOWNLOAD_CACHE}" STREQUAL "")
  set(_kdauth_cache_default "$ENV{KDAUTH_DOWNLOAD_CACHE}")
elseif(CMAKE_HOST_WIN32 AND DEFINED ENV{LOCALAPPDATA})
  set(_kdauth_cache_default "$ENV{LOCALAPPDATA}/kdauth")
elseif(CMAKE_HOST_APPLE AND DEFINED ENV{HOME})
  set(_kdauth_cache_default "$ENV{HOME}/Library/Caches/kdauth")
elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(_kdauth_cache_default "$ENV{XDG_CACHE_HOME}/kdauth")
elseif(DEFINED ENV{HOME})
  set(_kdauth_cache_default "$ENV{HOME}/.cache/kdauth")
else()
  set(_kdauth_cache_default "${CMAKE_BINARY_DIR}/_kdauth_deps/cache")
endif()
file(TO_CMAKE_PATH "${_kdauth_cache_default}" _kdauth_cache_default)
set(KDAUTH_DOWNLOAD_CACHE "${_kdauth_cache_default}"
    CACHE PATH "Folder for downloaded sources, shared by every build tree")

set(_kdauth_yyjson_src "")
if(FETCHCONTENT_SOURCE_DIR_YYJSON)
  set(_kdauth_yyjson_src "${FETCHCONTENT_SOURCE_DIR_YYJSON}")
  set(KDAUTH_YYJSON_ORIGIN "source tree ${_kdauth_yyjson_src}")
  return()
endif()

# Gets one archive into the cache: the upstream release, else Debian's. Holds
# the cache's lock meanwhile, as several build trees may configure at once.
# Sets `out` to the archive's path, or stops with one line saying what to set.
function(_kdauth_yyjson_archive out)
  file(MAKE_DIRECTORY "${KDAUTH_DOWNLOAD_CACHE}")
  file(LOCK "${KDAUTH_DOWNLOAD_CACHE}/.lock" GUARD FUNCTION TIMEOUT 600)
  get_filename_component(deb_name "${_kdauth_deb_src_path}" NAME)
  foreach(pair "${_kdauth_release_name}|${_kdauth_release_sha256}" "${deb_name}|${_kdauth_deb_src_sha256}")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 name)
    list(GET pair 1 sha)
    if(EXISTS "${KDAUTH_DOWNLOAD_CACHE}/${name}")
      file(SHA256 "${KDAUTH_DOWNLOAD_CACHE}/${name}" have)
      if(have STREQUAL sha)
        set(${out} "${KDAUTH_DOWNLOAD_CACHE}/${name}" PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()

  set(archive "${KDAUTH_DOWNLOAD_CACHE}/${_kdauth_release_name}")
  message(STATUS "kdauth: downloading ${KDAUTH_YYJSON_RELEASE_URL}")
  file(DOWNLOAD "${KDAUTH_YYJSON_RELEASE_URL}" "${archive}.part" STATUS st
       TIMEOUT 60 INACTIVITY_TIMEOUT 10)
  list(GET st 0 code)
  set(have "")
  if(code EQUAL 0)
    file(SHA256 "${archive}.part" have)
  endif()
  if(have STREQUAL _kdauth_release_sha256)
    file(RENAME "${archive}.part" "${archive}")
    set(${out} "${archive}" PARENT_SCOPE)
    return()
  endif()
  file(REMOVE "${archive}.part")
  if(code EQUAL 0)
    set(why "its SHA-256 is not the pinned one")
  else()
    list(GET st 1 why)
  endif()
  message(STATUS "kdauth: the yyjson release archive could not be had (${why})")

  _kdauth_debian_mirrors(mirrors)
  if(NOT mirrors)
    # one line (a leading space keeps CMake from wrapping it)
    message(FATAL_ERROR " kdauth: no yyjson (${KDAUTH_YYJSON_RELEASE_URL} unreachable, no apt "
                        "configuration): set FETCHCONTENT_SOURCE_DIR_YYJSON to a yyjson 0.10.0 "
                        "source tree, or put ${_kdauth_release_name} into ${KDAUTH_DOWNLOAD_CACHE}")
  endif()
  _kdauth_fetch_from_debian("${_kdauth_deb_src_path}" "${_kdauth_deb_src_sha256}"
                            "${KDAUTH_DOWNLOAD_CACHE}/${deb_name}")
  set(${out} "${KDAUTH_DOWNLOAD_CACHE}/${deb_name}" PARENT_SCOPE)
endfunction()

_kdauth_yyjson_archive(_kdauth_archive)
get_filename_component(_kdauth_archive_name "${_kdauth_archive}" NAME)
set(_kdauth_unpacked "${CMAKE_BINARY_DIR}/_kdauth_deps/yyjson-src")
if(NOT EXISTS "${_kdauth_unpacked}/.${_kdauth_archive_name}.done")
  file(REMOVE_RECURSE "${_kdauth_unpacked}")
  file(ARCHIVE_EXTRACT INPUT "${_kdauth_archive}" DESTINATION "${_kdauth_unpacked}")
  file(TOUCH "${_kdauth_unpacked}/.${_kdauth_archive_name}.done")
endif()
file(GLOB _kdauth_yyjson_src LIST_DIRECTORIES true "${_kdauth_unpacked}/*")
list(FILTER _kdauth_yyjson_src INCLUDE REGEX "/[^.][^/]*$")
list(LENGTH _kdauth_yyjson_src _kdauth_n)
if(NOT _kdauth_n EQUAL 1)
  message(FATAL_ERROR "kdauth: ${_kdauth_archive} does not unpack into one folder")
endif()
if(_kdauth_archive_name STREQUAL _kdauth_release_name)
  set(KDAUTH_YYJSON_ORIGIN "upstream release archive ${_kdauth_archive}")
else()
  set(KDAUTH_YYJSON_ORIGIN "Debian source archive ${_kdauth_archive}")
endif()
