# A fuzz target's corpus replay with one fault planted: passes only when the
# replay fails with the target's oracle reporting that fault.
#
#   cmake -DFAULT=NAME -DEXPECT=TEXT [-DPRELOAD=MODULE] -P fuzz/planted.cmake REPLAY [ARG...]
#
# FAULT reaches the replay as KDAUTH_FUZZ_PLANT, MODULE (the faults of
# planted_faults.c) is preloaded into it, and TEXT is the oracle's report of the
# fault, which the replay's output must hold.
set(cmd "")
set(after_script OFF)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE 1 ${last})
  if(after_script)
    list(APPEND cmd "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} STREQUAL "-P")
    math(EXPR script "${i} + 1")
    set(skip ${script})
  elseif(DEFINED skip AND i EQUAL skip)
    set(after_script ON)
  endif()
endforeach()
if(NOT cmd OR NOT FAULT OR NOT EXPECT)
  message(FATAL_ERROR "usage: cmake -DFAULT=NAME -DEXPECT=TEXT [-DPRELOAD=MODULE] -P planted.cmake REPLAY [ARG...]")
endif()

set(env "KDAUTH_FUZZ_PLANT=${FAULT}")
if(PRELOAD)
  list(APPEND env "LD_PRELOAD=${PRELOAD}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E env ${env} ${cmd}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
# the line of the output that holds the report
set(report "")
string(FIND "${out}" "${EXPECT}" at)
if(at GREATER_EQUAL 0)
  string(SUBSTRING "${out}" 0 ${at} head)
  string(FIND "${head}" "\n" start REVERSE)
  math(EXPR start "${start} + 1")
  string(SUBSTRING "${out}" ${start} -1 report)
  string(FIND "${report}" "\n" end)
  string(SUBSTRING "${report}" 0 ${end} report)
endif()
if(rc STREQUAL "0")
  message(FATAL_ERROR "the replay passed with the fault ${FAULT} planted: its oracle never saw it")
elseif(report STREQUAL "")
  string(LENGTH "${out}" len)
  if(len GREATER 4000)
    math(EXPR from "${len} - 4000")
    string(SUBSTRING "${out}" ${from} -1 out)
  endif()
  message(FATAL_ERROR "the replay with the fault ${FAULT} planted failed (${rc}), "
                      "but not with \"${EXPECT}\":\n${out}")
endif()
message(STATUS "${FAULT}: ${report}")
