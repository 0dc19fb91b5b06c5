# The WebAssembly module kdauth.wasm and the npm package around it, built
# instead of the shared library when the target is wasm32 (the `wasm` preset,
# cmake/toolchains/wasm32-wasi.cmake).
#
# The module is a WASI reactor: no main, an _initialize export that runs once
# after instantiation, then any export in any order. It is made of the same
# src/kdauth.cpp and yyjson as the shared library, plus the two marshalling
# exports of src/wasm/kdauth_wasm.c. Everything else is left out by
# --gc-sections, so it imports nothing at all: it runs wherever WebAssembly
# does, with an empty import object and no WASI host.
#
# The last-error buffer is `thread_local`. Without the atomics feature (a
# module without threads) clang lowers thread-local variables to ordinary
# globals, which is right for a module that runs on one thread.
#
# The package of clients/js is staged into <build>/js with the module, the
# repository's LICENSE (which ends in the notice of the yyjson compiled into
# the module) and the vector file, and its tests are registered for ctest
# (label js): js.node, js.chromium and js.pack. test/yyjson-LICENSE, yyjson's
# own from the source tree built here, is for js.pack to hold the packed
# LICENSE to (test/ is not in the package's files).

include(CheckIncludeFile)
check_include_file(stdlib.h KDAUTH_HAVE_WASI_LIBC)
if(NOT KDAUTH_HAVE_WASI_LIBC)
  # not cached: once the packages are installed, the same command succeeds
  unset(KDAUTH_HAVE_WASI_LIBC CACHE)
  message(FATAL_ERROR "kdauth: no C library for wasm32-wasi (Debian: apt-get install wasi-libc lld "
                      "libclang-rt-14-dev-wasm32)")
endif()

set(KDAUTH_WASM_EXPORTS
  kdauth_version kdauth_abi_version kdauth_last_error kdauth_free kdauth_is_valid_guid
  kdauth_parse_jwt_claims_json kdauth_extract_token kdauth_build_cookie_value
  kdauth_build_login_request_json kdauth_build_web_login_url kdauth_session_policy_json
  kdauth_selftest
  # marshalling, for the JavaScript side only
  kdauth_wasm_alloc kdauth_wasm_free kdauth_wasm_strlen)

add_executable(kdauth_wasm src/kdauth.cpp src/wasm/kdauth_wasm.c)
target_include_directories(kdauth_wasm PRIVATE "${PROJECT_SOURCE_DIR}/include")
target_link_libraries(kdauth_wasm PRIVATE kdauth_yyjson kdauth_settings kdauth_dev_flags kdauth_warnings)
# wasm32 code for a module that is linked once needs no position independence.
# Link-time optimisation across the library and yyjson: a smaller module
# (about a fifth) and a faster one (about a seventh on the session policy).
# Optimised for size (-Os in place of the build type's -O3): a twelfth
# smaller gzip-compressed and, measured with clients/js/bench, no slower.
# yyjson forces its helpers inline (always_inline), so its reader held a copy
# of the string and number readers in each of its three root readers: left to
# the compiler, the module is 43% smaller (gzip-compressed 27%: 34 KB instead of
# 47 KB) and, measured side by side, no slower. Native builds keep yyjson's
# own choice.
set_target_properties(kdauth_yyjson PROPERTIES POSITION_INDEPENDENT_CODE OFF)
target_compile_definitions(kdauth_yyjson PRIVATE yyjson_inline=__inline__)
target_compile_options(kdauth_yyjson PRIVATE -flto -Os)
target_compile_options(kdauth_wasm PRIVATE -flto -Os)
target_link_options(kdauth_wasm PRIVATE -flto -Os)
set_target_properties(kdauth_wasm PROPERTIES
  OUTPUT_NAME kdauth
  SUFFIX .wasm
  CXX_STANDARD 17
  CXX_STANDARD_REQUIRED ON
  CXX_EXTENSIONS OFF
  C_VISIBILITY_PRESET hidden
  CXX_VISIBILITY_PRESET hidden
  # C++ inside, but no C++ runtime: wasi-libc alone
  LINKER_LANGUAGE C)
target_compile_options(kdauth_wasm PRIVATE
  $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>
  -ffunction-sections -fdata-sections)
# KDAUTH_SIMD: the token-shape scan with WebAssembly SIMD (Node 16.4+, every
# current browser; Safari from 16.4), and bulk memory. OFF gives a module
# without SIMD or bulk-memory instructions, which takes the byte loop.
if(KDAUTH_SIMD)
  target_compile_options(kdauth_wasm PRIVATE -msimd128)
  # strlen with SIMD instead of wasi-libc's, outside the link-time optimisation
  add_library(kdauth_wasm_strlen OBJECT src/wasm/strlen_simd.c)
  target_compile_options(kdauth_wasm_strlen PRIVATE -msimd128)
  target_link_libraries(kdauth_wasm_strlen PRIVATE kdauth_warnings)
  target_sources(kdauth_wasm PRIVATE $<TARGET_OBJECTS:kdauth_wasm_strlen>)
  # memcpy, memmove and memset as bulk-memory instructions (every engine
  # with SIMD has them): smaller than wasi-libc's loops, and no slower
  add_library(kdauth_wasm_memory OBJECT src/wasm/memory_bulk.c)
  target_compile_options(kdauth_wasm_memory PRIVATE -mbulk-memory)
  target_link_libraries(kdauth_wasm_memory PRIVATE kdauth_warnings)
  target_sources(kdauth_wasm PRIVATE $<TARGET_OBJECTS:kdauth_wasm_memory>)
else()
  target_compile_definitions(kdauth_wasm PRIVATE KDAUTH_NO_SIMD=1)
endif()
set(_kdauth_wasm_export_flags)
foreach(sym IN LISTS KDAUTH_WASM_EXPORTS)
  list(APPEND _kdauth_wasm_export_flags "-Wl,--export=${sym}")
endforeach()
# The stack comes first in memory: an overflow then runs below address 0 and
# traps instead of overwriting the module's data. The memory ends at 2 GiB:
# with the library's 64 MiB bound on what a call may write where size_t is 32
# bits, no address plus a size it reserves can wrap.
target_link_options(kdauth_wasm PRIVATE
  -mexec-model=reactor ${_kdauth_wasm_export_flags}
  -Wl,--gc-sections -Wl,--stack-first -Wl,-z,stack-size=65536 -Wl,--strip-all
  -Wl,--max-memory=2147483648)

# KDAUTH_WASM_OPT: binaryen's wasm-opt (the npm package binaryen; the wasm
# stage installs it) runs over the linked module: about 8% smaller raw and 4%
# gzip-compressed, no slower. Empty: the module as linked.
set(KDAUTH_WASM_OPT "" CACHE FILEPATH "binaryen's wasm-opt, run over kdauth.wasm after linking (empty: none)")
if(KDAUTH_WASM_OPT)
  set(_kdauth_wasm_opt_features)
  if(KDAUTH_SIMD)
    set(_kdauth_wasm_opt_features --enable-simd --enable-bulk-memory)
  endif()
  add_custom_command(TARGET kdauth_wasm POST_BUILD
    COMMAND "${KDAUTH_WASM_OPT}" -O3 ${_kdauth_wasm_opt_features} "$<TARGET_FILE:kdauth_wasm>"
            -o "$<TARGET_FILE:kdauth_wasm>"
    VERBATIM)
endif()

#------------------------------------------------------------------------------
# The npm package, staged into <build>/js
#------------------------------------------------------------------------------
set(_kdauth_js_src "${PROJECT_SOURCE_DIR}/clients/js")
set(KDAUTH_JS_PACKAGE_DIR "${CMAKE_BINARY_DIR}/js")
file(GLOB_RECURSE _kdauth_js_files CONFIGURE_DEPENDS RELATIVE "${_kdauth_js_src}"
     "${_kdauth_js_src}/*")
list(FILTER _kdauth_js_files EXCLUDE REGEX "(^|/)node_modules/")
# package.json gets the library's version (include/kdauth.h) when staged.
list(REMOVE_ITEM _kdauth_js_files package.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_kdauth_js_src}/package.json")
file(READ "${_kdauth_js_src}/package.json" _kdauth_js_manifest)
string(JSON _kdauth_js_manifest SET "${_kdauth_js_manifest}" version "\"${PROJECT_VERSION}\"")
file(GENERATE OUTPUT "${KDAUTH_JS_PACKAGE_DIR}/package.json" CONTENT "${_kdauth_js_manifest}\n")
set(_kdauth_js_staged)
foreach(f IN LISTS _kdauth_js_files)
  add_custom_command(OUTPUT "${KDAUTH_JS_PACKAGE_DIR}/${f}"
    COMMAND "${CMAKE_COMMAND}" -E copy "${_kdauth_js_src}/${f}" "${KDAUTH_JS_PACKAGE_DIR}/${f}"
    DEPENDS "${_kdauth_js_src}/${f}" VERBATIM)
  list(APPEND _kdauth_js_staged "${KDAUTH_JS_PACKAGE_DIR}/${f}")
endforeach()
foreach(pair "LICENSE|LICENSE" "vectors/kdauth-vectors.json|test/kdauth-vectors.json")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 from)
  list(GET pair 1 to)
  add_custom_command(OUTPUT "${KDAUTH_JS_PACKAGE_DIR}/${to}"
    COMMAND "${CMAKE_COMMAND}" -E copy "${PROJECT_SOURCE_DIR}/${from}" "${KDAUTH_JS_PACKAGE_DIR}/${to}"
    DEPENDS "${PROJECT_SOURCE_DIR}/${from}" VERBATIM)
  list(APPEND _kdauth_js_staged "${KDAUTH_JS_PACKAGE_DIR}/${to}")
endforeach()
add_custom_command(OUTPUT "${KDAUTH_JS_PACKAGE_DIR}/test/yyjson-LICENSE"
  COMMAND "${CMAKE_COMMAND}" -E copy "${_kdauth_yyjson_src}/LICENSE" "${KDAUTH_JS_PACKAGE_DIR}/test/yyjson-LICENSE"
  DEPENDS "${_kdauth_yyjson_src}/LICENSE" VERBATIM)
list(APPEND _kdauth_js_staged "${KDAUTH_JS_PACKAGE_DIR}/test/yyjson-LICENSE")
add_custom_command(OUTPUT "${KDAUTH_JS_PACKAGE_DIR}/kdauth.wasm"
  COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:kdauth_wasm>" "${KDAUTH_JS_PACKAGE_DIR}/kdauth.wasm"
  DEPENDS kdauth_wasm VERBATIM)
list(APPEND _kdauth_js_staged "${KDAUTH_JS_PACKAGE_DIR}/kdauth.wasm")
add_custom_target(kdauth-js-package ALL DEPENDS ${_kdauth_js_staged})

#------------------------------------------------------------------------------
# The package's tests (node's test runner), run in the staged package
#------------------------------------------------------------------------------
enable_testing()
find_program(KDAUTH_NODE NAMES node nodejs DOC "Node.js 20.19 or later, for the package's tests")
find_program(KDAUTH_CHROMIUM NAMES chromium chromium-browser DOC "Chromium, for the browser test")
find_program(KDAUTH_NPM NAMES npm DOC "npm, for the pack-and-install test")
foreach(t node chromium pack bundlers)
  set(name js.${t})
  if(NOT KDAUTH_NODE)
    add_test(NAME ${name} COMMAND sh -c "echo '${name}: needs node 20.19 or later' >&2; exit 1")
  else()
    add_test(NAME ${name} COMMAND "${KDAUTH_NODE}" --test "test/${t}.test.js"
             WORKING_DIRECTORY "${KDAUTH_JS_PACKAGE_DIR}")
  endif()
  set_tests_properties(${name} PROPERTIES LABELS js TIMEOUT 180)
endforeach()
set_tests_properties(js.chromium PROPERTIES ENVIRONMENT "KDAUTH_CHROMIUM=${KDAUTH_CHROMIUM}")
set_tests_properties(js.pack PROPERTIES ENVIRONMENT "KDAUTH_NPM=${KDAUTH_NPM}")
# js.bundlers downloads webpack, Vite, esbuild, Rollup and Parcel (kept in
# <build>/bundlers after the first run): the `bundlers` stage runs it, label
# bundlers instead of js.
set_tests_properties(js.bundlers PROPERTIES LABELS bundlers TIMEOUT 600
  ENVIRONMENT "KDAUTH_CHROMIUM=${KDAUTH_CHROMIUM};KDAUTH_NPM=${KDAUTH_NPM}")
