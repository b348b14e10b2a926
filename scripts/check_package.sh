#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Builds the Debian package from a configured and built tree, checks its
# control fields and contents, unpacks it with dpkg -x into a scratch root
# (no container, nothing installed on this machine) and starts the unpacked
# launcher under a virtual X server: the start window must appear, closing it
# must end the game with exit code 0, and the player's folder must then hold
# links into the scratch root and no "settings.ini". A second start checks
# that the start window carries the program's icon.
#
#   check_package.sh BUILD_DIR WINDOW_PROBE
#
# Needs cpack, dpkg-dev and file (for the package's library dependencies),
# xvfb-run, xauth, and xprop and xwininfo (package x11-utils).
set -euo pipefail

build_dir="$(cd "$1" && pwd)"
probe="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "FAILED: $*"
    exit 1
}

echo "== building the package"
(cd "$scratch" && cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 && cat "$scratch/cpack.log") \
    || { cat "$scratch/cpack.log"; fail "cpack"; }
packages=("$scratch"/out/tumblevale_*.deb)
[ "${#packages[@]}" -eq 1 ] && [ -f "${packages[0]}" ] || fail "expected one tumblevale_*.deb, got: ${packages[*]}"
deb="${packages[0]}"
echo "$(basename "$deb"), $(stat -c %s "$deb") bytes"

echo "== control fields"
field() { dpkg-deb --field "$deb" "$1"; }
dpkg-deb --field "$deb" Package Version Architecture Section Maintainer Depends Recommends
[ "$(field Package)" = tumblevale ] || fail "package name"
[ "$(field Section)" = games ] || fail "section"
[ -n "$(field Maintainer)" ] || fail "no maintainer"
depends="$(field Depends)"
for needed in libqt6widgets6 libcanberra0 libjpeg62-turbo fonts-dejavu-core fonts-liberation qt6-translations-l10n xdg-utils; do
    grep -Eq "(^|, )$needed( |,|$)" <<<"$depends" || fail "Depends lacks $needed"
done
# The roll sound goes through libcanberra, not Qt Multimedia or GStreamer;
# its PulseAudio back end, which brings a sound server, is recommended.
! grep -Eq "gstreamer|multimedia" <<<"$depends" || fail "Depends names a player the sound does not use"
[ "$(field Recommends)" = "libcanberra-pulse" ] || fail "Recommends is not libcanberra's PulseAudio back end"
[ -n "$(field Description)" ] || fail "no description"

echo "== contents"
dpkg-deb --contents "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$scratch/contents"
for path in /usr/games/tumblevale /usr/libexec/tumblevale/tumblevale \
    /usr/share/games/tumblevale/en.lang /usr/share/games/tumblevale/de.lang /usr/share/games/tumblevale/bg.lang \
    /usr/share/games/tumblevale/dice.wav /usr/share/games/tumblevale/pvp_0.jpg /usr/share/games/tumblevale/pvc_0.jpg \
    /usr/share/games/tumblevale/rules.txt \
    /usr/share/man/man6/tumblevale.6.gz /usr/share/doc/tumblevale/copyright /usr/share/doc/tumblevale/changelog.gz \
    /usr/share/applications/org.tumblevale.Tumblevale.desktop \
    /usr/share/metainfo/org.tumblevale.Tumblevale.metainfo.xml \
    /usr/share/icons/hicolor/48x48/apps/org.tumblevale.Tumblevale.png \
    /usr/share/icons/hicolor/scalable/apps/org.tumblevale.Tumblevale.svg; do
    grep -qx "$path" "$scratch/contents" || fail "the package lacks $path"
done
! grep -E '^/usr/(include|lib/.*\.a$)' "$scratch/contents" || fail "the package holds build files"
# Only the command players run is on the PATH.
[ "$(grep -cE '^/usr/(bin|sbin|games)/.' "$scratch/contents")" -eq 1 ] || fail "more than the game command on the PATH"

root="$scratch/root"
dpkg -x "$deb" "$root"
[ -x "$root/usr/games/tumblevale" ] || fail "the launcher is not executable"

echo "== starting the unpacked game"
xdg="$scratch/xdg"
output="$(cd "$scratch" && env XDG_DATA_HOME="$xdg" QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1024x768x24" "$probe" -- "$root/usr/games/tumblevale")" || status=$?
echo "$output"
status="${status:-0}"
grep -qx 'window_size=405x75' <<<"$output" || fail "the start window did not appear at 405 x 75"
grep -qx 'later_windows=0' <<<"$output" || fail "another window opened after the close"
grep -qx 'exit_code=0' <<<"$output" || fail "the game did not end with exit code 0"
[ "$status" -eq 0 ] || fail "the probe failed with $status"

play="$xdg/tumblevale"
data="$(cd "$root/usr/share/games/tumblevale" && pwd -P)"
for name in en.lang de.lang bg.lang dice.wav pvp_0.jpg pvc_0.jpg rules.txt; do
    [ "$(readlink "$play/$name")" = "$data/$name" ] || fail "$name in the player's folder is no link to the unpacked file"
done
[ ! -e "$play/settings.ini" ] || fail "settings.ini was written although nothing changed"
echo "== the program's icon in the start window's caption"
# The window's _NET_WM_ICON property is what window managers draw in the
# caption and the task bar.
cat >"$scratch/icon.sh" <<'ICON'
"$1" &
game=$!
for _ in $(seq 1 100); do
    for window in $(xwininfo -root -children | awk '/"/ {print $1}'); do
        if xprop -id "$window" WM_CLASS _NET_WM_ICON 2>/dev/null | grep -q 'Icon (48 x 48)'; then
            kill "$game"
            exit 0
        fi
    done
    sleep 0.1
done
kill "$game"
exit 1
ICON
(cd "$scratch" && env XDG_DATA_HOME="$xdg" QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1024x768x24" bash "$scratch/icon.sh" "$root/usr/games/tumblevale") \
    || fail "no window showed the 48 x 48 program icon"
echo "package built, unpacked and started: exit code 0, icon in the caption"
