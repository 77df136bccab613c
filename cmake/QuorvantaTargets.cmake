# Libraries and test programs are made from the sources found in their folder, so adding a file
# never means editing a list. A folder with no sources yet makes no target.

# quorvanta_link_existing(target dep...): links the dependencies that exist as targets.
function(quorvanta_link_existing target)
  foreach(dep IN LISTS ARGN)
    if(TARGET ${dep})
      target_link_libraries(${target} PUBLIC ${dep})
    endif()
  endforeach()
endfunction()

# _quorvanta_sources(out dir excludes patterns): the sources under dir, minus excluded paths.
function(_quorvanta_sources out dir excludes)
  set(globs)
  foreach(pattern IN LISTS ARGN)
    list(APPEND globs ${CMAKE_SOURCE_DIR}/${dir}/${pattern})
  endforeach()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${globs})
  foreach(ex IN LISTS excludes)
    list(FILTER srcs EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/${ex}(/|$)")
  endforeach()
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()

# quorvanta_library(target dir [AUTOMOC] [NO_QT_KEYWORDS] [EXCLUDE path...] [DEPS dep...]):
# AUTOMOC runs Qt's moc over the folder's classes with Q_OBJECT. NO_QT_KEYWORDS compiles the
# folder without Qt's emit/signals/slots macros, for Qt code that includes the core's signal
# types (they have an emit member, which the macro would rewrite).
function(quorvanta_library target dir)
  cmake_parse_arguments(ARG "AUTOMOC;NO_QT_KEYWORDS" "" "EXCLUDE;DEPS" ${ARGN})
  _quorvanta_sources(srcs ${dir} "${ARG_EXCLUDE}" *.cpp *.c *.S)
  if(NOT srcs)
    return()
  endif()
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  quorvanta_link_existing(${target} ${ARG_DEPS})
  if(ARG_AUTOMOC)
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
  endif()
  if(ARG_NO_QT_KEYWORDS)
    target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS)
  endif()
endfunction()

# quorvanta_tests(target dir [UNITY] [CHUNK n] [OWN_PROCESS Suite.Case...] [EXCLUDE path...]
# [DEPS dep...]): one GoogleTest program per folder, sharing tests/support (the test main and
# helpers), with one ctest test per suite (cmake/GTestSuites.cmake); CHUNK splits a suite of more
# than n cases into parts, an OWN_PROCESS case runs alone. UNITY compiles the test files several
# to a translation unit: where each file spends most of its compile parsing the same large headers
# (Qt, the model), that is most of a clean build's time. Such a program's files then need helper
# names of their own, even inside an anonymous namespace, and name the shared helpers of
# quorvanta::test in full (a test::name inside quorvanta::app finds quorvanta::app::test once any
# file of the unit has opened that namespace).
function(quorvanta_tests target dir)
  cmake_parse_arguments(ARG "UNITY" "CHUNK" "EXCLUDE;DEPS;OWN_PROCESS" ${ARGN})
  _quorvanta_sources(srcs ${dir} "${ARG_EXCLUDE}" *.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${target} ${srcs})
  if(ARG_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
  target_link_libraries(${target} PRIVATE quorvanta_test_support)
  quorvanta_link_existing(${target} ${ARG_DEPS})
  quorvanta_gtest_suites(${target} CHUNK ${ARG_CHUNK} OWN_PROCESS ${ARG_OWN_PROCESS} PROPERTIES TIMEOUT 600)
endfunction()

# quorvanta_test_runs(target program...): the test program runs these programs, so building it
# builds them. Only its link waits for them (a link dependency, where add_dependencies would hold
# back its compiles too): its sources compile while the programs are built, instead of after them.
function(quorvanta_test_runs target)
  foreach(program IN LISTS ARGN)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:${program}>)
  endforeach()
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/GTestSuites.cmake)
file(GLOB_RECURSE _support_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
list(FILTER _support_srcs EXCLUDE REGEX "/tests/support/api_testhost/")  # a program of its own
list(FILTER _support_srcs EXCLUDE REGEX "/tests/support/qt/")  # the Qt programs' main and helpers
add_library(quorvanta_test_support STATIC ${_support_srcs})
target_include_directories(quorvanta_test_support PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(quorvanta_test_support PUBLIC GTest::gtest GTest::gmock Threads::Threads)
