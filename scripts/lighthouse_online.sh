#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Scores the site as the game server serves it with Lighthouse's mobile
# profile (npm lighthouse@12.2.3 under Node.js, Debian's Chromium headless):
# performance, accessibility and best practices of the start page and of a
# room's link (the form that takes a seat), RUNS times each, and prints every
# run's scores and timings and the median, for docs/performance.md.
#
#   bash scripts/lighthouse_online.sh [--url URL] [RUNS]      (default 3 runs)
#
# Without --url it builds the site and the server (as scripts/serve_online.sh
# does, in build-web/lighthouse-online/ and build-server/) and runs the server on
# 127.0.0.1 at a free port with a database in a temporary folder, for the
# length of the runs. With --url it scores that page of a server already
# running. Lighthouse is installed once into build-web/lighthouse-online/tools.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
url=""
runs=3
while (($#)); do
    case $1 in
        --url) url="$2"; shift 2 ;;
        --url=*) url="${1#--url=}"; shift ;;
        [0-9]*) runs="$1"; shift ;;
        *) echo "usage: bash scripts/lighthouse_online.sh [--url URL] [RUNS]" >&2; exit 2 ;;
    esac
done
work="$here/build-web/lighthouse-online"
tools="$work/tools"
mkdir -p "$work"

# Lighthouse 12.2.3 asks for Node.js 18.16 or later: Debian 12 has 18.20,
# Debian 13 20.19. A Node.js from elsewhere that brings its own npm is used
# as it is.
command -v node >/dev/null && command -v npm >/dev/null || bash "$here/scripts/install-packages.sh" nodejs npm
bash "$here/scripts/install-packages.sh" chromium
if [ ! -x "$tools/node_modules/.bin/lighthouse" ]; then
    npm install --prefix "$tools" --no-audit --no-fund --silent lighthouse@12.2.3
fi

server_pid=""
temp=""
cleanup() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    [ -z "$temp" ] || rm -rf "$temp"
}
trap cleanup EXIT

if [ -z "$url" ]; then
    bash "$here/scripts/install-packages.sh" cmake ninja-build g++ pkg-config \
        libboost-dev libsqlite3-dev zlib1g-dev nlohmann-json3-dev emscripten
    bash "$here/scripts/web_build.sh" "$work/site" >/dev/null
    build_dir="${TUMBLEVALE_SERVER_BUILD_DIR:-$here/build-server}"
    bash "$here/scripts/configure.sh" "$here" "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DTUMBLEVALE_BUILD_GAME=OFF -DTUMBLEVALE_BUILD_TESTS=OFF -DTUMBLEVALE_BUILD_BENCHMARKS=OFF \
        -DTUMBLEVALE_BUILD_SERVER=ON -DTUMBLEVALE_SANITIZE=OFF >/dev/null
    cmake --build "$build_dir" --target tumblevale-server >/dev/null
    temp="$(mktemp -d)"
    "$build_dir/server/tumblevale-server" --address 127.0.0.1 --port 0 \
        --database "$temp/rooms.sqlite" --site "$work/site" >"$temp/server.log" 2>&1 &
    server_pid=$!
    for _ in $(seq 100); do
        url="$(sed -n 's|^listening on \(http://[^ ]*\)$|\1|p' "$temp/server.log")"
        [ -z "$url" ] || break
        sleep 0.1
    done
    if [ -z "$url" ]; then
        echo "lighthouse_online: the server did not start:" >&2
        cat "$temp/server.log" >&2
        exit 1
    fi
fi
url="${url%/}/"

# A room's link shows the form that takes a seat; the room need not exist
# for that, since the page asks the server only once a name is sent.
declare -A pages=([start]="$url" [room]="${url}?room=1234567890123")
export CHROME_PATH="${CHROME_PATH:-/usr/bin/chromium}"
for page in start room; do
    echo "== ${pages[$page]} (mobile profile, $runs runs)"
    reports=()
    for run in $(seq "$runs"); do
        report="$work/$page-$run.json"
        "$tools/node_modules/.bin/lighthouse" "${pages[$page]}" --quiet \
            --chrome-flags="--headless=new --no-sandbox --disable-dev-shm-usage" \
            --only-categories=performance,accessibility,best-practices \
            --output=json --output-path="$report" || true
        reports+=("$report")
    done
    node - "${reports[@]}" <<'JS'
const fs = require('fs');
const metrics = ['first-contentful-paint', 'largest-contentful-paint', 'total-blocking-time',
                 'cumulative-layout-shift', 'speed-index'];
const rows = [];
for (const file of process.argv.slice(2)) {
  let report;
  try {
    report = JSON.parse(fs.readFileSync(file, 'utf8'));
  } catch (e) {
    console.log(`  ${file}: no report`);
    continue;
  }
  const score = (name) => Math.round((report.categories[name] || {}).score * 100);
  const row = {
    performance: score('performance'), accessibility: score('accessibility'),
    'best-practices': score('best-practices'),
  };
  for (const metric of metrics) {
    row[metric] = (report.audits[metric] || {}).numericValue;
  }
  rows.push(row);
  const failed = Object.entries(report.audits)
    .filter(([, a]) => a.score !== null && a.score < 1 && ['binary', 'numeric'].includes(a.scoreDisplayMode)
            && !metrics.includes(a.id) && a.id !== 'interactive' && a.id !== 'max-potential-fid')
    .map(([id]) => id);
  console.log(`  performance ${row.performance}, accessibility ${row.accessibility}, best practices `
              + `${row['best-practices']}; FCP ${Math.round(row['first-contentful-paint'])} ms, `
              + `LCP ${Math.round(row['largest-contentful-paint'])} ms, TBT ${Math.round(row['total-blocking-time'])} ms, `
              + `CLS ${row['cumulative-layout-shift'].toFixed(3)}, SI ${Math.round(row['speed-index'])} ms`
              + (failed.length ? `; below full marks: ${failed.join(', ')}` : ''));
}
if (rows.length > 0) {
  const median = (key) => {
    const values = rows.map((r) => r[key]).sort((a, b) => a - b);
    return values[Math.floor((values.length - 1) / 2)];
  };
  console.log(`  median: performance ${median('performance')}, accessibility ${median('accessibility')}, `
              + `best practices ${median('best-practices')}, TBT ${Math.round(median('total-blocking-time'))} ms, `
              + `LCP ${Math.round(median('largest-contentful-paint'))} ms`);
}
JS
done
