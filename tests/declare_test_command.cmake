# tolvane_test(): a test that runs a command (a script, a program). Apart from
# declare_tests.cmake so that the release build, which has no GoogleTest and
# runs only tests/install, declares its tests the same way.

set(TOLVANE_TEST_TIMEOUT 60 CACHE STRING "Seconds a test may take before ctest calls it hung")

# The Python of the scripted tests: the system's first. A version manager's
# python3 in front on PATH (pyenv's is a shell script) costs about 0.2 s at
# every start, and the tests need nothing but the standard library.
find_program(TOLVANE_PYTHON3 python3 HINTS /usr/bin)

# A test that runs a command (a script, a program of the product); its exit
# code 77 is a skip (SKIP_RETURN_CODE), with the reason on its output.
function(tolvane_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "THREADS" "NAME" "COMMAND;PROPERTIES")
  if(TOLVANE_TSAN AND NOT arg_THREADS)
    return()
  endif()
  add_test(NAME ${arg_NAME} COMMAND ${arg_COMMAND})
  set_tests_properties(${arg_NAME} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT ${TOLVANE_TEST_TIMEOUT})
  if(arg_THREADS)
    set_tests_properties(${arg_NAME} PROPERTIES LABELS threads)
  endif()
  if(arg_PROPERTIES)
    set_tests_properties(${arg_NAME} PROPERTIES ${arg_PROPERTIES})
  endif()
endfunction()
