# One ctest test per GoogleTest suite instead of one per case.
#
# Starting a test program under AddressSanitizer costs more CPU than most of its cases (the
# sanitizer's set-up and exit scan, the loader's relocations), so a process per case spent about
# half of the suite's time on starts. Here a suite runs in one process: `prog
# --gtest_filter=Suite.*`; its output names each case, and a failing case fails its suite's test.
#
# quorvanta_gtest_suites(target [CHUNK n] [OWN_PROCESS Suite.Case...] [PROPERTIES prop value...]):
#   Lists the program's cases when ctest runs (`--gtest_list_tests`; nothing runs the program at
#   build time) and adds one ctest test per suite, named after the suite, so `ctest -R Suite` runs
#   it. A suite of more than CHUNK cases is split into parts of at most CHUNK cases each, named
#   `Suite/1`, `Suite/2`, …, so that a suite of slow cases is not one long test that a parallel
#   run waits for at its end. An OWN_PROCESS case runs alone, as the test `Suite.Case` (see
#   tests/support/ChildProcess.h: a case that forks needs a process no earlier case left threads
#   in). PROPERTIES are set on every test added (TIMEOUT, RESOURCE_LOCK, …).
#   The list is written beside the program's test file and made again only when the program is
#   newer than it.
set(_QUORVANTA_GTEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/GTestSuitesAdd.cmake)

function(quorvanta_gtest_suites target)
  cmake_parse_arguments(ARG "" "CHUNK" "OWN_PROCESS;PROPERTIES" ${ARGN})
  if(NOT ARG_CHUNK)
    set(ARG_CHUNK 0)
  endif()
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites")
  set(include_file "${base}_include.cmake")
  set(tests_file "${base}_tests.cmake")
  string(CONCAT content
    "if(EXISTS [==[$<TARGET_FILE:${target}>]==])\n"
    "  if(NOT EXISTS [==[${tests_file}]==] OR\n"
    "     NOT [==[${tests_file}]==] IS_NEWER_THAN [==[$<TARGET_FILE:${target}>]==] OR\n"
    "     NOT [==[${tests_file}]==] IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")\n"
    "    include([==[${_QUORVANTA_GTEST_SUITES_SCRIPT}]==])\n"
    "    quorvanta_gtest_suites_write(\n"
    "      PROGRAM [==[$<TARGET_FILE:${target}>]==]\n"
    "      WORKING_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==]\n"
    "      CHUNK [==[${ARG_CHUNK}]==]\n"
    "      OWN_PROCESS [==[${ARG_OWN_PROCESS}]==]\n"
    "      OUTPUT [==[${tests_file}]==]\n"
    "      PROPERTIES [==[${ARG_PROPERTIES}]==])\n"
    "  endif()\n"
    "  include([==[${tests_file}]==])\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  file(GENERATE OUTPUT "${include_file}" CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
