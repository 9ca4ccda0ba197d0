# The owners of files and the listed exceptions to the file-owner rule, read
# from core/README.md ("Files: the owners and their exceptions").
#
# Between "<!-- file owners: begin -->" and "<!-- file owners: end -->", one
# owner a line, a source compiled whole with the rule lifted:
#   - `src/<path>`: <reason>
# Between "<!-- file exceptions: begin -->" and "<!-- file exceptions: end -->",
# the functions that reach the file primitives through util/file_primitives.hpp,
# a source a line:
#   - `src/<path>` (`<function>`, `<function>`, ...): <reason>
# A function is named as the compiler names it: without its class or
# namespace, a constructor by its class's name, a destructor with its "~".
#
# kestrane_read_file_owners(<readme> <base> <owners var> <exceptions var>)
# sets <owners var> to the owners' paths below <base> and <exceptions var> to
# "path|function" pairs. A line without its reason, a source that is not
# there or no longer makes a FilePrimitives, or a function its source never
# names fails.
#
# Run as a script (cmake -DREADME=<file> -DBASE=<dir> -P file_owners.cmake)
# it checks the lists alone.

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

function(kestrane_read_file_owners readme base owners_var exceptions_var)
  file(STRINGS ${readme} lines)
  set(section "")
  set(owners "")
  set(exceptions "")
  set(wrong "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^<!-- file (owners|exceptions): begin -->")
      set(section ${CMAKE_MATCH_1})
    elseif(line MATCHES "^<!-- file (owners|exceptions): end -->")
      set(section "")
    elseif(section AND line MATCHES "^- `([^`]+)`(.*)$")
      set(path ${CMAKE_MATCH_1})
      set(rest "${CMAKE_MATCH_2}")
      set(functions "")
      if(section STREQUAL "exceptions")
        if(NOT rest MATCHES "^ \\(([^)]*)\\)(.*)$")
          string(APPEND wrong "\n  ${path}: the functions, in parentheses, are missing")
          continue()
        endif()
        set(rest "${CMAKE_MATCH_2}")
        string(REGEX MATCHALL "`[^`]+`" named "${CMAKE_MATCH_1}")
        foreach(function IN LISTS named)
          string(REPLACE "`" "" function "${function}")
          list(APPEND functions "${function}")
        endforeach()
        if(NOT functions)
          string(APPEND wrong "\n  ${path}: the functions, in parentheses, are missing")
          continue()
        endif()
      endif()
      if(NOT rest MATCHES "^: *[^ ]")
        string(APPEND wrong "\n  ${path}: the reason is missing (\"- `path`...: why it touches files itself\")")
        continue()
      endif()
      if(NOT EXISTS ${base}/${path})
        string(APPEND wrong "\n  ${path}: no such source")
        continue()
      endif()
      if(section STREQUAL "owners")
        list(APPEND owners ${path})
        continue()
      endif()
      file(READ ${base}/${path} source)
      if(NOT source MATCHES "FilePrimitives")
        string(APPEND wrong "\n  ${path}: makes no FilePrimitives any more: remove the line")
        continue()
      endif()
      foreach(function IN LISTS functions)
        if(NOT function MATCHES "^~?[A-Za-z_][A-Za-z0-9_]*$")
          string(APPEND wrong "\n  ${path}: ${function} is no function's name")
        elseif(NOT source MATCHES "(^|[^A-Za-z0-9_~])${function}[ \t]*\\(")
          string(APPEND wrong "\n  ${path}: names no function ${function}")
        else()
          list(APPEND exceptions "${path}|${function}")
        endif()
      endforeach()
    endif()
  endforeach()
  if(wrong)
    message(FATAL_ERROR "The owners of files and the exceptions to the file-owner rule in ${readme} "
                        "(\"Files: the owners and their exceptions\") name what is not there:${wrong}")
  endif()
  set(${owners_var} ${owners} PARENT_SCOPE)
  set(${exceptions_var} ${exceptions} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  kestrane_read_file_owners(${README} ${BASE} owners exceptions)
  list(LENGTH owners owner_count)
  list(LENGTH exceptions exception_count)
  message(STATUS "${owner_count} owners, ${exception_count} listed functions")
endif()
