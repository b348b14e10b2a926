#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Gives every file of the repository that has none yet its copyright and
# licence header (SPDX-FileCopyrightText, SPDX-License-Identifier), in the
# comment style of its kind, with reuse annotate (Debian package reuse).
# Files that already carry SPDX lines are left alone, and so are the files
# .reuse/dep5 covers: pictures, sounds, data files, fuzz seeds, and the
# Debian changelog and copyright. Run it after adding files, then check with
# `reuse lint` (the test SourcesCarryLicenceInformation runs that).
#
#   scripts/license_headers.sh
set -euo pipefail

# The whole script is read before it runs: reuse annotate gives this file its
# header too, and bash would otherwise go on reading it at a shifted place.
main() {

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

copyright="The Tumblevale developers"
# The tags are put together here so that reuse does not take this script's
# own text for a licence line.
licence_tag="SPDX-License-""Identifier"
copyright_tag="SPDX-File""CopyrightText"
licence="GPL-3.0-or-later"
year="2026"

# The path patterns of .reuse/dep5 (the Files: field and its continuation
# lines). A * there matches across folders, as it does in a bash pattern.
patterns=()
in_files=0
while IFS= read -r line; do
    case $line in
        Files:*) in_files=1; line="${line#Files:}" ;;
        " "*) [ "$in_files" = 1 ] || continue ;;
        *) in_files=0; continue ;;
    esac
    # Split at blanks without expanding the patterns against the files.
    read -r -a words <<<"$line"
    patterns+=("${words[@]}")
done <.reuse/dep5

covered() {
    local pattern
    for pattern in "${patterns[@]}"; do
        # shellcheck disable=SC2053  # the pattern is meant to match as a pattern
        [[ $1 == $pattern ]] && return 0
    done
    return 1
}

files=()
while IFS= read -r -d '' file; do
    case $file in
        LICENSE | LICENSES/* | .reuse/*) continue ;;
    esac
    covered "$file" && continue
    grep -q "$licence_tag:" "$file" && continue
    files+=("$file")
done < <(git ls-files -z)
((${#files[@]})) || { echo "every file carries its licence already"; exit 0; }

# reuse knows the comment style of most kinds by the file name; the others
# are named here: shell templates, troff, the Windows resource and manifest,
# and the AppStream template.
style_of() {
    case $1 in
        *.rc) echo c ;;
        *.manifest | *.xml.in) echo html ;;
        .clang-format | *.in | *.desktop | .ci/run) echo python ;;
        *.[1-9]) echo man ;;
        *) echo "" ;;
    esac
}

# The AppStream metainfo is CC0-1.0, as the AppStream rules ask of it.
licence_of() {
    case $1 in
        *.metainfo.xml.in) echo CC0-1.0 ;;
        *) echo "$licence" ;;
    esac
}

for file in "${files[@]}"; do
    style="$(style_of "$file")"
    file_licence="$(licence_of "$file")"
    if [ "$style" = man ]; then
        # troff comments; reuse 1.1 has no style for them.
        {
            printf '.\\" %s: %s %s\n.\\"\n.\\" %s: %s\n' \
                "$copyright_tag" "$year" "$copyright" "$licence_tag" "$file_licence"
            cat "$file"
        } >"$file.new" && mv "$file.new" "$file"
        echo "annotated $file (troff)"
    elif [ -n "$style" ]; then
        reuse annotate --copyright="$copyright" --license="$file_licence" --year="$year" \
            --style="$style" "$file"
    else
        reuse annotate --copyright="$copyright" --license="$file_licence" --year="$year" "$file"
    fi
done
}

main "$@"; exit
