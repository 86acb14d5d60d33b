# ferrovane_library(<name> [LINKS <targets>...] [TEST_LINKS <targets>...] [SHARDS <n>]
#                   [COST <seconds>] [THREAD_TESTS <files>...])
# Builds the static library <name> from every *.cpp in the current folder that is
# not a test, and a test program <name>_tests from every *_test.cpp beside it.
# SHARDS splits a long test program into n tests <name>_1 ... <name>_n that each
# run every n-th test case, so that ctest can run them side by side.
# COST is each test's usual run time in the sanitizer build: ctest starts the
# costliest first when it has no timings of its own (a clean build, as in CI), so
# that a long test does not start last and run alone at the end.
# THREAD_TESTS names the test files that start threads or processes, or drive
# code that does (a background writer, a server peer): the ThreadSanitizer
# build compiles and runs only those, since every test runs under the other
# sanitizers already.  Without it the ThreadSanitizer build takes every test.
# The standard headers that most files include. Parsing them is about two thirds
# of a typical file's compile time, so each library precompiles them once and
# every file of the library starts from that image (a file still includes what
# it uses: the image only saves the parsing).
set(FERROVANE_STD_PCH
  <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib>
  <cstring> <functional> <limits> <map> <memory> <mutex> <optional> <string>
  <string_view> <utility> <vector>)

# ferrovane_std_pch(<target>)
# Precompiles the common standard headers for <target>'s files.
function(ferrovane_std_pch target)
  target_precompile_headers(${target} PRIVATE ${FERROVANE_STD_PCH})
endfunction()

# FERROVANE_TEST_OPTIONS: compile options for the test programs' own files
# (not the libraries they test). The sanitizer builds give -O0: a test file is
# mostly the test framework's macros, which take far longer to compile optimised
# and instrumented than the code they call takes to run unoptimised.
set(FERROVANE_TEST_OPTIONS "" CACHE STRING "Compile options of the test programs' files")

# ferrovane_test_pch()
# Defines, once, the target that precompiles the test framework's headers (with
# the common standard headers and those the tests use most) for every test program.
function(ferrovane_test_pch)
  if(NOT TARGET ferrovane_test_pch)
    add_library(ferrovane_test_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/test_pch.cpp)
    target_link_libraries(ferrovane_test_pch PRIVATE GTest::gtest GTest::gmock)
    target_compile_options(ferrovane_test_pch PRIVATE ${FERROVANE_TEST_OPTIONS})
    target_precompile_headers(ferrovane_test_pch PRIVATE ${FERROVANE_STD_PCH}
                              <filesystem> <fstream> <random> <set> <thread>
                              <gtest/gtest.h> <gmock/gmock.h>)
  endif()
endfunction()

# ferrovane_test_program(<target>)
# Gives a test program the shared precompiled test headers (compiled once for
# the whole build and shared by every test program, which keeps the build short
# and small: a sanitizer build's copy is over 100 MB) and the test options,
# which must be the same as the headers were compiled with.
function(ferrovane_test_program target)
  ferrovane_test_pch()
  target_precompile_headers(${target} REUSE_FROM ferrovane_test_pch)
  target_compile_options(${target} PRIVATE ${FERROVANE_TEST_OPTIONS})
endfunction()

# ferrovane_unity(<target>)
# Compiles a library's or a test program's files a few at a time, each group as
# one unit: the files of a folder include the same standard library and engine
# headers and instantiate the same templates, and compiling those once per group
# rather than once per file more than halves the build's time. It is on in every
# build, so that two files that cannot share a unit (helpers of the same name in
# their anonymous namespaces, a macro, a using-declaration) fail at once, not
# only in CI; such a clash is mended by sharing the one definition or by
# renaming. FERROVANE_UNITY_BATCH=0 puts each target's files in a single
# unit, which shows every clash at once, whatever the grouping.
set(FERROVANE_UNITY_BATCH 8 CACHE STRING "Files compiled together as one unit")
function(ferrovane_unity target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${FERROVANE_UNITY_BATCH})
endfunction()

function(ferrovane_library name)
  cmake_parse_arguments(ARG "" "SHARDS;COST;TESTS_WITH" "LINKS;TEST_LINKS;THREAD_TESTS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
  add_library(${name} STATIC ${sources})
  ferrovane_std_pch(${name})
  ferrovane_unity(${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LINKS})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(FERROVANE_TSAN AND ARG_THREAD_TESTS)
    list(TRANSFORM ARG_THREAD_TESTS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    foreach(file ${ARG_THREAD_TESTS})
      if(NOT file IN_LIST tests)
        message(FATAL_ERROR "THREAD_TESTS names ${file}, which is not a test of ${name}")
      endif()
    endforeach()
    set(tests ${ARG_THREAD_TESTS})
  endif()
  # TESTS_WITH: this library's tests run in the test program of a library
  # made later (one link and one program instead of one per small library).
  if(ARG_TESTS_WITH)
    set_property(GLOBAL APPEND PROPERTY FERROVANE_TESTS_OF_${ARG_TESTS_WITH} ${tests})
    return()
  endif()
  get_property(carried GLOBAL PROPERTY FERROVANE_TESTS_OF_${name})
  list(APPEND tests ${carried})
  if(tests)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_LINKS} GTest::gtest GTest::gmock GTest::gtest_main)
    ferrovane_test_program(${name}_tests)
    ferrovane_unity(${name}_tests)
    set(data "FERROVANE_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}/testdata")
    set(cost 0)
    if(ARG_COST)
      set(cost ${ARG_COST})
    endif()
    if(ARG_SHARDS AND ARG_SHARDS GREATER 1)
      foreach(shard RANGE 1 ${ARG_SHARDS})
        math(EXPR index "${shard} - 1")
        add_test(NAME ${name}_${shard} COMMAND ${name}_tests --gtest_brief=1)
        set_tests_properties(${name}_${shard} PROPERTIES
          ENVIRONMENT "${data};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${index}"
          TIMEOUT 600 COST ${cost})
      endforeach()
    else()
      add_test(NAME ${name} COMMAND ${name}_tests --gtest_brief=1)
      set_tests_properties(${name} PROPERTIES ENVIRONMENT "${data}" TIMEOUT 600 COST ${cost})
    endif()
  endif()
endfunction()
