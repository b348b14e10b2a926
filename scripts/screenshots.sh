#!/usr/bin/env bash
# Renders the screenshots in docs/screenshots/ (start-window.png,
# game-vs-computer.png, options.png, german-main-window.png) from the real
# windows and data files, without a display. Run it after a change that shows
# in the windows, look at the pictures, and commit them.
#
# The pictures are the same on every run on the same system: the dice follow a
# fixed plan, the style is Fusion, the windows are drawn at twice their size
# (as on a high-density screen), and the desktop font is Liberation Sans, the
# font the game's dice already use under the name Arial.
#
# Needs the packages of scripts/setup.sh, fonts-liberation among them.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${TUMBLEVALE_BUILD_DIR:-$here/build}"
out_dir="$here/docs/screenshots"

if ! fc-list ":family=Liberation Sans" family | grep -q .; then
    echo "screenshots: the font Liberation Sans is missing (Debian package fonts-liberation)" >&2
    exit 1
fi

if [ ! -f "$build_dir/build.ninja" ]; then
    cmake -S "$here" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build_dir" --target tumblevale_screenshots
tool="$build_dir/tools/screenshots/tumblevale_screenshots"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The game reads its data files from its working directory and writes
# "settings.ini" there; the language switch in the German picture does.
mkdir "$work/run" "$work/out" "$work/runtime"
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

(
    cd "$work/run"
    unset QT_QPA_PLATFORMTHEME QT_FONT_DPI QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR
    export QT_QPA_PLATFORM=offscreen
    export QT_STYLE_OVERRIDE=Fusion
    export QT_SCALE_FACTOR=2
    export FONTCONFIG_FILE="$work/fonts.conf"
    export XDG_RUNTIME_DIR="$work/runtime"
    export LC_ALL=C.UTF-8
    "$tool" "$work/out"
)

# The old pictures are replaced only once every new one is there.
mkdir -p "$out_dir"
for name in start-window game-vs-computer options german-main-window; do
    if [ ! -s "$work/out/$name.png" ]; then
        echo "screenshots: $name.png was not drawn" >&2
        exit 1
    fi
done
mv -f "$work"/out/*.png "$out_dir/"
echo "Screenshots written to $out_dir"
