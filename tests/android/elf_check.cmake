# Checks an Android-linked library file beyond its exports (tests/abi_check.cmake
# covers those, the soname and NEEDED):
#   - every import is versioned, from libc.so, libdl.so or libm.so, and listed
#     for that library and version node in Android's API-28 exports for ABI;
#   - no C++ runtime symbol (mangled names, __cxa_*/__gxx_*/unwinder), apart
#     from the __cxa_* functions that Android's libc itself exports;
#   - no thread-local storage: no TLS segment, no TLS relocation;
#   - every LOAD segment aligned to 16 KB;
#   - BIND_NOW and a RELRO segment; a non-executable stack; no text relocations.
#
#   cmake -DLIB=<file> -DREADELF=<readelf> -DSYMBOLS=<tsv> -DABI=<x86_64|arm64> -P elf_check.cmake
cmake_minimum_required(VERSION 3.20)

foreach(var LIB SYMBOLS ABI)
  if(NOT ${var})
    message(FATAL_ERROR "set ${var}")
  endif()
endforeach()
if(NOT READELF)
  set(READELF readelf)
endif()

set(failures 0)
macro(fail msg)
  message(SEND_ERROR "${LIB}: ${msg}")
  math(EXPR failures "${failures} + 1")
endmacro()

function(readelf out)
  execute_process(COMMAND "${READELF}" -W ${ARGN} "${LIB}"
                  OUTPUT_VARIABLE text ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${READELF} ${ARGN} failed (${rc}): ${err}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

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
  if(NOT index OR NOT DEFINED file_of_${index})
    fail("imports ${name} without a version of libc.so, libdl.so or libm.so")
    continue()
  endif()
  list(FIND android "${file_of_${index}} ${node} ${sym}" at)
  if(at EQUAL -1)
    fail("imports ${sym}@${node} from ${file_of_${index}}, which Android 9 (API 28) does not export there")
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
  elseif(line MATCHES "^ +TLS ")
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
if(relocs MATCHES "R_[A-Z0-9_]*(TLS|TPOFF|DTPMOD|DTPOFF|DTPREL|TPREL)[A-Z0-9_]*")
  fail("has a TLS relocation (${CMAKE_MATCH_0})")
endif()

readelf(dyn -d)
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
