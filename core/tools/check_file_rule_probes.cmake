# Builds the file-owner rule's probes (core/tests/fixtures/file_rule, one
# target each, compiled as a source of the layer its "Layer:" line names) and
# fails unless each one did what its "Expect:" line says: "compiles", or fails
# to compile with a diagnostic that the line's regular expression matches.
#
# Usage: cmake -DBUILD_DIR=<build folder> -DPROBES=<probes folder>
#              -DTARGETS=<probe targets> -DOBJECTS=<folder of the targets' folders>
#              -DGENERATOR=<CMake generator> -P check_file_rule_probes.cmake

cmake_minimum_required(VERSION 3.25)

set(keep_going "")
if(GENERATOR MATCHES "Ninja")
  set(keep_going -- -k 0)
elseif(GENERATOR MATCHES "Makefiles")
  set(keep_going -- -k)
endif()
# Every probe at once: one call of the build tool, which goes on past failures.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C
          ${CMAKE_COMMAND} --build ${BUILD_DIR} --parallel 4 --target ${TARGETS} ${keep_going}
  OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(output MATCHES "ninja: error|No rule to make target|CMake Error")
  message(FATAL_ERROR "The probes were not built:\n${output}")
endif()

# The failed steps, each with the compiler's report: from its
# "FAILED: <object>" line up to the build tool's next line.
set(rest "${output}")
while(TRUE)
  string(FIND "${rest}" "FAILED: " at)
  if(at EQUAL -1)
    break()
  endif()
  string(SUBSTRING "${rest}" ${at} -1 rest)
  string(SUBSTRING "${rest}" 8 -1 after)
  string(LENGTH "${after}" end)
  foreach(next "\nFAILED: " "\n[" "\nninja: " "\nmake")
    string(FIND "${after}" "${next}" found)
    if(found GREATER -1 AND found LESS end)
      set(end ${found})
    endif()
  endforeach()
  math(EXPR length "${end} + 8")
  string(SUBSTRING "${rest}" 0 ${length} step)
  string(SUBSTRING "${rest}" ${length} -1 rest)
  if(step MATCHES "^FAILED: [^\n]*/([A-Za-z0-9_]+)\\.cpp\\.o")
    set(report_${CMAKE_MATCH_1} "${step}")
  endif()
endwhile()

set(wrong "")
foreach(target IN LISTS TARGETS)
  string(REGEX REPLACE "^file_rule_probe_" "" name "${target}")
  file(STRINGS ${PROBES}/${name}.cpp expect_line REGEX "^// Expect: ")
  string(REGEX REPLACE "^// Expect: " "" expected "${expect_line}")
  set(report "${report_${name}}")
  if(expected STREQUAL "compiles")
    if(report)
      string(APPEND wrong "\n\n${name}.cpp should compile, and did not:\n${report}")
    elseif(NOT EXISTS ${OBJECTS}/${target}.dir/tests/fixtures/file_rule/${name}.cpp.o)
      string(APPEND wrong "\n\n${name}.cpp was not compiled")
    endif()
  elseif(NOT report)
    string(APPEND wrong "\n\n${name}.cpp compiled: the rule let it through")
  elseif(NOT report MATCHES "${expected}")
    string(APPEND wrong "\n\n${name}.cpp failed, but not with \"${expected}\":\n${report}")
  else()
    message(STATUS "${name}.cpp: refused")
  endif()
endforeach()
if(wrong)
  message(FATAL_ERROR "The file-owner rule's probes did not do what they expect:${wrong}\n\nThe build said:\n${output}")
endif()
