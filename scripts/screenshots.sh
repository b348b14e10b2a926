#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Renders the screenshots in docs/screenshots/ from the real windows and data
# files. Run it after a change that shows in the windows, look at the pictures,
# and commit them.
#
#   start-window.png, game-vs-computer.png, options.png, german-main-window.png
#       drawn without a display: the style is Fusion, the windows are drawn at
#       twice their size (as on a high-density screen), and the desktop font
#       is Liberation Sans, the font the game's dice already use under the name
#       Arial.
#   desktop-window.png, german-start-window.png, bulgarian-start-window.png
#       a Bulgarian game of four, and the start window in German and in
#       Bulgarian with a button's tooltip, as a desktop shows them: a virtual X
#       display (Xvfb) with the Openbox window manager, which draws the frame
#       and the caption, and Debian's default font, DejaVu Sans.
#
# The pictures are the same on every run on the same system: the dice follow a
# fixed plan.
#
# With --review DIR it also draws, into DIR, one sheet per language with every
# window and box of the game (start window and its boxes, the main window of
# four players, the options, the New game, About and end-of-game boxes), to be
# looked over for cut or unreadable texts; they are not committed.
#
# Needs the packages of scripts/setup.sh: fonts-liberation, fonts-dejavu-core,
# xvfb, xauth, openbox and x11-utils among them.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${TUMBLEVALE_BUILD_DIR:-$here/build}"
out_dir="$here/docs/screenshots"

review_dir=""
if [ "${1:-}" = "--review" ]; then
    review_dir="$(mkdir -p "${2:?--review needs a folder}" && cd "$2" && pwd)"
fi

for font in "Liberation Sans:fonts-liberation" "DejaVu Sans:fonts-dejavu-core"; do
    if ! fc-list ":family=${font%%:*}" family | grep -q .; then
        echo "screenshots: the font ${font%%:*} is missing (Debian package ${font#*:})" >&2
        exit 1
    fi
done
for program in xvfb-run openbox xprop; do
    if ! command -v "$program" >/dev/null; then
        echo "screenshots: $program is missing (run scripts/setup.sh --packages-only)" >&2
        exit 1
    fi
done

if [ ! -f "$build_dir/build.ninja" ]; then
    cmake -S "$here" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build_dir" --target tumblevale_screenshots
tool="$build_dir/tools/screenshots/tumblevale_screenshots"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The game reads its data files from its working directory and writes
# "settings.ini" there; the language switch in the German picture does.
mkdir "$work/run" "$work/out" "$work/runtime" "$work/home"
chmod 700 "$work/runtime"
cp "$here"/data/* "$work/run/"

# Liberation Sans answers for the generic sans-serif family, which is the
# desktop font of the offscreen platform.
cat >"$work/fonts.conf" <<'EOF'
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <match target="pattern">
    <test name="family"><string>sans-serif</string></test>
    <edit name="family" mode="prepend_first" binding="strong"><string>Liberation Sans</string></edit>
  </match>
</fontconfig>
EOF

# The framed picture: Openbox on a virtual display, the game's window taken
# from the screen once the window manager has framed it.
cat >"$work/framed.sh" <<'EOF'
#!/usr/bin/env bash
set -euo pipefail
openbox >/dev/null 2>&1 &
wm=$!
for _ in $(seq 100); do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
        break
    fi
    sleep 0.1
done
status=0
"$@" || status=$?
kill "$wm" 2>/dev/null || true
wait "$wm" 2>/dev/null || true
exit "$status"
EOF

(
    cd "$work/run"
    unset QT_QPA_PLATFORMTHEME QT_FONT_DPI QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR
    export QT_STYLE_OVERRIDE=Fusion
    export XDG_RUNTIME_DIR="$work/runtime"
    export XDG_CONFIG_HOME="$work/home/config"
    export XDG_CACHE_HOME="$work/home/cache"
    export LC_ALL=C.UTF-8
    (
        export QT_QPA_PLATFORM=offscreen
        export QT_SCALE_FACTOR=2
        export FONTCONFIG_FILE="$work/fonts.conf"
        "$tool" "$work/out"
        if [ -n "$review_dir" ]; then
            "$tool" --review "$review_dir"
        fi
    )
    QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" \
        bash "$work/framed.sh" "$tool" --framed "$work/out"
)

# The old pictures are replaced only once every new one is there.
mkdir -p "$out_dir"
for name in start-window game-vs-computer options german-main-window desktop-window \
    german-start-window bulgarian-start-window; do
    if [ ! -s "$work/out/$name.png" ]; then
        echo "screenshots: $name.png was not drawn" >&2
        exit 1
    fi
done
mv -f "$work"/out/*.png "$out_dir/"
echo "Screenshots written to $out_dir"
