#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Builds the browser version and serves it on this machine, printing the
# address to open. Ctrl+C stops the server.
#
#   bash scripts/serve_web.sh [PORT]      (default 8080)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
port="${1:-8080}"
site="$here/build-web/site"

bash "$here/scripts/web_build.sh" "$site"
echo "Tumblevale is served at http://localhost:$port/"
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory "$site"
