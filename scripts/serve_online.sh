#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Runs the online game on this machine: installs the packages that are
# missing, builds the browser's site and the game server, and starts the
# server on 127.0.0.1 with its rooms in run-online/rooms.sqlite beside the
# sources, printing the address to open and send to the other players (on
# this machine; docs/online-server.md says how to serve the internet).
# Ctrl+C stops the server; the rooms stay and carry on at the next start.
#
#   bash scripts/serve_online.sh [--port N] [SERVER OPTION...]
#
# --port 0 takes a free port. Further options go to tumblevale-server (see
# tumblevale-server --help). The server's build folder is build-server/, or
# TUMBLEVALE_SERVER_BUILD_DIR.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${TUMBLEVALE_SERVER_BUILD_DIR:-$here/build-server}"
data_dir="$here/run-online"
site="$data_dir/site"

port=8080
server_args=()
while (($#)); do
    case $1 in
        --port)
            [ $# -ge 2 ] || { echo "usage: bash scripts/serve_online.sh [--port N] [SERVER OPTION...]" >&2; exit 2; }
            port="$2"
            shift 2
            ;;
        --port=*)
            port="${1#--port=}"
            shift
            ;;
        *)
            server_args+=("$1")
            shift
            ;;
    esac
done

# The server's build (compiler, CMake, Ninja, Boost, SQLite, zlib, JSON) and
# the site's (Emscripten with Node.js).
bash "$here/scripts/install-packages.sh" cmake ninja-build g++ pkg-config \
    libboost-dev libsqlite3-dev zlib1g-dev nlohmann-json3-dev emscripten nodejs

mkdir -p "$data_dir"
bash "$here/scripts/web_build.sh" "$site"

bash "$here/scripts/configure.sh" "$here" "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTUMBLEVALE_BUILD_GAME=OFF -DTUMBLEVALE_BUILD_TESTS=OFF -DTUMBLEVALE_BUILD_BENCHMARKS=OFF \
    -DTUMBLEVALE_BUILD_SERVER=ON -DTUMBLEVALE_SANITIZE=OFF >/dev/null
cmake --build "$build_dir" --target tumblevale-server

exec "$build_dir/server/tumblevale-server" --address 127.0.0.1 --port "$port" \
    --database "$data_dir/rooms.sqlite" --site "$site" "${server_args[@]}"
