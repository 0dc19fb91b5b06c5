# The frame of the readelf checks (abi_check.cmake, android/elf_check.cmake):
# included after the caller has checked LIB; READELF defaults to readelf.
#   fail(msg)             reports one failure and counts it in `failures`
#   readelf(out args...)  `readelf -W args... LIB` into `out`; stops on error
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
