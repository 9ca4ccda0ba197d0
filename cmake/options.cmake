# Build options of the finished program, apart from the test switches.
# Included before core/ so that every layer sees them.

# The web inspector of the windows (right click, Inspect Element). A build of
# its own kind, never tied to the build type: a distribution's build without
# NDEBUG must not turn it on.
option(KESTRANE_INSPECTOR "Let the windows open the web inspector (development only)" OFF)

# The update check: the Help menu's "Check for Updates…", the check some
# seconds after a window opens and the self-update. Distributions, whose
# packages update the program, turn it off; nothing then contacts the
# release server.
option(KESTRANE_UPDATE_CHECK "Check for new releases and update the program itself" ON)

# The date of the release named by the project's version (the AppStream
# metainfo's release entry).
set(KESTRANE_RELEASE_DATE "2026-12-13" CACHE STRING "Release date of this version (YYYY-MM-DD)")

include(GNUInstallDirs)

# Applied to the layers' shared settings once core/ has made them.
function(kestrane_apply_build_options)
  if(KESTRANE_INSPECTOR)
    target_compile_definitions(kestrane_options INTERFACE KESTRANE_INSPECTOR=1)
  endif()
  if(NOT KESTRANE_UPDATE_CHECK)
    target_compile_definitions(kestrane_options INTERFACE KESTRANE_NO_UPDATE_CHECK=1)
  endif()
  # An installed program finds its resources at this path from its own folder.
  file(RELATIVE_PATH resources_from_bin ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR}/kestrane)
  set_source_files_properties(${PROJECT_SOURCE_DIR}/core/src/services/resource_dir.cpp
    DIRECTORY ${PROJECT_SOURCE_DIR}/core
    PROPERTIES COMPILE_DEFINITIONS "KESTRANE_INSTALLED_RESOURCES=\"${resources_from_bin}\"")
  # And its web process extension (core/CMakeLists.txt, cmake/install.cmake).
  file(RELATIVE_PATH web_extensions_from_bin ${CMAKE_INSTALL_FULL_BINDIR}
    ${CMAKE_INSTALL_FULL_LIBDIR}/kestrane/web-extensions)
  set_source_files_properties(${PROJECT_SOURCE_DIR}/core/src/shell/web_context.cpp
    DIRECTORY ${PROJECT_SOURCE_DIR}/core
    PROPERTIES COMPILE_DEFINITIONS "KESTRANE_INSTALLED_WEB_EXTENSIONS=\"${web_extensions_from_bin}\"")
endfunction()
