#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine if needed, builds, and runs every test.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${TUMBLEVALE_BUILD_DIR:-$here/build}"

"$here/scripts/setup.sh"
cd "$build_dir"
ctest --output-on-failure --timeout 300 -j "$(nproc)"
