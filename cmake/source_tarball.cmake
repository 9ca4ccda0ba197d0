# cmake -DSOURCE_DIR=... -DOUTPUT=<file.tar.gz> -DPREFIX=<folder> -DWORK_DIR=<scratch> -P source_tarball.cmake
# Packs the tracked files of the checkout, the vendored QuickJS sources and
# the built page into one tarball below PREFIX/.

cmake_minimum_required(VERSION 3.25)
find_package(Git REQUIRED)
# One name a line, unquoted (the project's file names hold no line breaks).
execute_process(COMMAND ${GIT_EXECUTABLE} -c core.quotePath=false ls-files
  WORKING_DIRECTORY ${SOURCE_DIR} OUTPUT_VARIABLE tracked RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "source tarball: ${SOURCE_DIR} is not a git checkout")
endif()
string(REPLACE ";" "\\;" tracked "${tracked}")
string(REPLACE "\n" ";" files "${tracked}")
list(FILTER files EXCLUDE REGEX "^$")

foreach(required .vendor/quickjs-2021-03-27/quickjs.c app/dist/index.html app/dist/third-party-notices.txt
    app/dist/copyright)
  if(NOT EXISTS ${SOURCE_DIR}/${required})
    message(FATAL_ERROR "source tarball: ${required} is missing; run scripts/build first")
  endif()
endforeach()
file(GLOB_RECURSE vendored RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/.vendor/quickjs-2021-03-27/*)
# The page with its source digest, so scripts/build sees it is up to date.
file(GLOB_RECURSE page RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/app/dist/*)
list(APPEND files ${vendored} ${page})

file(REMOVE_RECURSE ${WORK_DIR})
foreach(file IN LISTS files)
  # A tracked file deleted in the working tree is not packed.
  if(NOT EXISTS ${SOURCE_DIR}/${file} OR IS_DIRECTORY ${SOURCE_DIR}/${file})
    continue()
  endif()
  cmake_path(GET file PARENT_PATH folder)
  file(COPY ${SOURCE_DIR}/${file} DESTINATION ${WORK_DIR}/${PREFIX}/${folder} USE_SOURCE_PERMISSIONS)
endforeach()
file(REMOVE ${OUTPUT})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar czf ${OUTPUT} ${PREFIX}
  WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "source tarball: tar failed")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
message(STATUS "source tarball: ${OUTPUT}")
