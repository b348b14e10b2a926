#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Sets up a fresh Debian 13 or Debian 12 machine if needed, builds the game
# alone into build/ and starts it. The game reads its data files from its
# working directory and writes "settings.ini" there, so it runs in run/, which
# holds links to the data files and keeps your settings across rebuilds (git
# ignores it).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${TUMBLEVALE_BUILD_DIR:-$here/build}"

"$here/scripts/setup.sh"

run_dir="$here/run"
mkdir -p "$run_dir"
for file in "$here"/data/*; do
    ln -sf "$file" "$run_dir/$(basename "$file")"
done
cd "$run_dir"
exec "$build_dir/app/tumblevale"
