# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# The Windows build of the game: a program without a console window, carrying
# its icon as icon resource 1 (shown in every window caption and the taskbar),
# its version, and an application manifest that selects version 6 of the
# common controls, per-monitor DPI awareness and UTF-8 as the active code page.
#
# From Linux, scripts/windows_cross.sh checks what can be checked without
# Windows: the Qt-free library and its tests built with MinGW-w64 and run
# under Wine, and the resource script. With TUMBLEVALE_WINDOWS_CROSS_TEST on,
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

option(TUMBLEVALE_WINDOWS_CROSS_TEST
  "Let CTest cross-compile the Qt-free library for Windows and run its tests under Wine" OFF)
if(TUMBLEVALE_WINDOWS_CROSS_TEST AND TUMBLEVALE_BUILD_TESTS AND NOT WIN32)
  add_test(NAME WindowsBuildOfTheLibraryPassesItsTests
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/windows_cross.sh ${PROJECT_BINARY_DIR}/windows)
  set_tests_properties(WindowsBuildOfTheLibraryPassesItsTests PROPERTIES RUN_SERIAL ON TIMEOUT 900)
endif()
