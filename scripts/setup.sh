#!/usr/bin/env bash
# Prepares a Debian 12 machine and builds the game: installs whatever packages
# are missing (through sudo when not run as root), configures with CMake and
# Ninja, and builds into build/. Quick when everything is already there.
# With --packages-only it stops after the packages (the test command builds its
# own, sanitized tree).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${TUMBLEVALE_BUILD_DIR:-$here/build}"

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-multimedia-dev qt6-translations-l10n libgl-dev libx11-dev
    libjpeg-dev libgtest-dev libbenchmark-dev
    fonts-liberation fonts-cantarell xvfb xauth openbox
    dpkg-dev file desktop-file-utils appstream x11-utils
    clang libclang-rt-14-dev valgrind
)

"$here/scripts/install-packages.sh" "${packages[@]}"

if [ "${1:-}" = "--packages-only" ]; then
    exit 0
fi

if [ ! -f "$build_dir/build.ninja" ]; then
    cmake -S "$here" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build_dir"
