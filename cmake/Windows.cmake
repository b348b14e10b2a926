# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# The Windows build of the game: a program without a console window, carrying
# its icon as icon resource 1 (shown in every window caption and the taskbar),
# its version, and an application manifest that selects version 6 of the
# common controls, per-monitor DPI awareness and UTF-8 as the active code page.
#
# On Debian, scripts/windows_build.sh cross-builds the game with MinGW-w64
# against a Qt built for Windows from Debian's sources and makes its
# installer; scripts/windows_smoke_test.sh installs and plays it under Wine.
# scripts/windows_cross.sh checks the Qt-free libraries and their tests under
# Wine, and the resource script. With TUMBLEVALE_WINDOWS_CROSS_TEST on,
# CTest runs that script too; it takes a few minutes, so it is off by default.

if(WIN32 AND TARGET tumblevale)
  enable_language(RC)
  set(TUMBLEVALE_WINDOWS_DIR ${CMAKE_CURRENT_LIST_DIR}/../packaging/windows)
  set(TUMBLEVALE_RESOURCE_SCRIPT ${TUMBLEVALE_WINDOWS_DIR}/tumblevale.rc)

  set_target_properties(tumblevale PROPERTIES WIN32_EXECUTABLE ON)
  target_sources(tumblevale PRIVATE ${TUMBLEVALE_RESOURCE_SCRIPT})
  set_property(SOURCE ${TUMBLEVALE_RESOURCE_SCRIPT} APPEND PROPERTY OBJECT_DEPENDS
    ${TUMBLEVALE_WINDOWS_DIR}/tumblevale.ico ${TUMBLEVALE_WINDOWS_DIR}/tumblevale.manifest)
  if(MSVC)
    # The Microsoft linker writes the program's manifest itself and merges
    # every .manifest source into it.
    target_sources(tumblevale PRIVATE ${TUMBLEVALE_WINDOWS_DIR}/tumblevale.manifest)
  else()
    set_property(SOURCE ${TUMBLEVALE_RESOURCE_SCRIPT} APPEND PROPERTY COMPILE_DEFINITIONS
      TUMBLEVALE_EMBED_MANIFEST)
  endif()
endif()

# The robot of the hostile-files suite, which plays a whole game through the
# widgets, built beside the Windows game (the test tree itself needs X11) for
# scripts/windows_smoke_test.sh, and only when asked for.
if(WIN32 AND TARGET tumblevale_app AND NOT TARGET HostileGameDriver)
  find_package(Qt6 QUIET COMPONENTS Test)
  if(TARGET Qt6::Test)
    add_executable(HostileGameDriver EXCLUDE_FROM_ALL
      ${CMAKE_CURRENT_LIST_DIR}/../tests/hostile/HostileGameDriver.cpp)
    target_link_libraries(HostileGameDriver PRIVATE tumblevale_app Qt6::Test)
  endif()
endif()

# The robot that plays an online room through the main window's widgets,
# built beside the Windows game for the smoke test's room on 127.0.0.1, and
# only when asked for.
if(WIN32 AND TARGET tumblevale_app AND NOT TARGET DesktopRoomRobot)
  find_package(Qt6 QUIET COMPONENTS Test)
  find_package(nlohmann_json 3.10 QUIET)
  if(TARGET Qt6::Test AND TARGET nlohmann_json::nlohmann_json)
    add_executable(DesktopRoomRobot EXCLUDE_FROM_ALL
      ${CMAKE_CURRENT_LIST_DIR}/../tests/online/DesktopRoomRobot.cpp)
    target_link_libraries(DesktopRoomRobot PRIVATE tumblevale_app Qt6::Test nlohmann_json::nlohmann_json)
  endif()
endif()

option(TUMBLEVALE_WINDOWS_CROSS_TEST
  "Let CTest cross-compile the Qt-free library for Windows and run its tests under Wine" OFF)
if(TUMBLEVALE_WINDOWS_CROSS_TEST AND TUMBLEVALE_BUILD_TESTS AND NOT WIN32)
  add_test(NAME WindowsBuildOfTheLibraryPassesItsTests
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/windows_cross.sh ${PROJECT_BINARY_DIR}/windows)
  set_tests_properties(WindowsBuildOfTheLibraryPassesItsTests PROPERTIES RUN_SERIAL ON TIMEOUT 900)
endif()
