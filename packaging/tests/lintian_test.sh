#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Makes the Debian package from a configured and built tree, as
# `cpack -G DEB` does, and runs Debian's package checker, lintian, on it.
# Any error or warning fails the test; the informational tags and those of
# pedantic and experimental checks are shown but do not count.
#
#   lintian_test.sh BUILD_DIR
#
# Needs cpack, dpkg-dev and file (for the package's library dependencies),
# and lintian.
set -euo pipefail

build_dir="$(cd "$1" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

if ! (cd "$scratch" && cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$scratch/out") >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log"
    echo "FAILED: cpack could not make the package"
    exit 1
fi
packages=("$scratch"/out/tumblevale_*.deb)
[ "${#packages[@]}" -eq 1 ] && [ -f "${packages[0]}" ] || { echo "FAILED: expected one tumblevale_*.deb"; exit 1; }

# lintian warns on standard error when run as root, which is how the
# containers run; that line is no finding.
status=0
lintian --display-info --pedantic --display-experimental --tag-display-limit 0 \
    "${packages[0]}" >"$scratch/lintian.log" 2>"$scratch/lintian.err" || status=$?
grep -v 'running with root privileges is not recommended' "$scratch/lintian.err" || true
cat "$scratch/lintian.log"
findings="$(grep -cE '^[EW]: ' "$scratch/lintian.log" || true)"
if [ "$findings" -ne 0 ] || [ "$status" -ne 0 ]; then
    echo "FAILED: lintian reports $findings errors and warnings (exit code $status)"
    exit 1
fi
echo "lintian: no error and no warning in $(basename "${packages[0]}")" \
     "($(grep -cE '^[IPX]: ' "$scratch/lintian.log" || true) informational, pedantic or experimental tags)"
