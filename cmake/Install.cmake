# Installation, desktop integration and the Debian package.
#
# On Linux the real program goes to libexec/tumblevale/, and bin/tumblevale is
# a launcher that runs it in the player's own folder under the XDG data home,
# which holds links to the data files installed in share/tumblevale/ and the
# player's "settings.ini" (the game reads its files from, and writes its
# settings to, the folder it runs in). The desktop entry, the AppStream
# metainfo and the icons go where the freedesktop rules look for them.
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
  set(TUMBLEVALE_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/tumblevale)

  # The launcher finds the game and its data relative to itself, so that the
  # installed tree may be moved or unpacked anywhere.
  file(RELATIVE_PATH TUMBLEVALE_BIN_TO_GAME
    ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBEXECDIR}/tumblevale/tumblevale)
  file(RELATIVE_PATH TUMBLEVALE_BIN_TO_DATA
    ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR}/tumblevale)
  configure_file(${TUMBLEVALE_PACKAGING_DIR}/tumblevale.in
    ${PROJECT_BINARY_DIR}/packaging/tumblevale @ONLY)
  configure_file(${TUMBLEVALE_PACKAGING_DIR}/${TUMBLEVALE_APP_ID}.metainfo.xml.in
    ${PROJECT_BINARY_DIR}/packaging/${TUMBLEVALE_APP_ID}.metainfo.xml @ONLY)

  install(TARGETS tumblevale RUNTIME DESTINATION ${TUMBLEVALE_INSTALL_GAMEDIR})
  install(FILES ${TUMBLEVALE_DATA_FILES} DESTINATION ${TUMBLEVALE_INSTALL_DATADIR})
  install(PROGRAMS ${PROJECT_BINARY_DIR}/packaging/tumblevale DESTINATION ${CMAKE_INSTALL_BINDIR})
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
# translations of the standard dialog buttons, and the GStreamer elements
# through which Qt Multimedia plays the roll sound on Linux (audioconvert,
# audioresample and volume from the base set, autoaudiosink from the good set).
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
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-liberation, qt6-translations-l10n, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gstreamer1.0-alsa")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
else()
  set(CPACK_GENERATOR ZIP)
endif()
include(CPack)

if(TUMBLEVALE_BUILD_TESTS AND NOT WIN32)
  # The desktop entry and the metainfo as the desktop tools read them.
  add_test(NAME DesktopEntryAndMetainfoAreValid
    COMMAND bash ${TUMBLEVALE_PACKAGING_DIR}/tests/validate_metadata.sh
            ${TUMBLEVALE_PACKAGING_DIR}/${TUMBLEVALE_APP_ID}.desktop
            ${PROJECT_BINARY_DIR}/packaging/${TUMBLEVALE_APP_ID}.metainfo.xml
            ${PROJECT_VERSION})
  # What the launcher does in the player's folder, with a stand-in game.
  add_test(NAME LauncherKeepsPlayerFilesAndRefreshesLinks
    COMMAND bash ${TUMBLEVALE_PACKAGING_DIR}/tests/launcher_test.sh
            ${PROJECT_BINARY_DIR}/packaging/tumblevale
            ${TUMBLEVALE_BIN_TO_GAME} ${TUMBLEVALE_BIN_TO_DATA})
  # The Debian package, unpacked into a scratch root, starts the real game
  # under a virtual X server. Building the package runs the install step,
  # which must not overlap with anything else built or run in this tree.
  if(TARGET WindowProbe)
    add_test(NAME DebianPackageInstallsAndStarts
      COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check_package.sh
              ${PROJECT_BINARY_DIR} $<TARGET_FILE:WindowProbe>)
    set_tests_properties(DebianPackageInstallsAndStarts PROPERTIES RUN_SERIAL ON TIMEOUT 240)
  endif()
endif()
