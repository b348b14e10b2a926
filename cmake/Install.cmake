# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Installation, desktop integration and the Debian package.
#
# On Linux the install follows the layout Debian gives games: the command
# players run goes to games/ (/usr/games in the package), a launcher that runs
# the real program in the player's own folder under the XDG data home. That
# folder holds links to the data files installed in share/games/tumblevale/
# and the player's "settings.ini" (the game reads its files from, and writes
# its settings to, the folder it runs in). The real program lives in
# libexec/tumblevale/, out of the PATH. The manual page tumblevale(6), the
# copyright file and the changelog go where Debian's tools look for them; the
# desktop entry, the AppStream metainfo and the icons where the freedesktop
# rules look for them.
#
# On Windows the program and its data files go to one folder, bin/; Qt's own
# files are added there by windeployqt (docs/packaging.md).
#
#   cmake --install build --prefix /usr/local
#   cd build && cpack -G DEB
include(GNUInstallDirs)

set(TUMBLEVALE_APP_ID org.tumblevale.Tumblevale)
set(TUMBLEVALE_HOMEPAGE_URL "https://tumblevale.org" CACHE STRING
    "The game's home page, named in the AppStream metainfo and the package")
set(TUMBLEVALE_SCREENSHOT_URL "${TUMBLEVALE_HOMEPAGE_URL}/docs/screenshots" CACHE STRING
    "Where the screenshots named in the AppStream metainfo are published")
set(TUMBLEVALE_PACKAGE_MAINTAINER "The Tumblevale developers <tumblevale@example.org>" CACHE STRING
    "The maintainer named in the Debian package")

set(TUMBLEVALE_INSTALL_GAMESDIR games CACHE STRING
    "Where the tumblevale command is installed, relative to the prefix (games: Debian's place for games, which its PATH holds; bin elsewhere)")

set(TUMBLEVALE_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(TUMBLEVALE_DATA_FILES
  ${PROJECT_SOURCE_DIR}/data/en.lang
  ${PROJECT_SOURCE_DIR}/data/de.lang
  ${PROJECT_SOURCE_DIR}/data/bg.lang
  ${PROJECT_SOURCE_DIR}/data/dice.wav
  ${PROJECT_SOURCE_DIR}/data/pvp_0.jpg
  ${PROJECT_SOURCE_DIR}/data/pvc_0.jpg
  ${PROJECT_SOURCE_DIR}/data/rules.txt
)

if(NOT TARGET tumblevale)
  return()
endif()

if(WIN32)
  install(TARGETS tumblevale RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${TUMBLEVALE_DATA_FILES} DESTINATION ${CMAKE_INSTALL_BINDIR})
else()
  set(TUMBLEVALE_INSTALL_GAMEDIR ${CMAKE_INSTALL_LIBEXECDIR}/tumblevale)
  set(TUMBLEVALE_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/games/tumblevale)
  set(TUMBLEVALE_INSTALL_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/tumblevale)

  # The launcher finds the game and its data relative to itself, so that the
  # installed tree may be moved or unpacked anywhere.
  set(games_full_dir ${CMAKE_INSTALL_PREFIX}/${TUMBLEVALE_INSTALL_GAMESDIR})
  file(RELATIVE_PATH TUMBLEVALE_BIN_TO_GAME
    ${games_full_dir} ${CMAKE_INSTALL_PREFIX}/${TUMBLEVALE_INSTALL_GAMEDIR}/tumblevale)
  file(RELATIVE_PATH TUMBLEVALE_BIN_TO_DATA
    ${games_full_dir} ${CMAKE_INSTALL_PREFIX}/${TUMBLEVALE_INSTALL_DATADIR})
  configure_file(${TUMBLEVALE_PACKAGING_DIR}/tumblevale.in
    ${PROJECT_BINARY_DIR}/packaging/tumblevale @ONLY)
  configure_file(${TUMBLEVALE_PACKAGING_DIR}/${TUMBLEVALE_APP_ID}.metainfo.xml.in
    ${PROJECT_BINARY_DIR}/packaging/${TUMBLEVALE_APP_ID}.metainfo.xml @ONLY)

  # Debian wants the manual page and the changelog compressed, without the
  # name and time stamp that would make every build's bytes differ.
  set(TUMBLEVALE_COMPRESSED_DOCS
    ${PROJECT_BINARY_DIR}/packaging/tumblevale.6.gz
    ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
  foreach(name tumblevale.6 changelog)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/${name}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${TUMBLEVALE_PACKAGING_DIR}/${name} ${PROJECT_BINARY_DIR}/packaging/${name}
      COMMAND gzip -9nf ${PROJECT_BINARY_DIR}/packaging/${name}
      DEPENDS ${TUMBLEVALE_PACKAGING_DIR}/${name}
      VERBATIM)
  endforeach()
  add_custom_target(tumblevale_compressed_docs ALL DEPENDS ${TUMBLEVALE_COMPRESSED_DOCS})

  # Debian's toolchain links with read-only relocations already; binding
  # every symbol at start makes the whole table read-only.
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_link_options(tumblevale PRIVATE "LINKER:-z,relro,-z,now")
  endif()

  install(TARGETS tumblevale RUNTIME DESTINATION ${TUMBLEVALE_INSTALL_GAMEDIR})
  install(FILES ${TUMBLEVALE_DATA_FILES} DESTINATION ${TUMBLEVALE_INSTALL_DATADIR})
  install(PROGRAMS ${PROJECT_BINARY_DIR}/packaging/tumblevale DESTINATION ${TUMBLEVALE_INSTALL_GAMESDIR})
  install(FILES ${PROJECT_BINARY_DIR}/packaging/tumblevale.6.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
  install(FILES ${TUMBLEVALE_PACKAGING_DIR}/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
    DESTINATION ${TUMBLEVALE_INSTALL_DOCDIR})
  install(FILES ${TUMBLEVALE_PACKAGING_DIR}/${TUMBLEVALE_APP_ID}.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/${TUMBLEVALE_APP_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  foreach(size 16 32 48 256)
    install(FILES ${TUMBLEVALE_PACKAGING_DIR}/icons/tumblevale-${size}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
      RENAME ${TUMBLEVALE_APP_ID}.png)
  endforeach()
  install(FILES ${TUMBLEVALE_PACKAGING_DIR}/icons/tumblevale.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
    RENAME ${TUMBLEVALE_APP_ID}.svg)
endif()

# The package. Its library dependencies are read from the program by
# dpkg-shlibdeps (package dpkg-dev); the rest is what the game needs at run
# time without linking it: the fonts its "Arial" resolves to, Qt's
# translations of the standard dialog buttons, and xdg-open, through which
# Help -> Rules opens the rules document. The roll sound goes through
# libcanberra (libcanberra0, found by dpkg-shlibdeps); its PulseAudio back end
# is recommended, and it brings a sound server that speaks PulseAudio's
# protocol (PipeWire's or PulseAudio itself). Without it libcanberra plays
# through ALSA.
set(CPACK_PACKAGE_NAME tumblevale)
set(CPACK_PACKAGE_VENDOR "The Tumblevale developers")
set(CPACK_PACKAGE_CONTACT "${TUMBLEVALE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${TUMBLEVALE_HOMEPAGE_URL}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "dice game from nines to aces for two to four players")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Tumblevale is a dice game for two to four people sharing one screen, or\n"
  "for one person against the computer. Five dice show 9, 10, J, Q, K and A.\n"
  "Each turn has two rolls, with any dice held in between, and ends with one\n"
  "entry on the shared score sheet: six face rows, a bonus, and seven hand\n"
  "rows from a pair to five of a kind. The game speaks English, German and\n"
  "Bulgarian.")
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)
if(UNIX AND NOT APPLE)
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TUMBLEVALE_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION games)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core, fonts-liberation, qt6-translations-l10n, xdg-utils")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libcanberra-pulse")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
else()
  set(CPACK_GENERATOR ZIP)
endif()
include(CPack)

# The package tests make the package from a plain build of the game, as it
# would be shipped: this one, or, when this build is sanitized, the one named
# here (scripts/test.sh names build/, the tree scripts/play.sh builds).
set(TUMBLEVALE_PACKAGE_BUILD_DIR "" CACHE PATH
    "A configured and built plain tree of the game from which the package tests make the Debian package")

if(TUMBLEVALE_BUILD_TESTS AND NOT WIN32)
  # The desktop entry and the metainfo as the desktop tools read them.
  add_test(NAME DesktopEntryAndMetainfoAreValid
    COMMAND bash ${TUMBLEVALE_PACKAGING_DIR}/tests/validate_metadata.sh
            ${TUMBLEVALE_PACKAGING_DIR}/${TUMBLEVALE_APP_ID}.desktop
            ${PROJECT_BINARY_DIR}/packaging/${TUMBLEVALE_APP_ID}.metainfo.xml
            ${PROJECT_VERSION})
  # Every file of the sources says under which licence it is (reuse, the
  # REUSE rules: a header, or an entry in .reuse/dep5). Files git ignores,
  # such as the build folders, are not looked at.
  add_test(NAME SourcesCarryLicenceInformation
    COMMAND reuse --root ${PROJECT_SOURCE_DIR} lint)
  # What the launcher does in the player's folder, with a stand-in game.
  add_test(NAME LauncherKeepsPlayerFilesAndRefreshesLinks
    COMMAND bash ${TUMBLEVALE_PACKAGING_DIR}/tests/launcher_test.sh
            ${PROJECT_BINARY_DIR}/packaging/tumblevale
            ${TUMBLEVALE_BIN_TO_GAME} ${TUMBLEVALE_BIN_TO_DATA})

  if(TUMBLEVALE_PACKAGE_BUILD_DIR)
    set(package_tree ${TUMBLEVALE_PACKAGE_BUILD_DIR})
  elseif(NOT TUMBLEVALE_SANITIZE)
    set(package_tree ${PROJECT_BINARY_DIR})
  endif()
  if(NOT package_tree)
    message(STATUS "The Debian package tests need a plain build: set TUMBLEVALE_PACKAGE_BUILD_DIR")
  else()
    # Debian's own checker finds no error and no warning in the package.
    # Building the package runs the install step, which must not overlap
    # with anything else built or run in that tree.
    add_test(NAME DebianPackagePassesLintian
      COMMAND bash ${TUMBLEVALE_PACKAGING_DIR}/tests/lintian_test.sh ${package_tree})
    set_tests_properties(DebianPackagePassesLintian PROPERTIES RUN_SERIAL ON TIMEOUT 240)
    # The package, unpacked into a scratch root, starts the real game under a
    # virtual X server.
    if(TARGET WindowProbe)
      add_test(NAME DebianPackageInstallsAndStarts
        COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check_package.sh
                ${package_tree} $<TARGET_FILE:WindowProbe>)
      set_tests_properties(DebianPackageInstallsAndStarts PROPERTIES RUN_SERIAL ON TIMEOUT 240)
    endif()
  endif()
endif()
