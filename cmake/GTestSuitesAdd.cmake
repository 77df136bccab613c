# Run by ctest (through the include file that cmake/GTestSuites.cmake writes): lists a GoogleTest
# program's cases and writes the ctest file that adds one test per suite, or per part of a suite of
# more than CHUNK cases.

# _qv_arg(out value): value as a bracket argument that no text inside it can end.
function(_qv_arg out value)
  set(eq "=")
  while(value MATCHES "\\]${eq}\\]")
    string(APPEND eq "=")
  endwhile()
  set(${out} "[${eq}[${value}]${eq}]" PARENT_SCOPE)
endfunction()

function(quorvanta_gtest_suites_write)
  cmake_parse_arguments(ARG "" "PROGRAM;WORKING_DIR;CHUNK;OUTPUT" "OWN_PROCESS;PROPERTIES" ${ARGN})
  execute_process(COMMAND "${ARG_PROGRAM}" --gtest_list_tests
                  WORKING_DIRECTORY "${ARG_WORKING_DIR}"
                  TIMEOUT 120
                  OUTPUT_VARIABLE listing
                  ERROR_VARIABLE errors
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "Listing the cases of ${ARG_PROGRAM} failed (${rc}):\n${listing}${errors}")
  endif()

  # The listing: "Suite." (or "Suite.  # TypeParam = …") and below it "  Case" (or
  # "  Case/0  # GetParam() = …"). Anything else on standard output is not part of it.
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites)
  set(suite)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #]+)\\.( +#.*)?$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      set(cases_${suite})
    elseif(suite AND line MATCHES "^  ([^ #]+)( +#.*)?$")
      list(APPEND cases_${suite} "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(NOT suites)
    message(FATAL_ERROR "${ARG_PROGRAM} --gtest_list_tests listed no cases:\n${listing}${errors}")
  endif()

  # A suite whose cases were all skipped is reported as skipped; one that also ran or failed a
  # case is not (gtest's summary then goes on past the list of skipped cases).
  set(skip_re "\\[  PASSED  \\] 0 tests\\.\n\\[  SKIPPED \\] [0-9]+ tests?, listed below:\n(\\[  SKIPPED \\] [^\n]+\n)*$")
  set(properties)
  foreach(p IN LISTS ARG_PROPERTIES)
    _qv_arg(q "${p}")
    string(APPEND properties " ${q}")
  endforeach()
  _qv_arg(program "${ARG_PROGRAM}")
  _qv_arg(workdir "${ARG_WORKING_DIR}")
  _qv_arg(skip "${skip_re}")

  set(script "")
  set(names)
  set(unknown ${ARG_OWN_PROCESS})
  foreach(suite IN LISTS suites)
    # The cases that run alone, each a test of its own.
    set(shared)
    set(some_alone FALSE)
    foreach(case IN LISTS cases_${suite})
      list(FIND ARG_OWN_PROCESS "${suite}.${case}" own)
      if(own EQUAL -1)
        list(APPEND shared "${case}")
        continue()
      endif()
      set(some_alone TRUE)
      list(REMOVE_ITEM unknown "${suite}.${case}")
      _qv_arg(qname "${suite}.${case}")
      _qv_arg(qfilter "--gtest_filter=${suite}.${case}")
      list(APPEND names "${suite}.${case}")
      string(APPEND script
        "add_test(${qname} ${program} ${qfilter})\n"
        "set_tests_properties(${qname} PROPERTIES WORKING_DIRECTORY ${workdir}\n"
        "  SKIP_REGULAR_EXPRESSION ${skip}${properties})\n")
    endforeach()
    set(cases_${suite} ${shared})
    list(LENGTH cases_${suite} count)
    if(count EQUAL 0)
      continue()
    endif()
    if(ARG_CHUNK GREATER 0 AND count GREATER ARG_CHUNK)
      # Parts of as equal a size as the chunk allows: 9 cases at most 4 a part are 3+3+3.
      math(EXPR parts "(${count} + ${ARG_CHUNK} - 1) / ${ARG_CHUNK}")
    else()
      set(parts 1)
    endif()
    set(first 0)
    foreach(part RANGE 1 ${parts})
      math(EXPR size "(${count} * ${part}) / ${parts} - ${first}")
      if(parts EQUAL 1)
        set(name "${suite}")
      else()
        set(name "${suite}/${part}")
      endif()
      if(parts EQUAL 1 AND NOT some_alone)
        set(filter "${suite}.*")
      else()
        list(SUBLIST cases_${suite} ${first} ${size} chunk)
        list(TRANSFORM chunk PREPEND "${suite}.")
        list(JOIN chunk ":" filter)
      endif()
      math(EXPR first "${first} + ${size}")
      list(FIND names "${name}" seen)
      if(NOT seen EQUAL -1)
        message(FATAL_ERROR "${ARG_PROGRAM}: two tests would be named ${name}")
      endif()
      list(APPEND names "${name}")
      _qv_arg(qname "${name}")
      _qv_arg(qfilter "--gtest_filter=${filter}")
      string(APPEND script
        "add_test(${qname} ${program} ${qfilter})\n"
        "set_tests_properties(${qname} PROPERTIES WORKING_DIRECTORY ${workdir}\n"
        "  SKIP_REGULAR_EXPRESSION ${skip}${properties})\n")
    endforeach()
  endforeach()
  if(unknown)
    # A case named to run alone that the program does not have: renamed or gone.
    list(JOIN unknown ", " unknown)
    message(FATAL_ERROR "${ARG_PROGRAM} has no case ${unknown} (OWN_PROCESS)")
  endif()
  file(WRITE "${ARG_OUTPUT}" "${script}")
endfunction()
