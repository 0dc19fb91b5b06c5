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
# (label js): js.node, js.chromium, js.pack and js.other-bases (against a
# second module, kdauth-other-bases.wasm). test/yyjson-LICENSE, yyjson's
# own from the source tree built here, is for js.pack to hold the packed
# LICENSE to (test/ is not in the package's files).

# Run as a script, it makes the package's CommonJS entry from its ES module
# (the same code; only the exports and import.meta differ):
#   cmake -DKDAUTH_JS_ESM=index.js -DKDAUTH_JS_CJS=index.cjs -P KdauthWasm.cmake
# Each piece that it replaces must be in index.js exactly once, and nothing of
# ES module syntax may be left in the code, or the build fails here.
if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${KDAUTH_JS_ESM}" _text)
  foreach(pair
      "\nexport const MAX_TEXT_BYTES = |\nconst MAX_TEXT_BYTES = "
      "\nexport class KdauthError |\nclass KdauthError "
      "\nexport function load(|\nfunction load("
      "    url = new URL('./kdauth.wasm', import.meta.url);\n|    url = undefined; // no import.meta in CommonJS: kdauth.wasm is read beside __filename\n")
    string(FIND "${pair}" "|" _bar)
    string(SUBSTRING "${pair}" 0 ${_bar} _from)
    math(EXPR _bar "${_bar} + 1")
    string(SUBSTRING "${pair}" ${_bar} -1 _to)
    string(FIND "${_text}" "${_from}" _first)
    string(FIND "${_text}" "${_from}" _last REVERSE)
    if(_first EQUAL -1 OR NOT _first EQUAL _last)
      message(FATAL_ERROR "kdauth: ${KDAUTH_JS_ESM} must hold this exactly once, for index.cjs: ${_from}")
    endif()
    string(REPLACE "${_from}" "${_to}" _text "${_text}")
  endforeach()
  if(_text MATCHES "[(,=] *import\\.meta|\n(import|export)[ {*]")
    message(FATAL_ERROR "kdauth: ${KDAUTH_JS_ESM} has ES module syntax that index.cjs cannot take: ${CMAKE_MATCH_0}")
  endif()
  file(WRITE "${KDAUTH_JS_CJS}"
    "// @tarnwave/kdauth for require(): index.js as CommonJS, made from it when the\n"
    "// package is built (the same code and the same API; load() is asynchronous\n"
    "// here too). kdauth.wasm is read beside this file.\n"
    "'use strict';\n\n"
    "${_text}\n"
    "exports.MAX_TEXT_BYTES = MAX_TEXT_BYTES;\n"
    "exports.KdauthError = KdauthError;\n"
    "exports.load = load;\n")
  return()
endif()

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
# KDAUTH_SIMD: the token-shape scan with WebAssembly SIMD (Node 16.4+, every
# current browser; Safari from 16.4), and bulk memory. OFF gives a module
# without SIMD or bulk-memory instructions, which takes the byte loop.
if(KDAUTH_SIMD)
  # strlen with SIMD instead of wasi-libc's, outside the link-time optimisation
  add_library(kdauth_wasm_strlen OBJECT src/wasm/strlen_simd.c)
  target_compile_options(kdauth_wasm_strlen PRIVATE -msimd128)
  target_link_libraries(kdauth_wasm_strlen PRIVATE kdauth_warnings)
  # memcpy, memmove and memset as bulk-memory instructions (every engine
  # with SIMD has them): smaller than wasi-libc's loops, and no slower
  add_library(kdauth_wasm_memory OBJECT src/wasm/memory_bulk.c)
  target_compile_options(kdauth_wasm_memory PRIVATE -mbulk-memory)
  target_link_libraries(kdauth_wasm_memory PRIVATE kdauth_warnings)
endif()
set(_kdauth_wasm_export_flags)
foreach(sym IN LISTS KDAUTH_WASM_EXPORTS)
  list(APPEND _kdauth_wasm_export_flags "-Wl,--export=${sym}")
endforeach()

# kdauth_wasm_module(TARGET OUTPUT_NAME SETTINGS): a module TARGET, written as
# <build>/OUTPUT_NAME.wasm, compiled with the definitions of the INTERFACE
# library SETTINGS (kdauth_settings, or one like it with other default bases).
function(kdauth_wasm_module target output settings)
  add_executable(${target} src/kdauth.cpp src/wasm/kdauth_wasm.c)
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/include")
  target_link_libraries(${target} PRIVATE kdauth_yyjson ${settings} kdauth_dev_flags kdauth_warnings)
  target_compile_options(${target} PRIVATE -flto -Os)
  target_link_options(${target} PRIVATE -flto -Os)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${output}
    SUFFIX .wasm
    CXX_STANDARD 17
    CXX_STANDARD_REQUIRED ON
    CXX_EXTENSIONS OFF
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    # C++ inside, but no C++ runtime: wasi-libc alone
    LINKER_LANGUAGE C)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>
    -ffunction-sections -fdata-sections)
  if(KDAUTH_SIMD)
    target_compile_options(${target} PRIVATE -msimd128)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:kdauth_wasm_strlen> $<TARGET_OBJECTS:kdauth_wasm_memory>)
  else()
    target_compile_definitions(${target} PRIVATE KDAUTH_NO_SIMD=1)
  endif()
  # The stack comes first in memory: an overflow then runs below address 0 and
  # traps instead of overwriting the module's data. The memory ends at 2 GiB:
  # with the library's 64 MiB bound on what a call may write where size_t is 32
  # bits, no address plus a size it reserves can wrap.
  target_link_options(${target} PRIVATE
    -mexec-model=reactor ${_kdauth_wasm_export_flags}
    -Wl,--gc-sections -Wl,--stack-first -Wl,-z,stack-size=65536 -Wl,--strip-all
    -Wl,--max-memory=2147483648)
endfunction()
kdauth_wasm_module(kdauth_wasm kdauth kdauth_settings)

# KDAUTH_WASM_OPT: binaryen's wasm-opt -O3 over the linked module: about 8%
# smaller raw and 4% gzip-compressed, no slower. Empty (the default): the
# npm package binaryen, pinned, which npm installs into <build>/wasm-tools at
# the first configure (it is kept there; its wasm-opt runs on Node); where npm
# or the registry cannot be had, the module as linked, with a warning that
# says so. A path: that wasm-opt. OFF: none.
set(KDAUTH_WASM_OPT "" CACHE STRING
    "binaryen's wasm-opt for kdauth.wasm: empty for npm's binaryen (installed into <build>/wasm-tools), a path, or OFF")
set(KDAUTH_BINARYEN_VERSION 132.0.0)
set(_kdauth_wasm_opt "${KDAUTH_WASM_OPT}")
if(_kdauth_wasm_opt STREQUAL "")
  set(_kdauth_tools "${CMAKE_BINARY_DIR}/wasm-tools")
  set(_kdauth_wasm_opt "${_kdauth_tools}/node_modules/.bin/wasm-opt")
  set(_kdauth_binaryen "")
  if(EXISTS "${_kdauth_tools}/node_modules/binaryen/package.json")
    file(READ "${_kdauth_tools}/node_modules/binaryen/package.json" _kdauth_manifest)
    string(JSON _kdauth_binaryen ERROR_VARIABLE _kdauth_json_error GET "${_kdauth_manifest}" version)
  endif()
  set(_kdauth_why "")
  if(NOT _kdauth_binaryen STREQUAL KDAUTH_BINARYEN_VERSION)
    find_program(KDAUTH_NPM NAMES npm DOC "npm, for binaryen's wasm-opt and the pack-and-install test")
    if(NOT KDAUTH_NPM)
      set(_kdauth_why "there is no npm")
    else()
      message(STATUS "kdauth: installing binaryen ${KDAUTH_BINARYEN_VERSION} (wasm-opt) with npm into ${_kdauth_tools}")
      file(MAKE_DIRECTORY "${_kdauth_tools}")
      execute_process(
        COMMAND "${CMAKE_COMMAND}" -E env "npm_config_cache=${_kdauth_tools}/npm-cache"
                "${KDAUTH_NPM}" install --prefix "${_kdauth_tools}" --no-audit --no-fund --no-update-notifier
                "binaryen@${KDAUTH_BINARYEN_VERSION}"
        RESULT_VARIABLE _kdauth_status OUTPUT_VARIABLE _kdauth_out ERROR_VARIABLE _kdauth_out)
      if(NOT _kdauth_status EQUAL 0)
        string(STRIP "${_kdauth_out}" _kdauth_out)
        set(_kdauth_why "npm install binaryen@${KDAUTH_BINARYEN_VERSION} failed (${_kdauth_status})")
        if(_kdauth_out)
          string(APPEND _kdauth_why ": ${_kdauth_out}")
        endif()
      endif()
    endif()
  endif()
  if(NOT _kdauth_why)
    execute_process(COMMAND "${_kdauth_wasm_opt}" --version
      RESULT_VARIABLE _kdauth_status OUTPUT_VARIABLE _kdauth_out ERROR_VARIABLE _kdauth_out)
    if(NOT _kdauth_status EQUAL 0)
      string(STRIP "${_kdauth_out}" _kdauth_out)
      set(_kdauth_why "${_kdauth_wasm_opt} does not run (it needs Node.js): ${_kdauth_out}")
    endif()
  endif()
  if(_kdauth_why)
    message(WARNING "kdauth: kdauth.wasm is built without binaryen's wasm-opt, as linked (about 8% larger "
                    "than the package's figures): ${_kdauth_why}. -DKDAUTH_WASM_OPT=<path> names a wasm-opt, "
                    "-DKDAUTH_WASM_OPT=OFF says none.")
    set(_kdauth_wasm_opt OFF)
  endif()
endif()
if(_kdauth_wasm_opt)
  message(STATUS "kdauth: kdauth.wasm through ${_kdauth_wasm_opt} -O3")
  set(_kdauth_wasm_opt_features)
  if(KDAUTH_SIMD)
    set(_kdauth_wasm_opt_features --enable-simd --enable-bulk-memory)
  endif()
  add_custom_command(TARGET kdauth_wasm POST_BUILD
    COMMAND "${_kdauth_wasm_opt}" -O3 ${_kdauth_wasm_opt_features} "$<TARGET_FILE:kdauth_wasm>"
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
# package.json gets the library's version (include/kdauth.h) when staged,
# after its name. Written into the text: string(JSON) would write the members
# again in alphabetical order, and the order of the conditions in "exports"
# is what they mean ("types" first, "default" last).
list(REMOVE_ITEM _kdauth_js_files package.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_kdauth_js_src}/package.json")
file(READ "${_kdauth_js_src}/package.json" _kdauth_js_manifest)
string(JSON _kdauth_js_name GET "${_kdauth_js_manifest}" name)
string(FIND "${_kdauth_js_manifest}" "\n  \"name\": \"${_kdauth_js_name}\",\n" _kdauth_at)
string(JSON _kdauth_js_version ERROR_VARIABLE _kdauth_no_version GET "${_kdauth_js_manifest}" version)
if(_kdauth_at EQUAL -1 OR NOT _kdauth_no_version)
  message(FATAL_ERROR "kdauth: clients/js/package.json must have no version and its name on a line of its own, second")
endif()
string(REPLACE "\n  \"name\": \"${_kdauth_js_name}\",\n"
       "\n  \"name\": \"${_kdauth_js_name}\",\n  \"version\": \"${PROJECT_VERSION}\",\n"
       _kdauth_js_manifest "${_kdauth_js_manifest}")
file(GENERATE OUTPUT "${KDAUTH_JS_PACKAGE_DIR}/package.json" CONTENT "${_kdauth_js_manifest}")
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
# the CommonJS entry (require condition): index.cjs made from index.js, and
# its declarations, index.d.ts as they are (a .d.cts file declares a CommonJS
# module's exports in the same syntax)
add_custom_command(OUTPUT "${KDAUTH_JS_PACKAGE_DIR}/index.cjs"
  COMMAND "${CMAKE_COMMAND}" "-DKDAUTH_JS_ESM=${_kdauth_js_src}/index.js"
          "-DKDAUTH_JS_CJS=${KDAUTH_JS_PACKAGE_DIR}/index.cjs" -P "${CMAKE_CURRENT_LIST_FILE}"
  DEPENDS "${_kdauth_js_src}/index.js" "${CMAKE_CURRENT_LIST_FILE}" VERBATIM)
add_custom_command(OUTPUT "${KDAUTH_JS_PACKAGE_DIR}/index.d.cts"
  COMMAND "${CMAKE_COMMAND}" -E copy "${_kdauth_js_src}/index.d.ts" "${KDAUTH_JS_PACKAGE_DIR}/index.d.cts"
  DEPENDS "${_kdauth_js_src}/index.d.ts" VERBATIM)
list(APPEND _kdauth_js_staged "${KDAUTH_JS_PACKAGE_DIR}/index.cjs" "${KDAUTH_JS_PACKAGE_DIR}/index.d.cts")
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
find_program(KDAUTH_NPM NAMES npm DOC "npm, for binaryen's wasm-opt and the pack-and-install test")
# kdauth_js_tests(LABEL TIMEOUT NAME...): js.NAME runs test/NAME.test.js with
# Node's test runner in the staged package, told where Chromium and npm are.
function(kdauth_js_tests label timeout)
  foreach(t IN LISTS ARGN)
    set(name js.${t})
    if(NOT KDAUTH_NODE)
      add_test(NAME ${name} COMMAND sh -c "echo '${name}: needs node 20.19 or later' >&2; exit 1")
    else()
      add_test(NAME ${name} COMMAND "${KDAUTH_NODE}" --test "test/${t}.test.js"
               WORKING_DIRECTORY "${KDAUTH_JS_PACKAGE_DIR}")
    endif()
    set_tests_properties(${name} PROPERTIES LABELS ${label} TIMEOUT ${timeout}
      ENVIRONMENT "KDAUTH_CHROMIUM=${KDAUTH_CHROMIUM};KDAUTH_NPM=${KDAUTH_NPM}")
  endforeach()
endfunction()
kdauth_js_tests(js 180 node chromium pack other-bases)
# js.other-bases: the vector check against a second module, the same code
# built with default bases other than the vector file's, <build>/kdauth-other-bases.wasm
# (for this test only, never staged): it must skip exactly the vectors marked
# usesDefaultBases, read the module's bases right and pass every other vector.
set(_kdauth_other_dist "https://dist.other-bases.example")
set(_kdauth_other_hub "https://hub.other-bases.example:8443")
get_target_property(_kdauth_defs kdauth_settings INTERFACE_COMPILE_DEFINITIONS)
list(FILTER _kdauth_defs EXCLUDE REGEX "^KDAUTH_DEFAULT_(DIST|HUB)_BASE_URL=")
add_library(kdauth_settings_other_bases INTERFACE)
target_compile_definitions(kdauth_settings_other_bases INTERFACE ${_kdauth_defs}
  KDAUTH_DEFAULT_DIST_BASE_URL="${_kdauth_other_dist}" KDAUTH_DEFAULT_HUB_BASE_URL="${_kdauth_other_hub}")
kdauth_wasm_module(kdauth_wasm_other_bases kdauth-other-bases kdauth_settings_other_bases)
set_property(TEST js.other-bases APPEND PROPERTY ENVIRONMENT
  "KDAUTH_OTHER_BASES_WASM=$<TARGET_FILE:kdauth_wasm_other_bases>"
  "KDAUTH_OTHER_DIST_BASE_URL=${_kdauth_other_dist}" "KDAUTH_OTHER_HUB_BASE_URL=${_kdauth_other_hub}")
# js.bundlers (webpack, Vite, esbuild, Rollup and Parcel builds) and the
# framework tests (Vite's dev server, Next.js, Jest, Vitest, TypeScript's
# module settings, Deno and Bun) install their tools from the npm registry,
# pinned, into scratch projects under <build>/bundlers, kept with one npm
# cache there after the first run: the `bundlers` stage runs them, label
# bundlers instead of js.
kdauth_js_tests(bundlers 600 bundlers vite-dev next jest vitest typescript runtimes)
