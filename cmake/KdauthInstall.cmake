# Install rules and package files for kdauth.
#
#   <prefix>/<libdir>/libbrindel-tarnwave-auth-session.so
#   <prefix>/<includedir>/kdauth.h
#   <prefix>/<libdir>/cmake/kdauth/kdauth{Config,ConfigVersion,Targets*}.cmake
#   <prefix>/<libdir>/pkgconfig/kdauth.pc
#   <prefix>/<bindir>/kdauth-inspect, <prefix>/<mandir>/man1/kdauth-inspect.1
#
# find_package(kdauth CONFIG) gives the imported target kdauth::kdauth, the
# same name as the alias a parent project sees after add_subdirectory(). The
# build tree exports the same target, so kdauth_DIR=<build dir> works too.
#
# The library links its helper targets (kdauth_yyjson, kdauth_dev_flags,
# kdauth_warnings) privately and only in the build interface: they describe
# how the library is compiled, not how a consumer links it, and none of them
# is exported.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KDAUTH_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/kdauth"
    CACHE STRING "Install folder of the CMake package files, relative to the prefix")
set(KDAUTH_INSTALL_PKGCONFIGDIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig"
    CACHE STRING "Install folder of kdauth.pc, relative to the prefix")
mark_as_advanced(KDAUTH_INSTALL_CMAKEDIR KDAUTH_INSTALL_PKGCONFIGDIR)

#==============================================================================
# Library, header, inspector
#==============================================================================
install(TARGETS kdauth
  EXPORT kdauthTargets
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT kdauth_runtime
  RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT kdauth_runtime
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT kdauth_development)
install(FILES "${PROJECT_SOURCE_DIR}/include/kdauth.h"
  DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}" COMPONENT kdauth_development)

# Run paths. A build-tree run path that the install rewrites gets padded by
# CMake with an empty entry (room for the rewrite), which makes the loader
# search the current folder for libraries. So the files that are installed
# are linked with the run path they are installed with (BUILD_WITH_INSTALL_RPATH).
#
# A shared yyjson unpacked into the build tree from Debian's packages
# (KDAUTH_SYSTEM_YYJSON without an installed one) exists nowhere else: the
# library and the inspector name its folder; an installed yyjson needs none.
set(_kdauth_yyjson_rpath "")
if(KDAUTH_SYSTEM_YYJSON AND TARGET yyjson::yyjson)
  get_target_property(_kdauth_yyjson_file yyjson::yyjson LOCATION)
  get_filename_component(_kdauth_yyjson_dir "${_kdauth_yyjson_file}" DIRECTORY)
  string(FIND "${_kdauth_yyjson_dir}/" "${CMAKE_BINARY_DIR}/" _kdauth_at)
  if(_kdauth_at EQUAL 0)
    set(_kdauth_yyjson_rpath "${_kdauth_yyjson_dir}")
    set_target_properties(kdauth PROPERTIES
      INSTALL_RPATH "${_kdauth_yyjson_rpath}" BUILD_WITH_INSTALL_RPATH ON)
  endif()
endif()
# The installed inspector finds the library beside it, in <prefix>/<libdir>,
# whatever the prefix is; the one in the build tree finds it where the build
# puts it. Both relative to the program's own folder ($ORIGIN).
if(TARGET kdauth-inspect)
  set(_kdauth_inspect_rpath "")
  if(NOT IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    file(RELATIVE_PATH _kdauth_bin_to_lib "/_/${CMAKE_INSTALL_BINDIR}" "/_/${CMAKE_INSTALL_LIBDIR}")
    list(APPEND _kdauth_inspect_rpath "$ORIGIN/${_kdauth_bin_to_lib}")
  endif()
  get_target_property(_kdauth_lib_dir kdauth LIBRARY_OUTPUT_DIRECTORY)
  get_target_property(_kdauth_tool_dir kdauth-inspect RUNTIME_OUTPUT_DIRECTORY)
  if(NOT _kdauth_lib_dir)
    set(_kdauth_lib_dir "${PROJECT_BINARY_DIR}")
  endif()
  if(NOT _kdauth_tool_dir)
    set(_kdauth_tool_dir "${PROJECT_BINARY_DIR}/tools")
  endif()
  file(RELATIVE_PATH _kdauth_tool_to_lib "${_kdauth_tool_dir}" "${_kdauth_lib_dir}")
  string(REGEX REPLACE "/$" "" _kdauth_tool_to_lib "${_kdauth_tool_to_lib}")
  if(_kdauth_tool_to_lib)
    list(APPEND _kdauth_inspect_rpath "$ORIGIN/${_kdauth_tool_to_lib}")
  else()
    list(APPEND _kdauth_inspect_rpath "$ORIGIN")
  endif()
  list(APPEND _kdauth_inspect_rpath ${_kdauth_yyjson_rpath})
  list(REMOVE_DUPLICATES _kdauth_inspect_rpath)
  set_target_properties(kdauth-inspect PROPERTIES
    INSTALL_RPATH "${_kdauth_inspect_rpath}" BUILD_WITH_INSTALL_RPATH ON)
endif()
# its manual page (also its --help text)
if(TARGET kdauth-inspect)
  install(FILES "${PROJECT_SOURCE_DIR}/tools/kdauth-inspect.1"
    DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT kdauth_runtime)
endif()

#==============================================================================
# CMake package: kdauthConfig.cmake, its version file, the exported targets
#==============================================================================
# The config file locates everything through CMAKE_CURRENT_LIST_DIR, so one
# generated file serves the build tree and the installed tree alike.
configure_package_config_file(
  "${PROJECT_SOURCE_DIR}/cmake/kdauthConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/kdauthConfig.cmake"
  INSTALL_DESTINATION "${KDAUTH_INSTALL_CMAKEDIR}"
  NO_SET_AND_CHECK_MACRO)
# 1.x releases keep the ABI (KDAUTH_1.0); a 2.0 would not.
write_basic_package_version_file(
  "${PROJECT_BINARY_DIR}/kdauthConfigVersion.cmake"
  VERSION "${PROJECT_VERSION}"
  COMPATIBILITY SameMajorVersion)

install(EXPORT kdauthTargets
  NAMESPACE kdauth::
  FILE kdauthTargets.cmake
  DESTINATION "${KDAUTH_INSTALL_CMAKEDIR}"
  COMPONENT kdauth_development)
install(FILES
  "${PROJECT_BINARY_DIR}/kdauthConfig.cmake"
  "${PROJECT_BINARY_DIR}/kdauthConfigVersion.cmake"
  DESTINATION "${KDAUTH_INSTALL_CMAKEDIR}"
  COMPONENT kdauth_development)

# build tree: find_package(kdauth CONFIG) with kdauth_DIR=<this build dir>
export(EXPORT kdauthTargets
  NAMESPACE kdauth::
  FILE "${PROJECT_BINARY_DIR}/kdauthTargets.cmake")

#==============================================================================
# pkg-config
#==============================================================================
# The prefix is computed from the .pc file's own location (${pcfiledir}), so
# the file stays right under any `cmake --install --prefix` and when the
# installed tree is moved.
if(IS_ABSOLUTE "${KDAUTH_INSTALL_PKGCONFIGDIR}")
  set(KDAUTH_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH _kdauth_pc_up "/_/${KDAUTH_INSTALL_PKGCONFIGDIR}" "/_")
  string(REGEX REPLACE "/$" "" _kdauth_pc_up "${_kdauth_pc_up}")
  set(KDAUTH_PC_PREFIX "\${pcfiledir}/${_kdauth_pc_up}")
endif()
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(KDAUTH_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(KDAUTH_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
get_target_property(KDAUTH_PC_LIBNAME kdauth OUTPUT_NAME)
configure_file("${PROJECT_SOURCE_DIR}/cmake/kdauth.pc.in" "${PROJECT_BINARY_DIR}/kdauth.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/kdauth.pc"
  DESTINATION "${KDAUTH_INSTALL_PKGCONFIGDIR}"
  COMPONENT kdauth_development)

# The library embeds yyjson: its notice travels with the binary.
install(FILES "${PROJECT_SOURCE_DIR}/LICENSE"
  DESTINATION "${CMAKE_INSTALL_DOCDIR}" COMPONENT kdauth_runtime)
