#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Prepares a Debian 13 (trixie) or Debian 12 (bookworm) machine and builds
# the game into build/: installs whatever packages are missing (through sudo
# when not run as root; a user who can do neither is told which to install),
# configures build/ for the game alone (no tests, benchmarks or fuzz
# targets) and builds it. Quick when everything is already there; a build/
# configured with other options is configured again.
#
#   scripts/setup.sh                  the game's packages; builds the game
#   scripts/setup.sh --tests          also the test command's packages; builds
#                                     everything build/ holds (the game, its
#                                     manual page and changelog for the package)
#   scripts/setup.sh --packages-only [--tests]
#                                     the packages only
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${TUMBLEVALE_BUILD_DIR:-$here/build}"

tests=0
packages_only=0
for arg in "$@"; do
    case $arg in
        --tests) tests=1 ;;
        --packages-only) packages_only=1 ;;
        *) echo "usage: scripts/setup.sh [--tests] [--packages-only]" >&2; exit 2 ;;
    esac
done

# Every package name here exists in both Debian 13 and Debian 12; where a
# package carries a version in its name (Clang's run-time libraries), the
# unversioned name that depends on the release's own version is used.
#
# What building and playing the game needs. DejaVu Sans is the desktop font
# the game's windows are fitted and tested for (without it a minimal Debian
# falls back to whatever font it has); Liberation Sans stands in for the
# dice's Arial. xdg-utils opens the rules from the Help menu; libcanberra
# plays the roll sound, through the sound server with its PulseAudio back end.
# Qt WebSockets carries the desktop game's online rooms.
# The online game server, which the test command builds as well as
# scripts/serve_online.sh, needs Boost (Beast and Asio), SQLite, PostgreSQL's
# client library (libpq), nlohmann's JSON library and zlib.
packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-translations-l10n libgl-dev libjpeg-dev qt6-websockets-dev
    libcanberra-dev libcanberra-pulse
    fonts-dejavu-core fonts-liberation xdg-utils
    libboost-dev libsqlite3-dev libpq-dev nlohmann-json3-dev zlib1g-dev
)
# What the test command needs on top: the test frameworks, the virtual X
# server and the X tools the window tests use, the desktop fonts the text-fit
# tests name besides DejaVu Sans and Liberation Sans (Nimbus Sans, Cantarell)
# and Openbox for the framed screenshots, the package tools and checkers,
# Clang for the fuzz targets, valgrind, reuse for the licence check, for the
# sound tests a PulseAudio server, sox to read the sound's length,
# stress-ng for the load they play under, the X test extension through
# which a small client clicks the real window and a D-Bus session for the
# game it starts, and for the browser version
# Emscripten (with Node.js, which runs its tools) and Chromium driven through
# Selenium, with npm, through which the browser test installs its
# accessibility checker (axe-core) from the npm registry. The server's store
# tests start a PostgreSQL server of their own, and the tests of several
# servers put HAProxy in front of them.
if [ "$tests" = 1 ]; then
    packages+=(
        libgtest-dev libbenchmark-dev libx11-dev libxtst-dev dbus-daemon
        xvfb xauth x11-utils fonts-urw-base35 fonts-cantarell openbox
        dpkg-dev file desktop-file-utils appstream lintian
        clang libclang-rt-dev valgrind
        reuse git pulseaudio pulseaudio-utils sox stress-ng
        emscripten nodejs chromium chromium-driver python3-selenium
        postgresql haproxy
    )
    # A Node.js from outside Debian (NodeSource's, say) brings its own npm and
    # conflicts with Debian's npm package; its npm serves as well.
    if ! command -v npm >/dev/null; then
        packages+=(npm)
    fi
fi

"$here/scripts/install-packages.sh" "${packages[@]}"
[ "$packages_only" = 0 ] || exit 0

bash "$here/scripts/configure.sh" "$here" "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTUMBLEVALE_BUILD_GAME=ON -DTUMBLEVALE_BUILD_TESTS=OFF -DTUMBLEVALE_BUILD_BENCHMARKS=OFF \
    -DTUMBLEVALE_SANITIZE=OFF
if [ "$tests" = 1 ]; then
    cmake --build "$build_dir"
else
    cmake --build "$build_dir" --target tumblevale
fi
