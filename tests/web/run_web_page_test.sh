#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Builds the browser version into WORK_DIR/site and plays it in headless
# Chromium (web_page_test.py). Debian's python3-selenium is for Debian's own
# Python, so /usr/bin/python3 runs it whatever python3 comes first in PATH.
#
#   bash tests/web/run_web_page_test.sh WORK_DIR [SCREENSHOT.png]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$1"
shift

for tool in emcmake chromium /usr/bin/chromedriver npm; do
    if ! command -v "$tool" >/dev/null; then
        echo "run_web_page_test: $tool is missing (scripts/setup.sh --tests installs it)" >&2
        exit 1
    fi
done

mkdir -p "$work"
WORK="$work" source "$here/tests/web/axe_core.sh"

rm -rf "$work/site"
TUMBLEVALE_WEB_BUILD_DIR="$work/module" bash "$here/scripts/web_build.sh" "$work/site"
# A profile of its own in the work folder: nothing stored by an earlier run
# or by the user's own Chromium takes part.
export HOME="$work/home"
mkdir -p "$HOME"
exec /usr/bin/python3 "$here/tests/web/web_page_test.py" "$work/site" "$@"
