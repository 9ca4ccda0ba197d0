# Packages: a Debian package of the installed files (cpack -G DEB, in the
# build folder), and a source tarball that builds without a network
# (cmake --build <dir> --target source_tarball).

set(CPACK_PACKAGE_NAME kestrane)
set(CPACK_PACKAGE_VENDOR "The Kestrane developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop writing application for long-form fiction and Markdown")
# The package's long description, in lines of a width its readers show.
set(CPACK_PACKAGE_DESCRIPTION "Kestrane is a desktop writing application for authors of long-form
fiction and other Markdown writing. A writer opens a folder as a project
and works on its chapters; Kestrane keeps every manuscript safe on disk.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://github.com/kestrane/kestrane")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Kestrane developers <developers@kestrane.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the program links, with their versions, from the shared
# library information of the machine that builds the package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Links and the file manager are opened with xdg-open; Pandoc serves the export.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "pandoc")

# A program installed by a package never replaces its own files: the package
# manager owns them. A build whose program updates itself (the update check
# of a release build, KESTRANE_UPDATE_CHECK) is refused by the Debian package;
# build the package with -DKESTRANE_UPDATE_CHECK=OFF. A test build asks no
# release server, so its package is made for the install checks.
if(KESTRANE_UPDATE_CHECK AND NOT KESTRANE_TEST_BUILD)
  set(CPACK_KESTRANE_SELF_UPDATE ON)
else()
  set(CPACK_KESTRANE_SELF_UPDATE OFF)
endif()
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/package_check.cmake)

# The source tarball holds the files the repository tracks, the plug-in
# engine's C sources (.vendor/, fetched by scripts/vendor-quickjs) and the
# built page (app/dist, so that plain CMake builds it without Node.js).
set(KESTRANE_SOURCE_TARBALL ${CMAKE_BINARY_DIR}/kestrane-${PROJECT_VERSION}.tar.gz)
add_custom_target(source_tarball
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUTPUT=${KESTRANE_SOURCE_TARBALL}
          -DPREFIX=kestrane-${PROJECT_VERSION} -DWORK_DIR=${CMAKE_BINARY_DIR}/source_tarball
          -P ${PROJECT_SOURCE_DIR}/cmake/source_tarball.cmake
  COMMENT "Packing the sources into kestrane-${PROJECT_VERSION}.tar.gz"
  VERBATIM)

include(CPack)
