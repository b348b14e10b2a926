#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Builds the browser version into WORK_DIR/site and lets a headless Chromium
# page and the desktop game's window play one room of the real game server
# (desktop_and_page_test.py). The module's build folder may be shared with the
# page tests' (MODULE_DIR), which then do not build it twice. With a
# screenshot folder, the window and the page are also drawn side by side.
#
#   bash tests/online/run_desktop_and_page_test.sh WORK_DIR SERVER ROBOT [MODULE_DIR [SCREENSHOT_DIR]]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$1"
server="$2"
robot="$3"
module="${4:-$work/module}"
screenshots="${5:-}"
[ -z "$screenshots" ] || screenshots="$(mkdir -p "$screenshots" && cd "$screenshots" && pwd)"

for tool in emcmake chromium /usr/bin/chromedriver "$server" "$robot"; do
    if ! command -v "$tool" >/dev/null; then
        echo "run_desktop_and_page_test: $tool is missing (scripts/setup.sh --tests installs it)" >&2
        exit 1
    fi
done

mkdir -p "$work"
rm -rf "$work/site"
TUMBLEVALE_WEB_BUILD_DIR="$module" bash "$here/scripts/web_build.sh" "$work/site"
# A profile of its own in the work folder: nothing stored by an earlier run
# or by the user's own Chromium takes part.
export HOME="$work/home"
mkdir -p "$HOME"
exec /usr/bin/python3 "$here/tests/online/desktop_and_page_test.py" "$work/site" "$server" "$robot" "$screenshots"
