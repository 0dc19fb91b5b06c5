# Checks an Android-linked library file beyond its exports (tests/abi_check.cmake
# covers those, the soname and NEEDED):
#   - every import is versioned, from libc.so, libdl.so or libm.so, and listed
#     for that library and version node in Android's API-28 exports for ABI;
#   - no C++ runtime symbol (mangled names, __cxa_*/__gxx_*/unwinder), apart
#     from the __cxa_* functions that Android's libc itself exports;
#   - NEEDED is exactly the list NEEDED, when given (the build's own check
#     after the link gives libc.so;libdl.so);
#   - no thread-local storage: no TLS segment, no TLS relocation (unless
#     ALLOW_TLS: ELF TLS, API 29 and up);
#   - every LOAD segment aligned to 16 KB;
#   - BIND_NOW and a RELRO segment; a non-executable stack; no text relocations.
#
#   cmake -DLIB=<file> -DREADELF=<readelf> -DSYMBOLS=<tsv> -DABI=<x86_64|arm64-v8a>
#         [-DNEEDED=<list>] [-DALLOW_TLS=ON] -P elf_check.cmake
cmake_minimum_required(VERSION 3.20)

foreach(var LIB SYMBOLS ABI)
  if(NOT ${var})
    message(FATAL_ERROR "set ${var}")
  endif()
endforeach()
if(ABI STREQUAL "arm64-v8a")  # the NDK's name of the ABI
  set(ABI arm64)
endif()

include("${CMAKE_CURRENT_LIST_DIR}/../elf_check_common.cmake")

# Android's exports for this ABI: "<lib>.so <node> <symbol>"
file(STRINGS "${SYMBOLS}" rows REGEX "^${ABI}\t")
set(android "")
foreach(row IN LISTS rows)
  string(REPLACE "\t" ";" cols "${row}")
  list(GET cols 1 lib)
  list(GET cols 2 node)
  list(GET cols 3 sym)
  list(APPEND android "${lib}.so ${node} ${sym}")
endforeach()
if(NOT android)
  message(FATAL_ERROR "${SYMBOLS} lists nothing for ABI ${ABI}")
endif()

# version index -> file, from the version needs
readelf(vers -V)
set(file "")
string(REGEX MATCHALL "[^\n]+" lines "${vers}")
foreach(line IN LISTS lines)
  if(line MATCHES "File: ([^ ]+)")
    set(file "${CMAKE_MATCH_1}")
  elseif(line MATCHES "Name: ([^ ]+) +Flags: [^ ]+ +Version: ([0-9]+)" AND file)
    set(file_of_${CMAKE_MATCH_2} "${file}")
    list(APPEND files_of_${CMAKE_MATCH_1} "${file}")
  endif()
endforeach()

# the imports
readelf(syms --dyn-syms)
string(REGEX MATCHALL "[^\n]+" lines "${syms}")
set(n_imports 0)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^ *[0-9]+: +[0-9a-f]+ +[0-9]+ +[A-Z_0-9]+ +([A-Z_0-9]+) +[A-Z_0-9]+ +UND +([^ ]+)( \\(([0-9]+)\\))?")
    continue()
  endif()
  set(bind "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  set(index "${CMAKE_MATCH_4}")
  math(EXPR n_imports "${n_imports} + 1")
  set(node "")
  if(name MATCHES "^([^@]+)@+(.+)$")
    set(sym "${CMAKE_MATCH_1}")
    set(node "${CMAKE_MATCH_2}")
  else()
    set(sym "${name}")
  endif()
  if(sym MATCHES "^(_Z|__gxx_|_Unwind_|__gcc_personality)" OR
     (sym MATCHES "^__cxa_" AND NOT sym MATCHES "^__cxa_(atexit|finalize|thread_atexit_impl)$"))
    fail("imports a C++ runtime symbol: ${name}")
  endif()
  # GNU readelf gives the version's index; llvm-readelf only its name
  set(from "")
  if(index AND DEFINED file_of_${index})
    set(from "${file_of_${index}}")
  elseif(NOT index AND node)
    list(LENGTH files_of_${node} n)
    if(n EQUAL 1)
      set(from "${files_of_${node}}")
    elseif(n GREATER 1)
      fail("imports ${name}, a version that more than one library defines (use GNU readelf)")
      continue()
    endif()
  endif()
  if(NOT from)
    fail("imports ${name} without a version of libc.so, libdl.so or libm.so")
    continue()
  endif()
  list(FIND android "${from} ${node} ${sym}" at)
  if(at EQUAL -1)
    fail("imports ${sym}@${node} from ${from}, which Android 9 (API 28) does not export there")
  endif()
endforeach()

# segments
readelf(segs -l)
string(REGEX MATCHALL "[^\n]+" lines "${segs}")
set(n_load 0)
set(relro OFF)
set(stack "")
foreach(line IN LISTS lines)
  if(line MATCHES "^ +LOAD .* (0x[0-9a-f]+)$")
    math(EXPR n_load "${n_load} + 1")
    if(NOT CMAKE_MATCH_1 STREQUAL "0x4000")
      fail("a LOAD segment is aligned to ${CMAKE_MATCH_1}, not 16 KB: ${line}")
    endif()
  elseif(line MATCHES "^ +TLS " AND NOT ALLOW_TLS)
    fail("has a TLS segment: ${line}")
  elseif(line MATCHES "^ +GNU_RELRO ")
    set(relro ON)
  elseif(line MATCHES "^ +GNU_STACK +0x[0-9a-f]+ +0x[0-9a-f]+ +0x[0-9a-f]+ +0x[0-9a-f]+ +0x[0-9a-f]+ +([RWE ]*[RWE]) +(0x)?[0-9a-f]+$")
    set(stack "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(n_load EQUAL 0)
  fail("no LOAD segment")
endif()
if(NOT relro)
  fail("no GNU_RELRO segment")
endif()
if(NOT stack STREQUAL "RW")
  fail("stack flags '${stack}', want RW (no GNU_STACK segment means an executable stack)")
endif()

readelf(relocs -r)
if(NOT ALLOW_TLS AND relocs MATCHES "R_[A-Z0-9_]*(TLS|TPOFF|DTPMOD|DTPOFF|DTPREL|TPREL)[A-Z0-9_]*")
  fail("has a TLS relocation (${CMAKE_MATCH_0})")
endif()

readelf(dyn -d)
if(DEFINED NEEDED)
  string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]*\\]" needed_lines "${dyn}")
  set(needed "")
  foreach(l IN LISTS needed_lines)
    string(REGEX REPLACE ".*\\[([^]\n]*)\\]" "\\1" lib "${l}")
    list(APPEND needed "${lib}")
  endforeach()
  set(want ${NEEDED})
  list(SORT needed)
  list(SORT want)
  if(NOT needed STREQUAL want)
    fail("NEEDED is '${needed}', want exactly '${want}'")
  endif()
endif()
if(NOT dyn MATCHES "\\(FLAGS\\) +[^\n]*BIND_NOW" AND NOT dyn MATCHES "\\(FLAGS_1\\) +Flags:[^\n]* NOW")
  fail("not linked with BIND_NOW")
endif()
if(dyn MATCHES "\\(TEXTREL\\)" OR dyn MATCHES "\\(FLAGS\\) +[^\n]*TEXTREL")
  fail("has text relocations")
endif()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} Android check(s) failed for ${LIB}")
endif()
message(STATUS "Android ELF ok: ${n_imports} imports, all from Android 9's exports; "
               "${n_load} LOAD segments at 16 KB; no TLS; BIND_NOW, RELRO, RW stack, no TEXTREL")
