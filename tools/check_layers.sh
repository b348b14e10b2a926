#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Checks that every include of the game's own code points down the layers:
#
#   1 formats/   2 rules/   3 computer/   4 game/   5 online/   6 ui/   7 app/
#
# online/, the online game's messages and a client's view of a room, is shared
# by the desktop game above it and by server/; like the layers below it, it
# builds without Qt.
# web/, the browser's face, is a second top beside ui/ and app/: it may
# include game/ and below only, builds without Qt, and no other layer may
# include it. server/, the online game's server, is a third top beside them:
# online/ and below only, no Qt, included by nothing.
#
# A source may include headers of its own layer and of the layers below it.
# It fails on a header of a layer above its own, on a header of tests/,
# bench/, fuzz/ or tools/ (which may include anything themselves), on an
# include of the game's own that names no layer folder, and on a Qt header in
# the five layers below ui/. Every offence is printed as
#   file:line: includes "header" ...
# and the exit code is 1 when there was any.
#
#   bash tools/check_layers.sh [SOURCE_DIR]
set -euo pipefail

root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
cd "$root"

layers=(formats rules computer game online ui app web server)
declare -A rank
for i in "${!layers[@]}"; do
    rank[${layers[$i]}]=$((i + 1))
done
qtFreeBelow=${rank[ui]}
# The tops beside each other: the folders each must not reach into. A layer
# above another in the list is refused anyway.
declare -A besideTop=([web]="online ui app" [server]="ui app web")

offences=0
report() {
    echo "$1"
    offences=$((offences + 1))
}

for layer in "${layers[@]}"; do
    # A tree without this folder has nothing in it to check.
    [ -d "$layer" ] || continue
    own=${rank[$layer]}
    while IFS= read -r -d '' file; do
        lineNumber=0
        while IFS= read -r line || [ -n "$line" ]; do
            lineNumber=$((lineNumber + 1))
            if [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
                header=${BASH_REMATCH[1]}
                folder=${header%%/*}
                if [ "$folder" = "$header" ]; then
                    # moc's output for a source's own Q_OBJECT classes.
                    [[ $header == *.moc ]] && continue
                    report "$file:$lineNumber: includes \"$header\", which names no layer folder"
                elif [ -n "${rank[$folder]:-}" ]; then
                    if [[ " ${besideTop[$layer]:-} " == *" $folder "* ]]; then
                        report "$file:$lineNumber: includes \"$header\" from $folder/, beside $layer/ ($layer/ builds on game/ and below)"
                    elif ((rank[$folder] > own)); then
                        report "$file:$lineNumber: includes \"$header\" from $folder/ (layer ${rank[$folder]}), above $layer/ (layer $own)"
                    fi
                else
                    report "$file:$lineNumber: includes \"$header\" from $folder/, which no layer may include"
                fi
            elif { ((own < qtFreeBelow)) || [ -n "${besideTop[$layer]:-}" ]; } && [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<(Q[A-Za-z]*(/[^>]*)?)\> ]]; then
                report "$file:$lineNumber: includes Qt's <${BASH_REMATCH[1]}>, but $layer/ builds without Qt"
            fi
        done <"$file"
    done < <(find "$layer" -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
done

if ((offences > 0)); then
    echo "check_layers: $offences include(s) against the layers (bottom to top: ${layers[*]})"
    exit 1
fi
echo "check_layers: every include of ${layers[*]} points to its own layer or below"
