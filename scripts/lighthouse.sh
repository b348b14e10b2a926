#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Measures a first visit of the browser version with Lighthouse 12.2.3 in
# Debian's Chromium: the site built from this tree, served from a local
# server, each run in a fresh profile. Prints each run's scores and the
# median; docs/performance.md records them. Targets on the mobile profile:
# performance 90 or more, total blocking time under 200 ms.
#
#   bash scripts/lighthouse.sh [RUNS] [mobile|desktop]   (default 3 mobile)
#
# Lighthouse comes from the npm registry at that one version into
# build-web/lighthouse/, fetched once; it needs Node.js 18.16 or newer
# (Debian 12 has 18.20, Debian 13 has 20.19). Not part of the test command.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs="${1:-3}"
profile="${2:-mobile}"
version=12.2.3
work="$here/build-web/lighthouse"
tool="$work/lighthouse-$version"

for command in npm node chromium; do
    if ! command -v "$command" >/dev/null; then
        echo "lighthouse: $command is missing (scripts/setup.sh --tests installs it)" >&2
        exit 1
    fi
done
if [ ! -f "$tool/node_modules/lighthouse/package.json" ]; then
    rm -rf "$tool"
    npm_config_cache="$work/npm-cache" npm install --prefix "$tool" --no-save --no-audit --no-fund \
        --loglevel=error -E "lighthouse@$version" >/dev/null
fi

rm -rf "$work/site"
bash "$here/scripts/web_build.sh" "$work/site" >/dev/null

# A server of its own on a free port; it ends with this script.
/usr/bin/python3 -c '
import functools, http.server, sys
class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=sys.argv[1]))
print(server.server_address[1], flush=True)
server.serve_forever()' "$work/site" >"$work/port" &
server=$!
trap 'kill $server 2>/dev/null' EXIT
for _ in $(seq 50); do
    [ -s "$work/port" ] && break
    sleep 0.1
done
url="http://127.0.0.1:$(cat "$work/port")/"

preset=()
if [ "$profile" = desktop ]; then
    preset=(--preset=desktop)
fi
echo "== Lighthouse $version, $profile profile, $(chromium --version 2>/dev/null | head -1), Node.js $(node --version)"
for run in $(seq "$runs"); do
    CHROME_PATH="$(command -v chromium)" node "$tool/node_modules/lighthouse/cli/index.js" "$url" "${preset[@]}" \
        --chrome-flags="--headless=new --no-sandbox --disable-gpu --disable-dev-shm-usage" \
        --only-categories=performance,accessibility,best-practices \
        --output=json --output-path="$work/report-$profile-$run.json" --quiet
done
/usr/bin/python3 - "$work" "$profile" "$runs" <<'PY'
import json, statistics, sys
work, profile, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
rows = []
for run in range(1, runs + 1):
    report = json.load(open("%s/report-%s-%d.json" % (work, profile, run)))
    audits, categories = report["audits"], report["categories"]
    rows.append({
        "performance": round(categories["performance"]["score"] * 100),
        "accessibility": round(categories["accessibility"]["score"] * 100),
        "best practices": round(categories["best-practices"]["score"] * 100),
        "blocking (ms)": round(audits["total-blocking-time"]["numericValue"]),
        "interactive (ms)": round(audits["interactive"]["numericValue"]),
        "first paint (ms)": round(audits["first-contentful-paint"]["numericValue"]),
        "largest paint (ms)": round(audits["largest-contentful-paint"]["numericValue"]),
    })
for key in rows[0]:
    values = [row[key] for row in rows]
    print("  %-20s %s   median %s" % (key, " ".join(str(v) for v in values), statistics.median(values)))
PY
