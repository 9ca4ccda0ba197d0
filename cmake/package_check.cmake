# Read by cpack before it makes a package (CPACK_PROJECT_CONFIG_FILE of
# cmake/package.cmake): a Debian package of a program that replaces its own
# files is refused.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_KESTRANE_SELF_UPDATE)
  message(FATAL_ERROR "This build updates the program itself, which a package must not do: the package "
                      "manager owns its files. Build the package with -DKESTRANE_UPDATE_CHECK=OFF.")
endif()
