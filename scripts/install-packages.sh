#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Installs those of the Debian packages named as arguments that are missing,
# through sudo when not run as root. Does nothing, quickly, when all are there.
# A user who is neither root nor allowed to use sudo is told in one sentence
# which packages to install, and the script fails.
set -euo pipefail

missing=()
for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
((${#missing[@]})) || exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    # sudo -v asks for the password where one is needed and fails for a user
    # who may not use sudo at all (or when there is nobody to type it).
    if ! command -v sudo >/dev/null || ! sudo -v 2>/dev/null; then
        echo "These Debian packages are missing and only root can install them: ask your administrator to run 'apt-get install ${missing[*]}', then run this script again." >&2
        exit 1
    fi
    sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
