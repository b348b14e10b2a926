#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Builds the game for the browser into a static site: the page, the game's
# module in WebAssembly, and the data files the desktop game reads from its
# folder. Any web server can serve OUT_DIR as it is.
#
#   bash scripts/web_build.sh OUT_DIR
#
# Needs Debian's emscripten (scripts/setup.sh --tests installs it). The build
# folder is build-web/ beside this script's folder, or TUMBLEVALE_WEB_BUILD_DIR.
set -euo pipefail

if [ $# -ne 1 ]; then
    echo "usage: bash scripts/web_build.sh OUT_DIR" >&2
    exit 2
fi
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$1"
build_dir="${TUMBLEVALE_WEB_BUILD_DIR:-$here/build-web}"

if ! command -v emcmake >/dev/null; then
    echo "web_build: emscripten is missing (apt-get install emscripten)" >&2
    exit 1
fi
# Emscripten's optimizer finds Debian's acorn only through NODE_PATH. Its
# cache is Debian's own, frozen one: EM_CACHE stays unset.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"

if [ ! -f "$build_dir/build.ninja" ]; then
    emcmake cmake -S "$here" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel \
        -DTUMBLEVALE_BUILD_GAME=OFF -DTUMBLEVALE_BUILD_TESTS=OFF \
        -DTUMBLEVALE_BUILD_BENCHMARKS=OFF -DTUMBLEVALE_SANITIZE=OFF >/dev/null
fi
cmake --build "$build_dir" --target tumblevale_module -- -j2 >/dev/null

mkdir -p "$out"
cp "$build_dir/web/tumblevale.js" "$build_dir/web/tumblevale.wasm" "$out/"
for file in index.html style.css app.js online.js online.css manifest.webmanifest; do
    cp "$here/web/site/$file" "$out/"
done
for file in en.lang de.lang bg.lang dice.wav pvp_0.jpg pvc_0.jpg rules.txt; do
    cp "$here/data/$file" "$out/"
done
cp "$here/packaging/icons/tumblevale.svg" "$here/packaging/icons/tumblevale-256.png" "$out/"

# The service worker's cache is named after everything else it caches, so a
# visitor gets a changed build at the next visit.
version="$(cd "$out" && cat index.html style.css app.js online.js online.css manifest.webmanifest tumblevale.js tumblevale.wasm \
    en.lang de.lang bg.lang dice.wav pvp_0.jpg pvc_0.jpg rules.txt tumblevale.svg tumblevale-256.png \
    | sha256sum | cut -c1-16)"
sed "s/@SITE_VERSION@/$version/" "$here/web/site/sw.js" >"$out/sw.js"
echo "web_build: the site is in $out"
