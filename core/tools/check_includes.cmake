# Fails when a file of a layer includes a path that climbs out of its folder
# (a ".." step, or an absolute path), when a file below SOURCE_ROOT includes
# a header of a folder above its own in the layers' order (core/README.md's
# table, from the bottom: LAYER_ORDER; a file in a sub-folder ranks with its
# layer's folder), or when a source of SOURCE_LIST is no layer's file (a
# layer that stopped reading one of its sub-folders); otherwise touches STAMP.
# Usage: cmake -DFILE_LIST=<file with one path a line> -DSTAMP=<file>
#              [-DSOURCE_ROOT=<core/src>] [-DSOURCE_LIST=<file with one path a line>]
#              -P check_includes.cmake
set(LAYER_ORDER util config lib models menu services launch commands host program shell)
file(STRINGS ${FILE_LIST} files)
if(SOURCE_LIST)
  file(STRINGS ${SOURCE_LIST} sources)
  set(unbuilt "")
  foreach(source IN LISTS sources)
    list(FIND files ${source} at)
    if(at EQUAL -1)
      string(APPEND unbuilt "\n  ${source}")
    endif()
  endforeach()
  if(unbuilt)
    message(FATAL_ERROR "No layer builds these files of src/: put each in a layer's folder (or a "
                        "sub-folder of one), or name it in the SOURCES of the layer it belongs to.${unbuilt}")
  endif()
endif()
set(refused "")
set(upward "")
foreach(file IN LISTS files)
  # The file's own folder (the first one below SOURCE_ROOT) and its place in the order.
  set(rank -1)
  if(SOURCE_ROOT)
    cmake_path(IS_PREFIX SOURCE_ROOT "${file}" NORMALIZE below_root)
    if(below_root)
      cmake_path(RELATIVE_PATH file BASE_DIRECTORY ${SOURCE_ROOT} OUTPUT_VARIABLE relative)
      if(relative MATCHES "^([^/]+)/")
        list(FIND LAYER_ORDER ${CMAKE_MATCH_1} rank)
        set(folder ${CMAKE_MATCH_1})
      endif()
    endif()
  endif()
  file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS includes)
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">]")
      set(path ${CMAKE_MATCH_1})
      string(STRIP "${line}" written)
      if(path MATCHES "(^|/)\\.\\.(/|$)" OR path MATCHES "^/")
        string(APPEND refused "\n  ${file}: ${written}")
      elseif(rank GREATER -1 AND line MATCHES "\"" AND path MATCHES "^([^/]+)/")
        list(FIND LAYER_ORDER ${CMAKE_MATCH_1} included_rank)
        if(included_rank GREATER rank)
          string(APPEND upward "\n  ${file} (${folder}) includes ${CMAKE_MATCH_1}: ${written}")
        endif()
      endif()
    endif()
  endforeach()
endforeach()
if(refused)
  message(FATAL_ERROR
    "An include climbs out of its folder. Name another layer's header by its folder "
    "(\"services/x.hpp\"); core/README.md says which layers each layer sees.${refused}")
endif()
if(upward)
  string(JOIN " < " order ${LAYER_ORDER})
  message(FATAL_ERROR
    "A folder includes from a folder above it (the order, from the bottom: ${order}; "
    "core/README.md's layer table). Move the code to the layer it belongs to.${upward}")
endif()
file(TOUCH ${STAMP})
