# The checks of what this build installs and packages (packaging/check-install):
# run by ctest after the build, on the build itself (no second build). Their
# COST, roughly the seconds each takes, has ctest -j start the longest first.
set(KESTRANE_CHECK_INSTALL ${PROJECT_SOURCE_DIR}/packaging/check-install)
set(install_cost_tree 10)
set(install_cost_prefix 5)
set(install_cost_deb 100)
set(install_cost_tarball 25)
set(install_cost_portable 15)
foreach(check tree prefix deb tarball portable)
  add_test(NAME install_${check}
    COMMAND bash ${KESTRANE_CHECK_INSTALL} ${check} ${CMAKE_BINARY_DIR} $<BOOL:${KESTRANE_TEST_BUILD}>)
  set_tests_properties(install_${check} PROPERTIES TIMEOUT 600 LABELS install COST ${install_cost_${check}})
endforeach()

