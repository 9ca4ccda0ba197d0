# Fails when a file of a layer includes a path that climbs out of its folder
# (a ".." step, or an absolute path); otherwise touches STAMP.
# Usage: cmake -DFILE_LIST=<file with one path a line> -DSTAMP=<file> -P check_includes.cmake
file(STRINGS ${FILE_LIST} files)
set(refused "")
foreach(file IN LISTS files)
  file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS includes)
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">]")
      set(path ${CMAKE_MATCH_1})
      if(path MATCHES "(^|/)\\.\\.(/|$)" OR path MATCHES "^/")
        string(STRIP "${line}" written)
        string(APPEND refused "\n  ${file}: ${written}")
      endif()
    endif()
  endforeach()
endforeach()
if(refused)
  message(FATAL_ERROR
    "An include climbs out of its folder. Name another layer's header by its folder "
    "(\"services/x.hpp\"); core/README.md says which layers each layer sees.${refused}")
endif()
file(TOUCH ${STAMP})
