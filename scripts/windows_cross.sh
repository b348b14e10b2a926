#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Checks on Debian what can be checked of the Windows build without Windows:
# the Qt-free library (rules, computer opponent, preference files, settings,
# language texts) and its tests are cross-compiled with MinGW-w64 and the tests
# run under Wine; the game's Windows settings (no console, icon, manifest,
# version) are applied to a small program that must find them in itself.
#
#   bash scripts/windows_cross.sh [BUILD_DIR]
#
# BUILD_DIR defaults to build-windows/ beside the sources. Installs whatever
# packages are missing (through sudo when not run as root). Exits non-zero
# when anything fails.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${1:-${TUMBLEVALE_WINDOWS_BUILD_DIR:-$here/build-windows}}"
mkdir -p "$build_dir"
build_dir="$(cd "$build_dir" && pwd)"
jobs="${TUMBLEVALE_JOBS:-2}"

packages=(cmake ninja-build python3 g++-mingw-w64-x86-64-posix googletest wine64 wine)
"$here/scripts/install-packages.sh" "${packages[@]}"

toolchain="$here/packaging/windows/mingw-w64.cmake"

# GoogleTest from Debian's source package, built once with the cross compiler.
gtest_prefix="$build_dir/googletest"
if [ ! -f "$gtest_prefix/lib/cmake/GTest/GTestConfig.cmake" ]; then
    cmake -S /usr/src/googletest -B "$build_dir/googletest-build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$gtest_prefix" -DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=OFF >/dev/null
    cmake --build "$build_dir/googletest-build" -j "$jobs"
    cmake --install "$build_dir/googletest-build" >/dev/null
fi

# The library and its tests. Test discovery waits for CTest, so that building
# never needs Wine; the tests are run below, one executable at a time.
cmake -S "$here" -B "$build_dir/core" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTUMBLEVALE_BUILD_GAME=OFF -DTUMBLEVALE_BUILD_BENCHMARKS=OFF \
    -DGTest_DIR="$gtest_prefix/lib/cmake/GTest" \
    -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST >/dev/null
cmake --build "$build_dir/core" -j "$jobs"

# The game's Windows settings (cmake/Windows.cmake) applied to a small
# program in place of the game: it must come out as a program without a
# console that finds icon 1, the manifest and the version information in
# itself, as the game's windows and Windows itself will look for them.
probe_dir="$build_dir/resources"
mkdir -p "$probe_dir/source"
cat >"$probe_dir/source/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(TumblevaleResources LANGUAGES C)
add_executable(tumblevale probe.c)
include("$here/cmake/Windows.cmake")
CMAKE
cat >"$probe_dir/source/probe.c" <<'C'
#include <windows.h>
#include <stdio.h>

int main(void)
{
    HMODULE self = GetModuleHandleW(NULL);
    HICON icon = LoadIconW(self, MAKEINTRESOURCEW(1));
    HRSRC manifest = FindResourceW(self, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    HRSRC version = FindResourceW(self, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16));
    const IMAGE_NT_HEADERS* headers =
        (const IMAGE_NT_HEADERS*)((const BYTE*)self + ((const IMAGE_DOS_HEADER*)self)->e_lfanew);
    const int windowed = headers->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_GUI;
    printf("icon=%s manifest=%s version=%s console=%s\n", icon ? "yes" : "no", manifest ? "yes" : "no",
           version ? "yes" : "no", windowed ? "no" : "yes");
    return icon && manifest && version && windowed ? 0 : 1;
}
C
# Windows refuses to start a program whose manifest is not well-formed XML.
python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])' \
    "$here/packaging/windows/tumblevale.manifest"
cmake -S "$probe_dir/source" -B "$probe_dir/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$probe_dir/build"

# Wine keeps its own prefix in the build directory, without the Mono and
# Gecko installers it would otherwise offer, and without a display.
export WINEPREFIX="$build_dir/wine"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
wine="$(command -v wine64 || command -v wine)"
if [ ! -d "$WINEPREFIX" ]; then
    "$wine" wineboot --init >/dev/null 2>&1 || true
fi

failed=()
echo "== resources"
"$wine" "$probe_dir/build/tumblevale.exe" 2>/dev/null | tr -d '\r' || failed+=(resources)

# The tests read their data files through the build machine's absolute path,
# which Wine maps to drive Z:, the drive it starts programs on.
for test in "$build_dir"/core/tests/*Tests.exe; do
    name="$(basename "$test" .exe)"
    echo "== $name"
    if ! (cd "$build_dir/core/tests" && "$wine" "$test" --gtest_brief=1 2>&1 | tr -d '\r'); then
        failed+=("$name")
    fi
done

wineserver -k 2>/dev/null || true

if ((${#failed[@]})); then
    echo "Windows build: failed: ${failed[*]}"
    exit 1
fi
echo "Windows build: the library's tests and the resources pass under Wine"
