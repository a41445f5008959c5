# How a test is declared (tests/README.md says it in short):
#
#   add_executable(x_tests a_test.cpp b_test.cpp)
#   target_link_libraries(x_tests PRIVATE tolvane_x GTest::gtest_main)
#   tolvane_gtest(x_tests [THREADS] [QT] [PROPERTIES TIMEOUT 120 ...])
#
#   tolvane_test(NAME x_script COMMAND ... [THREADS] [PROPERTIES ...])
#
# THREADS: the executable (or what the script runs) starts threads. Its tests
# carry the label "threads", and the ThreadSanitizer build (TOLVANE_TSAN)
# builds and runs exactly these; everything else is left out of that build.
# QT: the window's tests; they share the precompiled Qt headers and run on
# Qt's offscreen platform.
# PROPERTIES: ctest's, for every test of the target: TIMEOUT (60 s unless
# given), COST for the long ones (seconds, about), which ctest then starts
# first, so that its slots end together even on a fresh build.
#
# Test code is compiled for a quick build and a clear stack, not for speed:
# -O0 with line tables, one unit per few files (unity build), and the
# precompiled GoogleTest (and Qt) headers. The product keeps its own flags.

include(${CMAKE_CURRENT_LIST_DIR}/declare_test_command.cmake)

# The headers every GoogleTest file includes, compiled once per build and
# reused by every test executable (the flags of test code are the same for all).
add_library(tolvane_pch_gtest OBJECT ${CMAKE_CURRENT_LIST_DIR}/support/pch_host.cpp)
target_link_libraries(tolvane_pch_gtest PRIVATE GTest::gtest)
target_precompile_headers(tolvane_pch_gtest PRIVATE <gtest/gtest.h>)
set_property(GLOBAL APPEND PROPERTY TOLVANE_TEST_CODE tolvane_pch_gtest)

if(TOLVANE_GUI)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets)
  add_library(tolvane_pch_qt OBJECT ${CMAKE_CURRENT_LIST_DIR}/support/pch_host.cpp)
  target_link_libraries(tolvane_pch_qt PRIVATE GTest::gtest Qt6::Widgets)
  target_precompile_headers(tolvane_pch_qt PRIVATE
    <gtest/gtest.h> <QApplication> <QComboBox> <QLabel> <QLineEdit> <QPushButton>
    <QRadioButton> <QString> <QTimer> <QWidget>)
  set_property(GLOBAL APPEND PROPERTY TOLVANE_TEST_CODE tolvane_pch_qt)
endif()

# Marks a target as test code; tolvane_finish_tests() applies the flags.
function(tolvane_test_code target)
  set_property(GLOBAL APPEND PROPERTY TOLVANE_TEST_CODE ${target})
endfunction()

function(tolvane_gtest target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "THREADS;QT" "" "PROPERTIES")
  tolvane_test_code(${target})
  if(arg_QT)
    target_precompile_headers(${target} REUSE_FROM tolvane_pch_qt)
  else()
    target_precompile_headers(${target} REUSE_FROM tolvane_pch_gtest)
  endif()
  if(TOLVANE_TSAN AND NOT arg_THREADS)
    return()  # left out of the ThreadSanitizer build (tolvane_finish_tests)
  endif()
  set(properties TIMEOUT ${TOLVANE_TEST_TIMEOUT})
  if(arg_THREADS)
    set_target_properties(${target} PROPERTIES TOLVANE_THREADS ON)
    list(APPEND properties LABELS threads)
  endif()
  if(arg_QT)
    list(APPEND properties ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  endif()
  # Later PROPERTIES win over the defaults above.
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties} ${arg_PROPERTIES})
endfunction()

# A tool that is no test (the README's screenshots): built in the normal
# stage so that it keeps compiling, left out of the sanitizer builds.
function(tolvane_not_under_sanitizers target)
  if(TOLVANE_SANITIZE OR TOLVANE_TSAN)
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()

# Test executables link with lld where the compiler can use it: about a
# third of GNU ld's time for the Qt tests (1.1 s against 0.4 s for the
# largest under ASan), some 80 links a stage. The programs keep the system's
# linker.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld TOLVANE_TESTS_LINK_WITH_LLD)

# Called once every test is declared: test code gets its flags, and the
# ThreadSanitizer build leaves out every test executable without THREADS.
function(tolvane_finish_tests)
  get_property(targets GLOBAL PROPERTY TOLVANE_TEST_CODE)
  foreach(target IN LISTS targets)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON)
    if(NOT TOLVANE_FUZZ)  # fuzzers want their speed
      target_compile_options(${target} PRIVATE -O0 -g1)
    endif()
    get_target_property(type ${target} TYPE)
    if(TOLVANE_TESTS_LINK_WITH_LLD AND type STREQUAL "EXECUTABLE")
      target_link_options(${target} PRIVATE -fuse-ld=lld)
    endif()
    get_target_property(threads ${target} TOLVANE_THREADS)
    if(TOLVANE_TSAN AND type STREQUAL "EXECUTABLE" AND NOT threads)
      set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
  endforeach()
endfunction()
