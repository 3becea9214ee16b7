# SPDX-License-Identifier: MIT
# Prints, after ctest's summary, why each skipped test was skipped: ctest
# itself shows only their names. Reads the log of the run that just ended,
# so a reason found only as the test ran (no root, say) is shown too.
#   cmake -DLOG=build/Testing/Temporary/LastTest.log -P tests/support/skip_reasons.cmake
# While ctest runs, it writes the log under a .tmp name, renamed when it
# ends; these commands run before that.
if(EXISTS "${LOG}.tmp")
  set(LOG "${LOG}.tmp")
elseif(NOT EXISTS "${LOG}")
  return()
endif()
file(STRINGS "${LOG}" lines)
set(test "")
set(reasons "")
set(in_gtest_skip FALSE)
foreach(line IN LISTS lines)
  string(REPLACE ";" "," line "${line}")
  if(line MATCHES "^[0-9]+/[0-9]+ Test: (.+)$")
    set(test "${CMAKE_MATCH_1}")
    set(in_gtest_skip FALSE)
  elseif(line MATCHES "^skipped: (.*)$")
    list(APPEND reasons "${test}: ${CMAKE_MATCH_1}")
  elseif(line MATCHES ": Skipped$")
    # GoogleTest: the reason follows, up to the SKIPPED line.
    set(in_gtest_skip TRUE)
  elseif(in_gtest_skip)
    if(line MATCHES "^\\[  SKIPPED \\]")
      set(in_gtest_skip FALSE)
    elseif(NOT line STREQUAL "")
      list(APPEND reasons "${test}: ${line}")
    endif()
  endif()
endforeach()
if(reasons)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "Skipped here, and why:")
  foreach(reason IN LISTS reasons)
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "  ${reason}")
  endforeach()
endif()
