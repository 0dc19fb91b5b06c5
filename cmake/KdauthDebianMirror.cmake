# Downloads from the Debian mirror that this machine's apt configuration
# names, checked against a pinned SHA-256. Nothing on the system changes.
# Included by cmake/KdauthYyjson.cmake and by scripts (cmake -P). A caller may
# set _kdauth_no_mirror_hint ("; do this") to say what to do when no mirror
# is configured.

# Lists the Debian archive URIs from the machine's apt configuration: deb822
# "URIs:" fields and one-line "deb URI suite ..." entries. Security mirrors
# only carry updates, so they go last.
# KDAUTH_APT_ETC (default /etc/apt) is the folder read.
function(_kdauth_debian_mirrors out)
  set(etc /etc/apt)
  if(KDAUTH_APT_ETC)
    set(etc "${KDAUTH_APT_ETC}")
  endif()
  set(files)
  if(EXISTS "${etc}/sources.list")
    list(APPEND files "${etc}/sources.list")
  endif()
  file(GLOB extra "${etc}/sources.list.d/*.sources" "${etc}/sources.list.d/*.list")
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
# SHA-256 into `dest`; sets `ok` to whether one did.
function(_kdauth_try_fetch_from_debian path sha256 dest ok)
  set(${ok} TRUE PARENT_SCOPE)
  if(EXISTS "${dest}")
    file(SHA256 "${dest}" have)
    if(have STREQUAL sha256)
      return()
    endif()
  endif()
  _kdauth_debian_mirrors(mirrors)
  if(NOT mirrors)
    message(FATAL_ERROR "kdauth: no Debian mirror in the apt configuration to fetch "
                        "${path} from${_kdauth_no_mirror_hint}")
  endif()
  foreach(m IN LISTS mirrors)
    message(STATUS "kdauth: fetching ${path} from the configured Debian mirror")
    # the hash is compared here, not by file(DOWNLOAD): a mismatch there is an
    # error of the whole configuration even when another mirror then serves it
    file(DOWNLOAD "${m}/${path}" "${dest}.part" STATUS st TIMEOUT 120 INACTIVITY_TIMEOUT 20)
    list(GET st 0 code)
    if(code EQUAL 0)
      file(SHA256 "${dest}.part" have)
      if(have STREQUAL sha256)
        file(RENAME "${dest}.part" "${dest}")
        return()
      endif()
    endif()
    file(REMOVE "${dest}.part")
  endforeach()
  set(${ok} FALSE PARENT_SCOPE)
endfunction()

# As above, but failing the configuration when no mirror serves the file.
function(_kdauth_fetch_from_debian path sha256 dest)
  _kdauth_try_fetch_from_debian("${path}" "${sha256}" "${dest}" ok)
  if(NOT ok)
    message(FATAL_ERROR "kdauth: could not download ${path} with the pinned SHA-256 "
                        "from any configured Debian mirror")
  endif()
endfunction()
