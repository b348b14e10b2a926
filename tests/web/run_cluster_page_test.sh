#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Builds the browser version into WORK_DIR/site and plays a room of it in two
# headless Chromium browsers through HAProxy and three game servers over a
# private PostgreSQL, killing the room's server in the middle of the game
# (cluster_page_test.py). The module's build folder may be shared with the
# page test's (MODULE_DIR). Exits 77 (skipped), saying what is missing, where
# Chromium, HAProxy or PostgreSQL is not installed.
#
#   bash tests/web/run_cluster_page_test.sh WORK_DIR SERVER [MODULE_DIR]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$1"
server="$2"
module="${3:-$work/module}"

for tool in chromium /usr/bin/chromedriver haproxy; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIPPED: $tool is not installed (scripts/setup.sh --tests installs it)"
        exit 77
    fi
done
if ! ls /usr/lib/postgresql/*/bin/initdb >/dev/null 2>&1; then
    echo "SKIPPED: PostgreSQL is not installed: no /usr/lib/postgresql/*/bin/initdb (Debian package postgresql)"
    exit 77
fi
for tool in emcmake "$server"; do
    if ! command -v "$tool" >/dev/null; then
        echo "run_cluster_page_test: $tool is missing (scripts/setup.sh --tests installs it)" >&2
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
exec /usr/bin/python3 "$here/tests/web/cluster_page_test.py" "$work/site" "$server" \
    "$here/tests/server/private_postgres.sh" "$here/packaging/haproxy-tumblevale.cfg"
