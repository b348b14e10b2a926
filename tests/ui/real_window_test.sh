#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Starts the real game under a virtual X server in a directory that holds only
# the data files, waits for the start window, closes it with its close box,
# and checks that the game ended with exit code 0 without opening another
# window.
#   real_window_test.sh GAME WINDOW_PROBE DATA_DIR
set -euo pipefail

game="$1"
probe="$2"
data="$3"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if compgen -G "$data/*" >/dev/null; then
    cp -r "$data"/. "$work"/
fi
cd "$work"

output="$(QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" "$probe" -- "$game")" || status=$?
echo "$output"
status="${status:-0}"

grep -qx 'window_size=405x75' <<<"$output" || { echo "the start window is not 405 x 75"; exit 1; }
grep -qx 'later_windows=0' <<<"$output" || { echo "another window opened after the close"; exit 1; }
grep -qx 'exit_code=0' <<<"$output" || { echo "the game did not end with exit code 0"; exit 1; }
[ "$status" -eq 0 ] || { echo "the probe failed with $status"; exit 1; }
[ ! -e settings.ini ] || { echo "settings.ini was written although nothing changed"; exit 1; }
echo "start window shown and closed: exit code 0"
