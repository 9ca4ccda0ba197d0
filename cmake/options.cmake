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

# Debian's hardening of programs (dpkg-buildflags with hardening=+all):
# checked buffer functions, stack protection, a read-only relocation table
# bound at start and a position-independent program. Off in the sanitizer
# build, whose run-time checks replace the fortified functions.
option(KESTRANE_HARDENING "Build with the hardening flags of distributions" ON)
set(KESTRANE_HARDENING_COMPILE "")
set(KESTRANE_HARDENING_LINK "")
if(KESTRANE_HARDENING AND NOT KESTRANE_SANITIZE)
  list(APPEND KESTRANE_HARDENING_COMPILE -fstack-protector-strong -Wformat -Wformat-security)
  # The checked functions need an optimising build type; a definition the
  # compiler or the given flags already make (a distribution's own level) is
  # left as it is: defining it twice is a warning, and warnings are errors.
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS "${CMAKE_CXX_FLAGS}")
  check_cxx_source_compiles("#ifdef _FORTIFY_SOURCE\n#error already fortified\n#endif\nint main() { return 0; }"
    KESTRANE_FORTIFY_UNSET)
  unset(CMAKE_REQUIRED_FLAGS)
  if(KESTRANE_FORTIFY_UNSET)
    list(APPEND KESTRANE_HARDENING_COMPILE $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-D_FORTIFY_SOURCE=2>)
  endif()
  list(APPEND KESTRANE_HARDENING_LINK LINKER:-z,relro LINKER:-z,now)
  add_compile_options(${KESTRANE_HARDENING_COMPILE})
  add_link_options(${KESTRANE_HARDENING_LINK})
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()

include(GNUInstallDirs)

# Applied to the layers' shared settings once core/ has made them.
function(kestrane_apply_build_options)
  # The web process extension builds with none of the build's own options (it
  # must never carry the sanitizers), but with the hardening.
  target_compile_options(kestrane_web_extension PRIVATE ${KESTRANE_HARDENING_COMPILE})
  target_link_options(kestrane_web_extension PRIVATE ${KESTRANE_HARDENING_LINK})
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
  # GCC 12 at -O3 (the Release build type) reports -Wrestrict inside the
  # standard library's own basic_string when a string is built as
  # "literal" + std::string or assigned a literal: after inlining it believes
  # memcpy's source and destination may overlap, which they cannot (GCC's bugs
  # 105329 and 105651, mended in GCC 13). Only the files where it arises, and
  # only under GCC 12, are spared that warning; every other warning there is
  # still an error.
  set(false_restrict
    ${PROJECT_SOURCE_DIR}/core/src/lib/wire/wire_error.cpp
    ${PROJECT_SOURCE_DIR}/core/src/lib/http/http_client.cpp
    ${PROJECT_SOURCE_DIR}/core/src/services/files/project_files.cpp
    ${PROJECT_SOURCE_DIR}/core/tools/embed_assets.cpp
    ${PROJECT_SOURCE_DIR}/bench/snapshots.cpp)
  set_property(SOURCE ${false_restrict} DIRECTORY ${PROJECT_SOURCE_DIR}/core APPEND PROPERTY COMPILE_OPTIONS
    ${KESTRANE_NO_FALSE_RESTRICT})
endfunction()

# GCC 12's false -Wrestrict (above) in a whole target: the C++ suites build
# their expected texts from literals everywhere, so the warning arises in
# file after file of them.
set(KESTRANE_NO_FALSE_RESTRICT "$<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>")
function(kestrane_no_false_restrict target)
  target_compile_options(${target} PRIVATE ${KESTRANE_NO_FALSE_RESTRICT})
endfunction()
