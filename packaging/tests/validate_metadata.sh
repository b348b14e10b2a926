#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Validates the desktop entry and the AppStream metainfo with the tools that
# software centres and desktops use, offline, and checks that the newest
# release the metainfo names is the version being built.
#   validate_metadata.sh DESKTOP_FILE METAINFO_FILE VERSION
set -euo pipefail

desktop="$1"
metainfo="$2"
version="$3"

desktop-file-validate "$desktop"
appstreamcli validate --no-net "$metainfo"

newest="$(grep -o -m1 '<release version="[^"]*"' "$metainfo" | cut -d'"' -f2)"
if [ "$newest" != "$version" ]; then
    echo "the metainfo's newest release is '$newest', the build is $version"
    exit 1
fi
echo "desktop entry and metainfo valid; newest release $newest"
