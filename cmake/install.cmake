# What an install puts where (`cmake --install`, and the package of
# cmake/package.cmake): the program, its resources, the desktop entry,
# AppStream metainfo, icons, file types, a man page and the licences.
# Everything here but the program is made from packaging/ at build time.

set(KESTRANE_APP_ID com.kestrane.desktop)
set(KESTRANE_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(KESTRANE_ICON_ARTWORK ${KESTRANE_PACKAGING_DIR}/kestrane.svg)
set(KESTRANE_ICON_SIZES 16 22 24 32 48 64 128 256 512)
set(KESTRANE_GENERATED ${CMAKE_BINARY_DIR}/generated)

find_program(KESTRANE_RSVG_CONVERT rsvg-convert)
if(NOT KESTRANE_RSVG_CONVERT)
  message(FATAL_ERROR "rsvg-convert not found: install librsvg2-bin (scripts/setup)")
endif()
find_program(KESTRANE_HELP2MAN help2man)
if(NOT KESTRANE_HELP2MAN)
  message(FATAL_ERROR "help2man not found: install help2man (scripts/setup)")
endif()
find_program(KESTRANE_GZIP gzip REQUIRED)

# ---------------------------------------------------------------------------
# Icons: every size of the hicolor theme rendered from the one artwork.
# ---------------------------------------------------------------------------
set(KESTRANE_ICON_FILES "")
foreach(size IN LISTS KESTRANE_ICON_SIZES)
  set(icon ${KESTRANE_GENERATED}/icons/${size}/${KESTRANE_APP_ID}.png)
  add_custom_command(
    OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KESTRANE_GENERATED}/icons/${size}
    COMMAND ${KESTRANE_RSVG_CONVERT} --width=${size} --height=${size} --output=${icon} ${KESTRANE_ICON_ARTWORK}
    DEPENDS ${KESTRANE_ICON_ARTWORK}
    COMMENT "Rendering the ${size}x${size} icon"
    VERBATIM)
  list(APPEND KESTRANE_ICON_FILES ${icon})
endforeach()

# The window icon: the same artwork in every size, compiled into the program as
# PNG images (config/window_icon.cpp includes them), so that the desktop picks
# the size it shows (a task switcher a large one, a title bar a small one).
set(KESTRANE_WINDOW_ICONS ${KESTRANE_GENERATED}/window_icon/window_icon_png.inc)
add_custom_command(
  OUTPUT ${KESTRANE_WINDOW_ICONS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KESTRANE_GENERATED}/window_icon
  COMMAND ${CMAKE_COMMAND} "-DOUTPUT=${KESTRANE_WINDOW_ICONS}" "-DICONS=${KESTRANE_ICON_FILES}"
          "-DSIZES=${KESTRANE_ICON_SIZES}" -P ${PROJECT_SOURCE_DIR}/cmake/window_icons.cmake
  DEPENDS ${KESTRANE_ICON_FILES} ${PROJECT_SOURCE_DIR}/cmake/window_icons.cmake
  COMMENT "Compiling the window icon's sizes into the program"
  VERBATIM)
add_custom_target(kestrane_icons ALL DEPENDS ${KESTRANE_ICON_FILES} ${KESTRANE_WINDOW_ICONS})
target_include_directories(kestrane_config PRIVATE ${KESTRANE_GENERATED}/window_icon)
add_dependencies(kestrane_config kestrane_icons)

# ---------------------------------------------------------------------------
# The man page, made from the program's own --help and --version, with its
# files and environment (packaging/kestrane.h2m).
# ---------------------------------------------------------------------------
set(KESTRANE_MAN_PAGE ${KESTRANE_GENERATED}/man/kestrane.1)
add_custom_command(
  OUTPUT ${KESTRANE_MAN_PAGE}.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KESTRANE_GENERATED}/man
  # A sanitizer build must not report the toolkit's memory at exit here.
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 KESTRANE=$<TARGET_FILE:kestrane>
          ${KESTRANE_HELP2MAN} --no-info --section=1
          "--name=a desktop writing application for long-form fiction and Markdown"
          --include=${KESTRANE_PACKAGING_DIR}/kestrane.h2m
          --output=${KESTRANE_MAN_PAGE} ${PROJECT_SOURCE_DIR}/cmake/man-help.sh
  COMMAND ${KESTRANE_GZIP} -9 -n -f ${KESTRANE_MAN_PAGE}
  DEPENDS kestrane ${PROJECT_SOURCE_DIR}/cmake/man-help.sh ${KESTRANE_PACKAGING_DIR}/kestrane.h2m
  COMMENT "Writing the man page from kestrane --help"
  VERBATIM)
add_custom_target(kestrane_man_page ALL DEPENDS ${KESTRANE_MAN_PAGE}.gz)

# The metainfo's release entry follows the project's version.
configure_file(${KESTRANE_PACKAGING_DIR}/${KESTRANE_APP_ID}.metainfo.xml.in
  ${KESTRANE_GENERATED}/${KESTRANE_APP_ID}.metainfo.xml @ONLY)

# ---------------------------------------------------------------------------
# Install rules. The resources go to <datadir>/kestrane, where an installed
# program looks for them (services/resource_dir.cpp; the relative path is
# set by cmake/options.cmake).
# ---------------------------------------------------------------------------
set(KESTRANE_INSTALL_RESOURCES ${CMAKE_INSTALL_DATADIR}/kestrane)
install(TARGETS kestrane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS kestrane_web_extension LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/kestrane/web-extensions)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/core/resources/bundled-templates
  DESTINATION ${KESTRANE_INSTALL_RESOURCES} FILES_MATCHING PATTERN "*.md")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/core/resources/bundled-plugins DESTINATION ${KESTRANE_INSTALL_RESOURCES})
install(PROGRAMS ${PROJECT_SOURCE_DIR}/core/resources/bundled-cli/kestrane
  DESTINATION ${KESTRANE_INSTALL_RESOURCES}/bundled-cli)

install(FILES ${KESTRANE_PACKAGING_DIR}/${KESTRANE_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${KESTRANE_GENERATED}/${KESTRANE_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${KESTRANE_PACKAGING_DIR}/kestrane-mime.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME kestrane.xml)
install(FILES ${KESTRANE_ICON_ARTWORK}
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${KESTRANE_APP_ID}.svg)
foreach(size IN LISTS KESTRANE_ICON_SIZES)
  install(FILES ${KESTRANE_GENERATED}/icons/${size}/${KESTRANE_APP_ID}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${KESTRANE_MAN_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The licence of our code and the notices of everything the program embeds,
# also as Debian's machine-readable copyright file (both gathered by the page
# build: app/scripts/thirdPartyNotices.ts).
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/app/dist/third-party-notices.txt
  ${PROJECT_SOURCE_DIR}/app/dist/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The changelog, in Debian's form (packaging/changelog): its newest entry is
# the project's version.
file(STRINGS ${KESTRANE_PACKAGING_DIR}/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^kestrane \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog has no entry for ${PROJECT_VERSION} at its top: ${changelog_top}")
endif()
set(KESTRANE_CHANGELOG ${KESTRANE_GENERATED}/changelog.gz)
add_custom_command(
  OUTPUT ${KESTRANE_CHANGELOG}
  COMMAND ${CMAKE_COMMAND} -E copy ${KESTRANE_PACKAGING_DIR}/changelog ${KESTRANE_GENERATED}/changelog
  COMMAND ${KESTRANE_GZIP} -9 -n -f ${KESTRANE_GENERATED}/changelog
  DEPENDS ${KESTRANE_PACKAGING_DIR}/changelog
  COMMENT "Compressing the changelog"
  VERBATIM)
add_custom_target(kestrane_changelog ALL DEPENDS ${KESTRANE_CHANGELOG})
install(FILES ${KESTRANE_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DOCDIR})
