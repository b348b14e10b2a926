#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Configures a build folder with exactly the options given, unless it already
# is: a folder made from these sources with this generator and every given
# -D option at its given value is left as it is (a build there is then quick);
# one whose options differ is configured again with the given ones (settings
# made there by hand under other names stay); one made from other sources,
# with another generator or with another compiler is configured afresh.
#
#   scripts/configure.sh SOURCE_DIR BUILD_DIR [-G GENERATOR] [-DNAME[:TYPE]=VALUE...]
#
# The play, test and fuzz scripts use it, so none of them builds in a folder
# configured for something else.
set -euo pipefail

source_dir="$(cd "$1" && pwd -P)"
build_dir="$2"
shift 2
args=("$@")

cache="$build_dir/CMakeCache.txt"

# The value of NAME in the cache, whatever its type; nothing when absent.
cached() {
    sed -n "s/^$1:[A-Z]*=//p" "$cache" | head -n 1
}

fresh=0
stale=0
reasons=()
if [ ! -f "$cache" ] || { [ ! -f "$build_dir/build.ninja" ] && [ ! -f "$build_dir/Makefile" ]; }; then
    fresh=1
    reasons+=("not configured yet")
elif [ "$(cached CMAKE_HOME_DIRECTORY)" != "$source_dir" ]; then
    fresh=1
    reasons+=("configured from $(cached CMAKE_HOME_DIRECTORY)")
else
    i=0
    while [ "$i" -lt "${#args[@]}" ]; do
        arg="${args[$i]}"
        case $arg in
            -G)
                i=$((i + 1))
                if [ "$(cached CMAKE_GENERATOR)" != "${args[$i]}" ]; then
                    fresh=1
                    reasons+=("generator $(cached CMAKE_GENERATOR) instead of ${args[$i]}")
                fi
                ;;
            -D*=*)
                setting="${arg#-D}"
                name="${setting%%=*}"
                name="${name%%:*}"
                value="${setting#*=}"
                have="$(cached "$name")"
                case $name in
                    CMAKE_C_COMPILER | CMAKE_CXX_COMPILER)
                        # The cache holds the compiler's full path.
                        wanted="$(command -v "$value" || echo "$value")"
                        if [ "$(readlink -f "$have" 2>/dev/null || echo "$have")" != "$(readlink -f "$wanted" 2>/dev/null || echo "$wanted")" ]; then
                            fresh=1
                            reasons+=("$name $have instead of $value")
                        fi
                        ;;
                    *)
                        if [ "$have" != "$value" ]; then
                            stale=1
                            reasons+=("$name ${have:-unset} instead of $value")
                        fi
                        ;;
                esac
                ;;
        esac
        i=$((i + 1))
    done
fi

if [ "$fresh" = 0 ] && [ "$stale" = 0 ]; then
    exit 0
fi
echo "Configuring $build_dir (${reasons[*]})"
if [ "$fresh" = 1 ]; then
    cmake --fresh -S "$source_dir" -B "$build_dir" "${args[@]}"
else
    cmake -S "$source_dir" -B "$build_dir" "${args[@]}"
fi
