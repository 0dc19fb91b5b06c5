# Runs kdauth-inspect as a user would and checks what it prints.
#   cmake -DINSPECT=path/to/kdauth-inspect -DWORK=dir -P inspect_test.cmake
function(expect_run name regex)
  cmake_parse_arguments(arg "" "INPUT" "ARGS" ${ARGN})
  set(in "${WORK}/${name}.in")
  file(WRITE "${in}" "${arg_INPUT}")
  execute_process(COMMAND "${INSPECT}" ${arg_ARGS} INPUT_FILE "${in}"
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "${regex}")
    message(FATAL_ERROR "${name}: exit ${rc}, output:\n${out}${err}\nexpected to match: ${regex}")
  endif()
  set(last_out "${out}" PARENT_SCOPE)
endfunction()

file(MAKE_DIRECTORY "${WORK}")

# the built-in sample token: the self-test passes and the user is signed in
expect_run(sample "self-test passed.*\"hasValidGuid\":true.*\"mode\":\"signed_in\"" ARGS --now 1766400000)

# a token found in a callback URL, judged at a time after its expiry: guest
set(tok "eyJhbGciOiJub25lIn0.eyJzdWIiOiIxMTExMTExMS0yMjIyLTMzMzMtNDQ0NC01NTU1NTU1NTU1NTUiLCJleHAiOjEwMH0.c2ln")
expect_run(from "claims +\\{\"sub\":\"11111111-2222-3333-4444-555555555555\".*\"isExpired\":true.*\"mode\":\"guest\""
           ARGS --from "https://app.test/cb?state=1&token=${tok}#top" --now 200)

# a token piped on stdin, with other bases
expect_run(stdin "\"searchApiURL\":\"https://hub.test/search/api\"" INPUT "${tok}\n"
           ARGS - --now 50 --hub https://hub.test/)

expect_run(login_url "https://auth.test/login\\?redirect=app%3A%2F%2Fdone%20now" ARGS --login-url https://auth.test/ "app://done now")

# the password comes from stdin and appears only inside the requested document
expect_run(login_request "\"url\":\"https://auth.test/api/login\".*\\\\\"password\\\\\":\\\\\"pw 1\\\\\"" INPUT "pw 1\n"
           ARGS --login-request https://auth.test ada@example.com)
string(REGEX MATCHALL "pw 1" hits "${last_out}")
list(LENGTH hits n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "login_request: the password appears ${n} times:\n${last_out}")
endif()
