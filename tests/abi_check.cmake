# Checks the dynamic interface of the library file, as the loader sees it:
#   - .dynsym defines exactly the twelve kdauth_ exports, each at the default
#     version KDAUTH_1.0 (name@@KDAUTH_1.0), and nothing else but the entry of
#     the version node itself;
#   - the version definitions are the base one (the file name) and KDAUTH_1.0;
#   - the soname is the file name;
#   - FLAGS_1 has NODELETE: dlclose leaves the library loaded;
#   - NEEDED lists libc.so.6 and at most libdl.so.2 (and libyyjson.so.0 when
#     yyjson is linked as a shared library). Skipped when CHECK_NEEDED is OFF.
#     NEEDED_ALLOWED replaces that list (its first entry must be NEEDED), for
#     the Android-linked files: libc.so;libdl.so;libm.so;
#   - the hardening that shows in the file: __stack_chk_fail imported (the
#     stack protector is on), BIND_NOW and a GNU_RELRO segment (full RELRO),
#     and a GNU_STACK segment that is not executable;
#   - neither symbol table (.dynsym, and .symtab unless stripped) offers any
#     name to bind but the exports, and no yyjson_ name stands among them;
#   - no RUNPATH or RPATH entry, of the library or of the ELF files named in
#     RUN_PATH_FILES (or listed one a line in the file RUN_PATH_LIST: every
#     program of the build), is empty or relative: each is absolute or starts
#     with $ORIGIN. An empty or relative entry makes the loader search the
#     current folder, or one below it, for libraries.
#
#   cmake -DLIB=<file> -DREADELF=<readelf> [-DCHECK_NEEDED=ON] [-DALLOW_YYJSON=OFF]
#         [-DNEEDED_ALLOWED=<list>] [-DRUN_PATH_FILES=<list>] [-DRUN_PATH_LIST=<file>]
#         -P abi_check.cmake
cmake_minimum_required(VERSION 3.20)

set(soname "libbrindel-tarnwave-auth-session.so")
set(node "KDAUTH_1.0")
set(exports
  kdauth_version kdauth_abi_version kdauth_last_error kdauth_free kdauth_is_valid_guid
  kdauth_parse_jwt_claims_json kdauth_extract_token kdauth_build_cookie_value
  kdauth_build_login_request_json kdauth_build_web_login_url kdauth_session_policy_json
  kdauth_selftest)

if(NOT LIB OR NOT EXISTS "${LIB}")
  message(FATAL_ERROR "LIB='${LIB}' is not a file")
endif()
if(NOT DEFINED CHECK_NEEDED)
  set(CHECK_NEEDED ON)
endif()

include("${CMAKE_CURRENT_LIST_DIR}/elf_check_common.cmake")

# file name = soname
get_filename_component(file_name "${LIB}" NAME)
if(NOT file_name STREQUAL soname)
  fail("library file is named '${file_name}', expected '${soname}'")
endif()

# .dynsym: every defined, non-local symbol
readelf(syms --dyn-syms -W)
string(REGEX MATCHALL "[^\n]+" lines "${syms}")
set(defined "")
set(undefined "")
foreach(line IN LISTS lines)
  # Num: Value Size Type Bind Vis Ndx Name
  if(line MATCHES "^ *[0-9]+: +[0-9a-fA-F]+ +[0-9a-fA-Fx]+ +([A-Z_0-9]+) +([A-Z_0-9]+) +([A-Z_0-9]+) +([A-Z0-9]+) +([^ ]+)")
    set(type "${CMAKE_MATCH_1}")
    set(bind "${CMAKE_MATCH_2}")
    set(ndx "${CMAKE_MATCH_4}")
    set(name "${CMAKE_MATCH_5}")
    if(ndx STREQUAL "UND")
      string(REGEX REPLACE "@.*" "" base_name "${name}")
      list(APPEND undefined "${base_name}")
      continue()
    endif()
    if(bind STREQUAL "LOCAL")
      continue()
    endif()
    if(ndx STREQUAL "ABS" AND (name STREQUAL node OR name STREQUAL "${node}@@${node}"))
      continue()  # the version node's own entry (llvm-readelf adds @@node)
    endif()
    list(APPEND defined "${name}")
  endif()
endforeach()
set(expected "")
foreach(e IN LISTS exports)
  list(APPEND expected "${e}@@${node}")
endforeach()
foreach(name IN LISTS defined)
  list(FIND expected "${name}" at)
  if(at EQUAL -1)
    fail("unexpected dynamic symbol defined: ${name}")
  endif()
endforeach()
foreach(name IN LISTS expected)
  list(FIND defined "${name}" at)
  if(at EQUAL -1)
    fail("missing export at the default version: ${name}")
  endif()
endforeach()
list(LENGTH defined n_defined)
list(REMOVE_DUPLICATES defined)
list(LENGTH defined n_unique)
if(NOT n_defined EQUAL n_unique)
  fail("a dynamic symbol is defined more than once")
endif()

# version definitions: base (the file name) and KDAUTH_1.0, nothing else
readelf(vers -V -W)
string(FIND "${vers}" "Version definition section" start)
if(start EQUAL -1)
  fail("no version definition section")
  set(verdef "")
else()
  string(SUBSTRING "${vers}" ${start} -1 verdef)
  string(FIND "${verdef}" "\nVersion " end)
  if(NOT end EQUAL -1)
    string(SUBSTRING "${verdef}" 0 ${end} verdef)
  endif()
endif()
string(REGEX MATCHALL "Flags: [A-Za-z ]+ Index: [0-9]+ +Cnt: [0-9]+ +Name: [^\n]+" defs "${verdef}")
set(seen_base OFF)
set(seen_node OFF)
list(LENGTH defs n_defs)
foreach(d IN LISTS defs)
  if(d MATCHES "Flags: BASE .*Name: (.+)$")
    if(CMAKE_MATCH_1 STREQUAL soname)
      set(seen_base ON)
    else()
      fail("base version definition is '${CMAKE_MATCH_1}', expected '${soname}'")
    endif()
  elseif(d MATCHES "Name: (.+)$")
    if(CMAKE_MATCH_1 STREQUAL node)
      set(seen_node ON)
    else()
      fail("unexpected version node '${CMAKE_MATCH_1}'")
    endif()
  endif()
endforeach()
if(NOT seen_base OR NOT seen_node OR NOT n_defs EQUAL 2)
  fail("version definitions are not exactly {${soname} (base), ${node}}:\n${verdef}")
endif()

# soname and NEEDED
readelf(dyn -d -W)
if(NOT dyn MATCHES "\\(SONAME\\) +Library soname: \\[([^]\n]*)\\]")
  fail("no SONAME entry")
elseif(NOT CMAKE_MATCH_1 STREQUAL soname)
  fail("soname is '${CMAKE_MATCH_1}', expected '${soname}'")
endif()

# dlclose leaves the library loaded (see kdauth.h)
if(NOT dyn MATCHES "\\(FLAGS_1\\)[^\n]* NODELETE")
  fail("FLAGS_1 lacks NODELETE: linked without -z nodelete, so dlclose may unmap the library")
endif()

# The imports bound to the dynamic loader (ld-linux*), by the version indices
# that the version needs give its file.
set(loader_idx "")
string(FIND "${vers}" "Version needs section" vn_at)
if(NOT vn_at EQUAL -1)
  string(SUBSTRING "${vers}" ${vn_at} -1 vn)
  string(REGEX MATCHALL "[^\n]+" vn_lines "${vn}")
  set(in_loader OFF)
  foreach(l IN LISTS vn_lines)
    if(l MATCHES "File: ([^ ]+)")
      set(in_loader OFF)
      if(CMAKE_MATCH_1 MATCHES "^ld-linux[^ ]*\\.so\\.[0-9]+$")
        set(in_loader ON)
      endif()
    elseif(in_loader AND l MATCHES "Name: .* Version: ([0-9]+) *$")
      list(APPEND loader_idx "${CMAKE_MATCH_1}")
    endif()
  endforeach()
endif()
set(loader_imports "")
foreach(line IN LISTS lines)
  if(line MATCHES " UND ([^ @]+)@[^ ]+ \\(([0-9]+)\\)" AND CMAKE_MATCH_2 IN_LIST loader_idx)
    list(APPEND loader_imports "${CMAKE_MATCH_1}")
  endif()
endforeach()

if(CHECK_NEEDED)
  set(allowed libc.so.6 libdl.so.2)
  if(DEFINED NEEDED_ALLOWED)
    set(allowed ${NEEDED_ALLOWED})
  endif()
  list(GET allowed 0 libc)
  if(ALLOW_YYJSON)
    list(APPEND allowed libyyjson.so.0)
  endif()
  string(REGEX MATCHALL "\\(NEEDED\\) +Shared library: \\[[^]\n]*\\]" needed_lines "${dyn}")
  set(needed "")
  foreach(l IN LISTS needed_lines)
    string(REGEX REPLACE ".*\\[([^]\n]*)\\]" "\\1" lib "${l}")
    list(APPEND needed "${lib}")
    list(FIND allowed "${lib}" at)
    if(lib MATCHES "^ld-linux" AND loader_imports STREQUAL "__stack_chk_guard")
      # glibc on aarch64 keeps the stack protector's canary in the loader (x86-64
      # and Android read it from thread-local storage); that alone is allowed
      message(STATUS "NEEDED ${lib}: the loader, for __stack_chk_guard only")
    elseif(at EQUAL -1)
      fail("NEEDED ${lib} is not allowed (allowed: ${allowed}; imports from the loader: ${loader_imports})")
    endif()
  endforeach()
  list(FIND needed ${libc} at)
  if(at EQUAL -1)
    fail("NEEDED does not list ${libc}")
  endif()
  message(STATUS "NEEDED: ${needed}")
else()
  message(STATUS "NEEDED not checked in this configuration")
endif()

# hardening
list(FIND undefined __stack_chk_fail at)
if(at EQUAL -1)
  fail("__stack_chk_fail is not imported: built without the stack protector")
endif()
if(NOT dyn MATCHES "\\(FLAGS\\) +[^\n]*BIND_NOW" AND NOT dyn MATCHES "\\(FLAGS_1\\) +Flags:[^\n]* NOW"
   AND NOT dyn MATCHES "\\(BIND_NOW\\)")
  fail("no BIND_NOW: linked without -z now")
endif()
readelf(phdrs -l -W)
if(NOT phdrs MATCHES "\n +GNU_RELRO ")
  fail("no GNU_RELRO segment: linked without -z relro")
endif()
if(NOT phdrs MATCHES "\n +GNU_STACK +0x[0-9a-fA-F]+ +0x[0-9a-fA-F]+ +0x[0-9a-fA-F]+ +0x[0-9a-fA-F]+ +0x[0-9a-fA-F]+ +([RWE ]*[RWE]) +[0-9]")
  fail("no GNU_STACK segment: the loader may make the stack executable")
elseif(CMAKE_MATCH_1 MATCHES "E")
  fail("GNU_STACK is executable (flags '${CMAKE_MATCH_1}')")
endif()

# Symbol tables: nothing but the exports can be bound. In .dynsym every entry
# but the null one and the linker's local section symbols (aarch64's ld emits
# some; a loader never binds a local one), and in .symtab (when the file is not
# stripped) every entry that is not local, must be one of the twelve exports, an undefined import or
# the version node; no yyjson_ name may stand among them, not even as an import
# unless yyjson is linked as a shared library (ALLOW_YYJSON). The local
# entries of .symtab are the file's private names, which no loader sees.
readelf(tables --syms -W)
string(REGEX MATCHALL "[^\n]+" table_lines "${tables}")
set(table "")
foreach(line IN LISTS table_lines)
  if(line MATCHES "^Symbol table '([^']+)'")
    set(table "${CMAKE_MATCH_1}")
  elseif((table STREQUAL ".dynsym" OR table STREQUAL ".symtab") AND
         line MATCHES "^ *([0-9]+): +[0-9a-fA-F]+ +[0-9a-fA-Fx]+ +([A-Z_0-9]+) +([A-Z_0-9]+) +[A-Z_0-9]+ +([A-Z0-9]+) *([^ ]*)")
    set(num "${CMAKE_MATCH_1}")
    set(type "${CMAKE_MATCH_2}")
    set(bind "${CMAKE_MATCH_3}")
    set(ndx "${CMAKE_MATCH_4}")
    set(name "${CMAKE_MATCH_5}")
    string(REGEX REPLACE "@.*" "" bare "${name}")
    if(num EQUAL 0 OR (table STREQUAL ".symtab" AND bind STREQUAL "LOCAL") OR
       (bind STREQUAL "LOCAL" AND type STREQUAL "SECTION"))
      continue()
    elseif(ndx STREQUAL "UND")
      if(bare MATCHES "^yyjson_" AND NOT ALLOW_YYJSON)
        fail("${table}: yyjson is embedded, yet ${name} is imported")
      endif()
    elseif(NOT (ndx STREQUAL "ABS" AND bare STREQUAL node) AND
           NOT (bind STREQUAL "GLOBAL" AND bare IN_LIST exports))
      fail("${table}: ${name} (${bind}) is neither an export, an import nor the version node")
    endif()
  endif()
endforeach()

# run paths: absolute or $ORIGIN-based entries only
set(run_path_files "${LIB}" ${RUN_PATH_FILES})
if(RUN_PATH_LIST)
  file(STRINGS "${RUN_PATH_LIST}" listed)
  list(APPEND run_path_files ${listed})
endif()
set(n_run_paths 0)
set(failures_before ${failures})
foreach(f IN LISTS run_path_files)
  execute_process(COMMAND "${READELF}" -d -W "${f}" OUTPUT_VARIABLE fdyn ERROR_VARIABLE err
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    fail("${READELF} -d ${f} failed (${rc}): ${err}")
    continue()
  endif()
  string(REGEX MATCHALL "\\((RUNPATH|RPATH)\\) +Library r[a-z]*path: \\[[^]\n]*\\]" entries "${fdyn}")
  foreach(e IN LISTS entries)
    string(REGEX REPLACE "^.*\\[([^]\n]*)\\]$" "\\1" value "${e}")
    math(EXPR n_run_paths "${n_run_paths} + 1")
    string(REPLACE ":" ";" parts "${value}")
    if(value STREQUAL "" OR value MATCHES "(^:|::|:$)")
      fail("${f}: run path '${value}' has an empty entry (the loader reads it as the current folder)")
    endif()
    foreach(p IN LISTS parts)
      if(NOT p STREQUAL "" AND NOT p MATCHES "^(/|\\$ORIGIN(/|$)|\\$\\{ORIGIN\\}(/|$))")
        fail("${f}: run path entry '${p}' is relative: the loader resolves it from the current folder")
      endif()
    endforeach()
  endforeach()
endforeach()
list(LENGTH run_path_files n_files)
if(failures EQUAL failures_before)
  message(STATUS "run paths: ${n_run_paths} in ${n_files} file(s), none empty or relative")
endif()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} ABI check(s) failed for ${LIB}")
endif()
list(LENGTH defined n)
message(STATUS "ABI ok: ${n} exports at ${node}, soname ${soname}, stack protector, full RELRO, stack not executable")
