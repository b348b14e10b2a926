#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Measures the browser version against its budgets and prints the figures
# that docs/performance.md records:
#
# 1. transfer: every byte a first visit fetches (the page, the module, the
#    data files, the icons, and what the offline cache fetches on top),
#    before compression; budget 400 KB;
# 2. start: from navigation to a clickable start page in headless Chromium
#    from a local server, with the browser's cache off, median of RUNS runs;
#    budget 300 ms;
# 3. speed: the same whole-game simulation (bench/game_speed.cpp, same games,
#    same optimisation) built natively and to WebAssembly, run one after the
#    other under Node.js; budget: WebAssembly at 0.5 times native or better.
#
#   bash scripts/web_budgets.sh [RUNS]      (default 9)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs="${1:-9}"
work="$here/build-web/budgets"
site="$work/site"
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"

mkdir -p "$work"
rm -rf "$site"
bash "$here/scripts/web_build.sh" "$site" >/dev/null

echo "== transfer of a first visit (bytes, before compression)"
# The online room's files (online.js, online.css) are fetched only by a page
# that the game server served, so a first visit to a static host lacks them.
(cd "$site" && ls -l | grep -v ' online\.' | awk 'NR > 1 { printf "  %-22s %7d\n", $9, $5; total += $5 } END { printf "  %-22s %7d  (budget 400000)\n", "total", total }')
(cd "$site" && ls -l online.* | awk '{ printf "  %-22s %7d  (only from the game server)\n", $9, $5 }')

echo "== navigation to a clickable start page (headless Chromium, cache off, $runs runs)"
/usr/bin/python3 - "$site" "$runs" <<'PY'
import functools, http.server, statistics, sys, threading
from selenium import webdriver
from selenium.webdriver.chrome.service import Service

site, runs = sys.argv[1], int(sys.argv[2])
class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=site))
threading.Thread(target=server.serve_forever, daemon=True).start()
options = webdriver.ChromeOptions()
for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"):
    options.add_argument(argument)
browser = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
browser.execute_cdp_cmd("Network.enable", {})
browser.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": True})
url = "http://127.0.0.1:%d/" % server.server_address[1]
times = []
for run in range(runs + 1):
    # No offline copy either: every run loads as a first visit does.
    browser.get("about:blank")
    browser.get(url)
    ready = browser.execute_async_script("""
        const done = arguments[arguments.length - 1];
        const check = () => {
          const mark = performance.getEntriesByName('tumblevale-ready')[0];
          if (mark) {
            navigator.serviceWorker.getRegistrations()
              .then((all) => Promise.all(all.map((r) => r.unregister())))
              .then(() => done(mark.startTime));
          } else {
            setTimeout(check, 5);
          }
        };
        check();""")
    if run > 0:  # the first run starts the browser's own processes
        times.append(ready)
browser.quit()
server.shutdown()
print("  runs (ms): " + " ".join("%.0f" % t for t in times))
print("  median: %.0f ms  (budget 300 ms)" % statistics.median(times))
PY

echo "== the same games natively and in WebAssembly (one thread, -O2)"
sources=("$here"/formats/*.cpp "$here"/rules/*.cpp "$here"/computer/*.cpp "$here"/game/*.cpp "$here/bench/game_speed.cpp")
g++ -std=c++20 -O2 -DNDEBUG -I"$here" -I"$here/bench" "${sources[@]}" -o "$work/game-speed-native"
em++ -std=c++20 -O2 -DNDEBUG -I"$here" -I"$here/bench" "${sources[@]}" -sENVIRONMENT=node \
    -sALLOW_MEMORY_GROWTH=1 -o "$work/game-speed.js"
# Long enough that the WebAssembly engine has compiled the hot code with its
# optimising tier: a run of a tenth of a second measures mostly the baseline.
games=200000
native="$("$work/game-speed-native" "$games" 1)"
wasm="$(node --no-experimental-fetch "$work/game-speed.js" "$games" 1)"
echo "  native:      $native"
echo "  WebAssembly: $wasm"
python3 - "$native" "$wasm" <<'PY'
import json, sys
native, wasm = json.loads(sys.argv[1]), json.loads(sys.argv[2])
same = all(native[k] == wasm[k] for k in ("games", "humanWins", "computerWins", "ties"))
print("  same games both ways: %s" % ("yes" if same else "NO"))
print("  WebAssembly speed: %.2f x native  (budget 0.5 x or better)" % (wasm["gamesPerSecond"] / native["gamesPerSecond"]))
sys.exit(0 if same else 1)
PY
