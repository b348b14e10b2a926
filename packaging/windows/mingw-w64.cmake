# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (the posix thread
# flavour, which GoogleTest needs). Programs are linked statically, so that
# they run without the MinGW runtime libraries beside them, and run under Wine
# when CMake or CTest needs to start one.
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=packaging/windows/mingw-w64.cmake

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TUMBLEVALE_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TUMBLEVALE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TUMBLEVALE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TUMBLEVALE_MINGW_TRIPLET}-windres)

# Libraries, headers and packages come from the cross environment and from
# the prefixes the caller names in CMAKE_PREFIX_PATH, never from the build
# machine; build tools still come from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TUMBLEVALE_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(TUMBLEVALE_WINE NAMES wine64 wine)
if(TUMBLEVALE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TUMBLEVALE_WINE})
endif()
