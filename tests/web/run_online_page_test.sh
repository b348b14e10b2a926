#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Builds the browser version into WORK_DIR/site and plays it through the real
# game server in headless Chromium browsers (online_page_test.py), with
# axe-core (axe_core.sh) to check the room's accessibility. The
# module's build folder may be shared with the page test's (MODULE_DIR), which
# then does not build it twice.
#
#   bash tests/web/run_online_page_test.sh WORK_DIR SERVER [MODULE_DIR [SCREENSHOT_DIR [TEST ...]]]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$1"
server="$2"
module="${3:-$work/module}"
shift 2
[ $# -gt 0 ] && shift

for tool in emcmake chromium /usr/bin/chromedriver npm "$server"; do
    if ! command -v "$tool" >/dev/null; then
        echo "run_online_page_test: $tool is missing (scripts/setup.sh --tests installs it)" >&2
        exit 1
    fi
done

mkdir -p "$work"
WORK="$work" source "$here/tests/web/axe_core.sh"
rm -rf "$work/site"
TUMBLEVALE_WEB_BUILD_DIR="$module" bash "$here/scripts/web_build.sh" "$work/site"
# Profiles of their own in the work folder: nothing stored by an earlier run
# or by the user's own Chromium takes part.
export HOME="$work/home"
mkdir -p "$HOME"
exec /usr/bin/python3 "$here/tests/web/online_page_test.py" "$work/site" "$server" "$@"
