# The checks of what this build installs and packages (packaging/check-install):
# run by ctest after the build, on the build itself (no second build).
set(KESTRANE_CHECK_INSTALL ${PROJECT_SOURCE_DIR}/packaging/check-install)
foreach(check tree prefix deb tarball portable)
  add_test(NAME install_${check}
    COMMAND bash ${KESTRANE_CHECK_INSTALL} ${check} ${CMAKE_BINARY_DIR} $<BOOL:${KESTRANE_TEST_BUILD}>)
  set_tests_properties(install_${check} PROPERTIES TIMEOUT 600 LABELS install)
endforeach()

