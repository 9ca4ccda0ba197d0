# Fails when a file of a layer reaches the raw file primitives (the whole-file
# readers, the atomic writers, the confined opens, and the system's own opening,
# renaming, removing and copying of files) without being named in the list of
# the owners and their exceptions in core/README.md; otherwise touches STAMP.
#
# The list is the lines "- `<path>`: <reason>" between the lines
# "<!-- file owners: begin -->" and "<!-- file owners: end -->" of EXCEPTIONS,
# each path relative to BASE. A file may be named on several lines (one per
# reason); a line without a reason, or naming no file of the list, fails too.
#
# Usage: cmake -DFILE_LIST=<file with one path a line> -DBASE=<core>
#              -DEXCEPTIONS=<core/README.md> -DSTAMP=<file> -P check_file_owners.cmake

# What is looked for, in code (a "//" comment is cut off first).
set(readers "(^|[^A-Za-z0-9_])(read_whole_file|read_whole_descriptor|read_file_start|read_descriptor_start|open_regular_file)[ \t]*\\(")
set(writers "(^|[^A-Za-z0-9_])atomic_write(_file|_io|_in|_batch)?[ \t]*\\(")
set(confined "(^|[^A-Za-z0-9_])(open_below|open_exact|open_handle_below)[ \t]*\\(")
set(system_calls "(^|[^A-Za-z0-9_:>.])::(open|openat|openat2|creat|rename|renameat|renameat2|unlink|unlinkat|rmdir|remove|mkstemp|mkstemps|mkostemp|mkostemps|link|linkat|symlink|symlinkat|truncate)[ \t]*\\(")
set(c_library "(^|[^A-Za-z0-9_:])(std::)?(fopen|freopen|tmpfile)[ \t]*\\(|std::rename[ \t]*\\(")
set(filesystem "(fs|std::filesystem)::(rename|remove|remove_all|copy|copy_file|create_symlink|create_directory_symlink|create_hard_link|resize_file)[ \t]*\\(")
set(streams "std::(basic_)?(i|o)?fstream|std::(basic_)?filebuf")
set(glib "(^|[^A-Za-z0-9_])g_(file_get_contents|file_set_contents|open|fopen|creat|rename|unlink|remove|rmdir|mkstemp)[ \t]*\\(")
set(patterns readers writers confined system_calls c_library filesystem streams glib)
# Lines that may hold one of them (the regular expressions take few groups each).
set(maybe "read_whole_|read_file_start|read_descriptor_start|open_regular_file|atomic_write|open_below|open_exact|open_handle_below|::[a-z_0-9]+[ \t]*\\(|fopen|tmpfile|fstream|filebuf|g_[a-z_]+[ \t]*\\(")

# The owners and their exceptions.
file(STRINGS ${EXCEPTIONS} readme)
set(listed "")
set(unreasoned "")
set(inside FALSE)
foreach(line IN LISTS readme)
  if(line MATCHES "^<!-- file owners: begin -->")
    set(inside TRUE)
  elseif(line MATCHES "^<!-- file owners: end -->")
    set(inside FALSE)
  elseif(inside AND line MATCHES "^- `([^`]+)`(.*)$")
    set(path ${CMAKE_MATCH_1})
    set(rest "${CMAKE_MATCH_2}")
    if(rest MATCHES "^: *[^ ]")
      list(APPEND listed ${path})
    else()
      string(APPEND unreasoned "\n  ${path}")
    endif()
  endif()
endforeach()
if(unreasoned)
  message(FATAL_ERROR "A file is listed among the owners and exceptions of ${EXCEPTIONS} without its reason "
                      "(\"- `path`: why it opens, writes, renames or removes files itself\").${unreasoned}")
endif()

file(STRINGS ${FILE_LIST} files)
set(relatives "")
set(reached "")
foreach(file IN LISTS files)
  cmake_path(RELATIVE_PATH file BASE_DIRECTORY ${BASE} OUTPUT_VARIABLE relative)
  list(APPEND relatives ${relative})
  list(FIND listed ${relative} at)
  if(at GREATER -1)
    continue()
  endif()
  file(STRINGS ${file} hits REGEX "${maybe}")
  foreach(hit IN LISTS hits)
    string(REGEX REPLACE "//.*$" "" code "${hit}")
    foreach(pattern IN LISTS patterns)
      if(code MATCHES "${${pattern}}")
        string(STRIP "${hit}" written)
        string(APPEND reached "\n  ${relative}: ${written}")
        break()
      endif()
    endforeach()
  endforeach()
endforeach()

set(stale "")
foreach(path IN LISTS listed)
  list(FIND relatives ${path} at)
  if(at EQUAL -1)
    string(APPEND stale "\n  ${path}")
  endif()
endforeach()
if(stale)
  message(FATAL_ERROR "The owners and exceptions of ${EXCEPTIONS} name a file that is no source of the "
                      "program any more: remove the line.${stale}")
endif()
if(reached)
  message(FATAL_ERROR
    "A file opens, reads whole, writes, renames or removes files itself. A project's files go through "
    "its owner (ProjectFiles, services/project_files.hpp) and the data root's through stored_file "
    "(services/stored_file.hpp); what truly cannot is listed with its reason in core/README.md "
    "(\"Files: the owners and their exceptions\").${reached}")
endif()
file(TOUCH ${STAMP})
