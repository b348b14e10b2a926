#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# The Windows game, installed and played under Wine on a virtual X display:
#
#   bash scripts/windows_smoke_test.sh [--screenshots] [BUILD_DIR]
#
# 1. builds the game, the installer and the zip (scripts/windows_build.sh,
#    which cross-builds Qt once; BUILD_DIR as there, default build-win64/) and
#    the robot of the hostile-files suite (tests/hostile/HostileGameDriver)
#    for Windows;
# 2. makes a fresh Wine prefix in BUILD_DIR/smoke/wine, in which Arial, Times
#    New Roman and Courier New are Liberation Sans, Serif and Mono, the fonts
#    with the same metrics;
# 3. runs the installer silently (/S) and checks the program folder (with
#    only the Qt libraries the program imports, and only the platform and
#    style plugins and, with Qt Network, the TLS back end), the Start-menu
#    entry (its target and the folder it starts in) and the working folder
#    with its copies of the data files;
# 4. starts the game through the Start-menu entry, waits for the 405 x 75
#    start window, takes a screenshot, closes the window (WM_CLOSE, as the
#    close button does) and expects exit code 0;
# 5. writes a "settings.ini" that chooses German and a pause of 1 s after
#    the computer's turns, and lets the robot, beside the installed program
#    and in the working folder, open the options dialog and press Apply, then
#    play a whole game against the computer through the widgets; it must
#    end with exit code 0 after "robot: finished", Qt's standard buttons must
#    speak German (Qt's translations were found beside the program), and
#    "settings.ini" must then start with the UTF-8 byte-order mark, end every
#    line with CR LF and still hold both values; a screenshot of the main
#    window is taken during a pause;
# 6. starts the game server (built for this machine) on 127.0.0.1 and a TLS
#    relay in front of it with a certificate made for the run, lets one
#    online robot beside the installed program make a room of two on it
#    through the relay (wss://, trusting that certificate) and a second one
#    join it by its link through plain ws://, and both play the room's game
#    to its end
#    through the main window's widgets, in German and Bulgarian; each must
#    announce the same result in its own language and show the same sheet,
#    and the installed game must have found its TLS back end for wss://;
# 7. runs the uninstaller silently and checks that the program folder and the
#    Start-menu entry are gone and only "settings.ini" is left in the working
#    folder.
#
# The screenshots go to BUILD_DIR/smoke/; with --screenshots they are also
# copied to docs/screenshots/ (windows-start-window.png, windows-game.png).
# --no-multimedia, which older command lines pass, is accepted and changes
# nothing: no Windows build uses Qt Multimedia.
# Installs the packages it lacks. Not part of scripts/test.sh: the first run
# builds Qt for Windows, which takes far longer than the test command may.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
copy_screenshots=0
while [ $# -gt 0 ]; do
    case "$1" in
        --screenshots) copy_screenshots=1; shift ;;
        --no-multimedia) shift ;;
        *) break ;;
    esac
done
build_dir="${1:-$here/build-win64}"
mkdir -p "$build_dir"
build_dir="$(cd "$build_dir" && pwd)"

# The whole test runs on its own virtual display.
if [ -z "${TUMBLEVALE_SMOKE_DISPLAY:-}" ]; then
    "$here/scripts/install-packages.sh" wine64 wine xvfb xauth x11-utils x11-apps netpbm \
        fonts-liberation python3
    bash "$here/scripts/windows_build.sh" "$build_dir"
    args=()
    if ((copy_screenshots)); then
        args+=(--screenshots)
    fi
    exec env TUMBLEVALE_SMOKE_DISPLAY=1 xvfb-run -a -s "-screen 0 1024x768x24" \
        bash "${BASH_SOURCE[0]}" "${args[@]}" "$build_dir"
fi

cache="${TUMBLEVALE_WIN64_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tumblevale-win64}"
jobs="${TUMBLEVALE_JOBS:-2}"
version="$(sed -n 's/^project(Tumblevale VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")"
installer="$build_dir/package/Tumblevale-$version-win64.exe"
smoke="$build_dir/smoke"
start=$SECONDS

# The processes the test started beside the games (the server, the relay),
# ended when it fails.
helpers=()
fail() {
    echo "FAILED: $*" >&2
    for pid in "${helpers[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    wineserver -k 2>/dev/null || true
    exit 1
}
passed() {
    echo "ok: $*"
}

# --- The robot, built for Windows --------------------------------------------
# The Windows build of the game defines it beside the game (cmake/Windows.cmake).
cmake --build "$build_dir/game" -j "$jobs" --target HostileGameDriver >/dev/null
robot_exe="$(find "$build_dir/game" -name HostileGameDriver.exe | head -n 1)"
[ -f "$robot_exe" ] || fail "the robot was not built"
passed "robot built ($((SECONDS - start)) s)"

# --- A fresh Wine prefix -----------------------------------------------------

rm -rf "$smoke"
mkdir -p "$smoke"
export WINEPREFIX="$smoke/wine"
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko installers, and no desktop entries in the home folder.
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"
wine="$(command -v wine64 || command -v wine)"
"$wine" wineboot --init >/dev/null 2>&1
wineserver -w
for font in "Arial:Liberation Sans" "Times New Roman:Liberation Serif" "Courier New:Liberation Mono"; do
    "$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "${font%%:*}" /t REG_SZ \
        /d "${font#*:}" /f >/dev/null 2>&1
done
wineserver -w
passed "fresh Wine prefix ($((SECONDS - start)) s)"

user="$(whoami)"
user_dir="$WINEPREFIX/drive_c/users/$user"
program_dir="$user_dir/AppData/Local/Programs/Tumblevale"
work_dir="$user_dir/AppData/Local/Tumblevale"
shortcut="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Tumblevale/Tumblevale.lnk"

# Prints the target and the folder to start in of a Windows shortcut (.lnk),
# one a line.
shortcut_fields() {
    python3 - "$1" <<'PYTHON'
import struct, sys

data = open(sys.argv[1], "rb").read()
flags = struct.unpack_from("<I", data, 20)[0]
pos = 76
if flags & 0x1:  # a target ID list
    pos += 2 + struct.unpack_from("<H", data, pos)[0]
target = ""
if flags & 0x2:  # link information with the local path
    size, header, info_flags, _, base = struct.unpack_from("<5I", data, pos)
    suffix = struct.unpack_from("<I", data, pos + 24)[0]
    def ansi(offset):
        end = data.index(b"\0", pos + offset)
        return data[pos + offset:end].decode("mbcs" if sys.platform == "win32" else "latin-1")
    if info_flags & 0x1:
        target = ansi(base) + ansi(suffix)
    pos += size
strings = []
unicode = bool(flags & 0x80)
for bit in (0x4, 0x8, 0x10, 0x20, 0x40):  # name, relative path, folder, arguments, icon
    if flags & bit:
        count = struct.unpack_from("<H", data, pos)[0]
        pos += 2
        width = 2 if unicode else 1
        text = data[pos:pos + count * width].decode("utf-16-le" if unicode else "latin-1")
        pos += count * width
        strings.append((bit, text.rstrip("\0")))
    else:
        strings.append((bit, ""))
print(target)
print(dict(strings)[0x10])
PYTHON
}

# --- Install -----------------------------------------------------------------

"$wine" "$installer" /S || fail "the installer ended with $?"
wineserver -w
[ -f "$program_dir/tumblevale.exe" ] || fail "no tumblevale.exe in $program_dir"
[ -f "$program_dir/Uninstall.exe" ] || fail "no uninstaller"
for file in Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll plugins/platforms/qwindows.dll \
        translations/qtbase_de.qm qt.conf libstdc++-6.dll; do
    [ -f "$program_dir/$file" ] || fail "the program folder lacks $file"
done
# The roll sound is Windows' own PlaySoundW: the folder holds no Qt library
# the program does not import (no Qt Multimedia) and no plugins but the
# platform, the styles and, with Qt Network, its Schannel TLS back end.
imported_qt="$(x86_64-w64-mingw32-objdump -p "$program_dir/tumblevale.exe" \
    | awk '/DLL Name: Qt6/ {print $3}' | sort | tr '\n' ' ')"
shipped_qt="$(find "$program_dir" -maxdepth 1 -name 'Qt6*.dll' -printf '%f\n' | sort | tr '\n' ' ')"
[ "$shipped_qt" = "$imported_qt" ] \
    || fail "the program folder holds the Qt libraries $shipped_qt; the program imports $imported_qt"
plugin_folders="$(find "$program_dir/plugins" -mindepth 1 -maxdepth 1 -printf '%f\n' | sort | tr '\n' ' ')"
expected_plugins="platforms styles "
if [[ " $imported_qt " == *" Qt6Network.dll "* ]]; then
    expected_plugins="platforms styles tls "
    [ -f "$program_dir/plugins/tls/qschannelbackend.dll" ] || fail "the program folder lacks the TLS back end"
fi
[ "$plugin_folders" = "$expected_plugins" ] || fail "the program folder holds the plugins $plugin_folders"
for file in en.lang de.lang bg.lang dice.wav pvp_0.jpg pvc_0.jpg rules.txt; do
    cmp -s "$program_dir/$file" "$work_dir/$file" || fail "the working folder lacks a copy of $file"
done
[ -f "$shortcut" ] || fail "no Start-menu entry"
{ read -r link_target; read -r link_folder; } < <(shortcut_fields "$shortcut")
expected_folder="C:\\users\\$user\\AppData\\Local\\Tumblevale"
[ "${link_target,,}" = "c:\\users\\${user,,}\\appdata\\local\\programs\\tumblevale\\tumblevale.exe" ] \
    || fail "the Start-menu entry points to $link_target"
[ "${link_folder,,}" = "${expected_folder,,}" ] || fail "the Start-menu entry starts in $link_folder"
passed "installed: program folder, Start-menu entry into $link_folder, data copies ($((SECONDS - start)) s)"

# --- The start window --------------------------------------------------------

# Prints the X window id of a visible window of the given size, if any.
window_of_size() {
    xwininfo -root -tree 2>/dev/null | awk -v size="$1" '!found && $0 ~ " " size "\\+" {print $1; found = 1}'
}
# Waits for such a window and prints its id; gives up early when start.exe
# shows its error box, having failed to start the program.
wait_for_window() {
    local size="$1" seconds="$2" id
    for ((i = 0; i < seconds * 4; i++)); do
        id="$(window_of_size "$size")"
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        xwininfo -root -tree 2>/dev/null | grep -q '"Error": ("start.exe"' && return 1
        sleep 0.25
    done
    return 1
}
screenshot() {
    xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$1"
}
# Cuts the part of a screenshot that a window covers.
crop_to_window() {
    local id="$1" file="$2" x y w h
    x="$(xwininfo -id "$id" | awk '/Absolute upper-left X/ {print $4}')"
    y="$(xwininfo -id "$id" | awk '/Absolute upper-left Y/ {print $4}')"
    w="$(xwininfo -id "$id" | awk '/Width:/ {print $2}')"
    h="$(xwininfo -id "$id" | awk '/Height:/ {print $2}')"
    pngtopnm "$file" | pnmcut "$x" "$y" "$w" "$h" | pnmtopng >"$file.part" && mv "$file.part" "$file"
}

# Started from elsewhere, so that only the shortcut's "Start in" can lead the
# game to its data files (the start window's pictures show whether it did).
# Wine's shell now and then fails to open a shortcut that opens a moment later
# (it logs "failed to get data object" and start.exe shows an error box); the
# shortcut itself was checked above, so the start is tried up to three times.
window=""
for attempt in 1 2 3; do
    (cd "$smoke" && "$wine" start /wait /unix "$shortcut"; echo $? >"$smoke/start-window.status") &
    launcher=$!
    window="$(wait_for_window 405x75 60)" && break
    echo "note: Wine did not open the Start-menu entry (attempt $attempt)"
    wineserver -k 2>/dev/null || true
    wait "$launcher" || true
done
[ -n "$window" ] || fail "no 405 x 75 start window in three starts of a minute each"
sleep 2
screenshot "$smoke/windows-start-window.png"
crop_to_window "$window" "$smoke/windows-start-window.png"
passed "start window shown at 405 x 75 ($((SECONDS - start)) s)"
# taskkill without /f posts WM_CLOSE to the program's windows, as the close
# button of the caption does.
"$wine" taskkill /im tumblevale.exe >/dev/null 2>&1 || fail "the start window could not be closed"
wait
status="$(cat "$smoke/start-window.status")"
[ "$status" = 0 ] || fail "closing the start window ended the game with exit code $status"
[ ! -e "$work_dir/settings.ini" ] || fail "the game wrote settings.ini without being asked to"
passed "closing the start window ends the game with exit code 0"

# --- A whole game, played by the robot --------------------------------------

# The robot needs Qt Test beside it, which the game does not ship; both are
# removed again before the uninstaller runs.
cp "$robot_exe" "$program_dir/tumblevale-robot.exe"
cp "$cache/prefix/qt/bin/Qt6Test.dll" "$program_dir/"
# German, and a pause of 1 s (the longest the options offer) after each of
# the computer's turns, during which the screenshot is taken.
printf 'lang=de\r\ndelay=1000\r\n' >"$work_dir/settings.ini"
(
    # The screenshot waits for the game to be under way and for the pause
    # after the computer's sixth turn.
    for ((i = 0; i < 480; i++)); do
        if grep -q "entry 6)" "$smoke/robot.log" 2>/dev/null; then
            sleep 0.7
            # Only the game's windows: the bare display around them is black.
            xwd -root -silent | xwdtopnm 2>/dev/null | pnmcrop -black 2>/dev/null \
                | pnmtopng >"$smoke/windows-game.png"
            break
        fi
        sleep 0.25
    done
) &
shooter=$!
status=0
(cd "$work_dir" && "$wine" "$program_dir/tumblevale-robot.exe" --apply-options --give-up=120) \
    >"$smoke/robot.log" 2>&1 || status=$?
wait "$shooter" || true
rm -f "$program_dir/tumblevale-robot.exe" "$program_dir/Qt6Test.dll"
tr -d '\r' <"$smoke/robot.log" >"$smoke/robot.txt"
grep '^robot:' "$smoke/robot.txt" | tail -n 4 || true
[ "$status" = 0 ] || fail "the robot's game ended with exit code $status (log: $smoke/robot.log)"
grep -q "^robot: finished: 13 entries" "$smoke/robot.txt" || fail "the robot did not play the game through"
grep -q "^robot: options dialog shown" "$smoke/robot.txt" || fail "the robot never saw the options dialog"
grep -q '^robot: standard buttons: "Abbrechen", "&Nein"' "$smoke/robot.txt" \
    || fail "Qt's standard buttons do not speak German"
grep -q '^robot: end-of-game message: ".*\(gewinnt\|Unentschieden\)' "$smoke/robot.txt" \
    || fail "the end-of-game message is not German"
passed "the robot played a whole game in German against the computer, exit code 0 ($((SECONDS - start)) s)"

settings="$work_dir/settings.ini"
[ -f "$settings" ] || fail "no settings.ini after Apply"
[ "$(head -c 3 "$settings" | od -An -tx1 | tr -d ' ')" = efbbbf ] \
    || fail "settings.ini does not start with the byte-order mark"
lines="$(tr -cd '\n' <"$settings" | wc -c)"
crlf="$(grep -c $'\r$' "$settings" || true)"
[ "$lines" -gt 0 ] && [ "$lines" = "$crlf" ] && [ "$(tail -c 1 "$settings" | od -An -c | tr -d ' ')" = '\n' ] \
    || fail "settings.ini has lines without CR LF"
grep -q '^delay *= *1000' "$settings" || fail "settings.ini lost the delay"
grep -q '^lang *= *de' "$settings" || fail "settings.ini lost the language"
passed "settings.ini after Apply: byte-order mark, $lines lines all ending in CR LF"

# --- An online room on 127.0.0.1 ---------------------------------------------

cmake --build "$build_dir/game" -j "$jobs" --target DesktopRoomRobot >/dev/null
online_exe="$(find "$build_dir/game" -name DesktopRoomRobot.exe | head -n 1)"
[ -f "$online_exe" ] || fail "the online robot was not built"
server_dir="$build_dir/native-server"
cmake -S "$here" -B "$server_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTUMBLEVALE_BUILD_GAME=OFF \
    -DTUMBLEVALE_BUILD_TESTS=OFF -DTUMBLEVALE_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$server_dir" -j "$jobs" --target tumblevale-server >/dev/null
# The robots read Windows paths: the sources' data files and their own
# working folders through Wine's drive Z:.
windows_path() {
    "$wine" winepath -w "$1" 2>/dev/null | tr -d '\r'
}
data_dir="$(windows_path "$here/data")"
mkdir -p "$smoke/online-a" "$smoke/online-b"
cp "$online_exe" "$program_dir/tumblevale-online-robot.exe"
cp "$cache/prefix/qt/bin/Qt6Test.dll" "$program_dir/"
"$server_dir/server/tumblevale-server" --address 127.0.0.1 --port 0 \
    --database "$smoke/online.sqlite" >"$smoke/server.log" 2>&1 &
server_pid=$!
helpers+=("$server_pid")
port=""
for ((i = 0; i < 200; i++)); do
    port="$(sed -n 's|.*listening on http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$smoke/server.log" | head -n 1)"
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || fail "the game server did not start (log: $smoke/server.log)"
# A TLS relay on 127.0.0.1 in front of the server, with a certificate made for
# this run that the creator's robot is told to trust: the creator plays
# through wss:// (Qt's Schannel back end), the second game through ws://.
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
    -keyout "$smoke/relay.key" -out "$smoke/relay.pem" >/dev/null 2>&1 || fail "no certificate for the TLS relay"
python3 - "$smoke/relay.pem" "$smoke/relay.key" "$port" "$smoke/relay.port" >"$smoke/relay.log" 2>&1 <<'PYTHON' &
import asyncio, ssl, sys

certificate, key, server_port, port_file = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]

async def pipe(reader, writer):
    try:
        while data := await reader.read(65536):
            writer.write(data)
            await writer.drain()
    except (OSError, ssl.SSLError):
        pass
    finally:
        writer.close()

async def relay(client_reader, client_writer):
    try:
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1", server_port)
    except OSError:
        client_writer.close()
        return
    await asyncio.gather(pipe(client_reader, server_writer), pipe(server_reader, client_writer))

async def main():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, key)
    server = await asyncio.start_server(relay, "127.0.0.1", 0, ssl=context)
    with open(port_file, "w") as f:
        f.write(str(server.sockets[0].getsockname()[1]))
    # The relay ends by itself long after any test would have.
    await asyncio.sleep(900)

asyncio.run(main())
PYTHON
relay_pid=$!
helpers+=("$relay_pid")
relay_port=""
for ((i = 0; i < 100; i++)); do
    relay_port="$(cat "$smoke/relay.port" 2>/dev/null || true)"
    [ -n "$relay_port" ] && break
    sleep 0.1
done
[ -n "$relay_port" ] || { kill "$server_pid"; fail "the TLS relay did not start (log: $smoke/relay.log)"; }
(cd "$work_dir" && TUMBLEVALE_ROBOT_CA="$(windows_path "$smoke/relay.pem")" \
    "$wine" "$program_dir/tumblevale-online-robot.exe" "$data_dir" "$(windows_path "$smoke/online-a")" \
    "create:https://127.0.0.1:$relay_port" Anna de.lang) >"$smoke/online-a.log" 2>&1 &
creator=$!
link=""
for ((i = 0; i < 600; i++)); do
    link="$(tr -d '\r' <"$smoke/online-a.log" | sed -n 's/^robot: link: //p' | head -n 1)"
    [ -n "$link" ] && break
    sleep 0.1
done
[ -n "$link" ] || { kill "$server_pid" "$relay_pid"; fail "the online robot made no room over wss:// (log: $smoke/online-a.log)"; }
[[ "$link" == "https://127.0.0.1:$relay_port/?room="* ]] || { kill "$server_pid" "$relay_pid"; fail "the room's link is $link"; }
plain_link="http://127.0.0.1:$port/?room=${link##*room=}"
status=0
(cd "$work_dir" && "$wine" "$program_dir/tumblevale-online-robot.exe" "$data_dir" "$(windows_path "$smoke/online-b")" \
    "$plain_link" Боби bg.lang) >"$smoke/online-b.log" 2>&1 || status=$?
creator_status=0
wait "$creator" || creator_status=$?
kill "$server_pid" "$relay_pid"
wait "$server_pid" "$relay_pid" || true
rm -f "$program_dir/tumblevale-online-robot.exe" "$program_dir/Qt6Test.dll"
rm -rf "$smoke/online-a" "$smoke/online-b"
[ "$status" = 0 ] && [ "$creator_status" = 0 ] \
    || fail "the online robots ended with exit codes $creator_status and $status (logs: $smoke/online-a.log, online-b.log)"
a_cells="$(tr -d '\r' <"$smoke/online-a.log" | sed -n 's/^robot: cells: //p')"
b_cells="$(tr -d '\r' <"$smoke/online-b.log" | sed -n 's/^robot: cells: //p')"
[ -n "$a_cells" ] && [ "$a_cells" = "$b_cells" ] || fail "the two windows ended with different sheets"
tr -d '\r' <"$smoke/online-a.log" | grep -q '^robot: announced: .*\(gewinnt\|Unentschieden\)' \
    || fail "the creator's announcement is not German"
tr -d '\r' <"$smoke/online-b.log" | grep -q '^robot: announced: ' || fail "the second window announced nothing"
tr -d '\r' <"$smoke/online-a.log" | grep -q '^robot: secure connections: yes' \
    || fail "the installed game found no TLS back end for wss:// servers"
passed "two Windows games played a room of the server on 127.0.0.1 to its end, one through wss:// and one through ws:// ($((SECONDS - start)) s)"

# --- Uninstall ---------------------------------------------------------------

"$wine" "$program_dir/Uninstall.exe" /S || fail "the uninstaller ended with $?"
wineserver -w
[ ! -e "$program_dir" ] || fail "the uninstaller left $(find "$program_dir" | head -n 5)"
[ ! -e "$shortcut" ] || fail "the uninstaller left the Start-menu entry"
left="$(cd "$work_dir" && ls -A)"
[ "$left" = settings.ini ] || fail "the working folder holds more than settings.ini: $left"
passed "uninstalled: program folder and Start-menu entry gone, settings.ini kept"

wineserver -k 2>/dev/null || true
if ((copy_screenshots)); then
    cp "$smoke/windows-start-window.png" "$smoke/windows-game.png" "$here/docs/screenshots/"
fi
echo "Windows smoke test passed in $((SECONDS - start)) s (screenshots in $smoke)"
