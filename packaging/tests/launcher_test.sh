#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Runs the installed launcher with a stand-in for the game in a scratch tree
# laid out as the installation lays it out, under a path with a blank in it,
# and checks what it does in the player's folder.
#   launcher_test.sh LAUNCHER BIN_TO_GAME BIN_TO_DATA
set -euo pipefail

launcher="$1"
bin_to_game="$2"
bin_to_data="$3"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
top="$scratch/with blank"
mkdir -p "$top/root/bin"
install -m 755 "$launcher" "$top/root/bin/tumblevale"
game="$top/root/bin/$bin_to_game"
mkdir -p "$(dirname "$game")" "$top/root/bin/$bin_to_data"
data="$(cd "$top/root/bin/$bin_to_data" && pwd -P)"
for name in en.lang de.lang bg.lang dice.wav rules.txt; do
    echo "installed $name" >"$data/$name"
done

# The stand-in records where it ran and what it was given, and ends with the
# exit code it is told to.
cat >"$game" <<'GAME'
#!/bin/sh
pwd -P >"$GAME_RECORD"
echo "$#" >>"$GAME_RECORD"
exit "${GAME_EXIT:-0}"
GAME
chmod 755 "$game"

fail() {
    echo "FAILED: $*"
    exit 1
}

run() {
    rm -f "$scratch/record"
    GAME_RECORD="$scratch/record" "$@"
}

# The first start makes the folder, private to the player, links every data
# file and runs the game there.
xdg="$top/xdg"
run env XDG_DATA_HOME="$xdg" HOME="$top/home" "$top/root/bin/tumblevale" || fail "first start: exit code $?"
play="$xdg/tumblevale"
[ "$(head -n1 "$scratch/record")" = "$(cd "$play" && pwd -P)" ] || fail "the game did not run in $play"
[ "$(sed -n 2p "$scratch/record")" = 0 ] || fail "the game was given arguments"
[ "$(stat -c %a "$play")" = 700 ] || fail "the player's folder is not private"
for name in en.lang de.lang bg.lang dice.wav rules.txt; do
    [ "$(readlink "$play/$name")" = "$data/$name" ] || fail "$name is not linked to the installed file"
done
[ ! -e "$play/settings.ini" ] || fail "the launcher made a settings.ini"

# The player's own things stay; links of other installations are brought up
# to date, and those to files no longer shipped go.
mkdir -p "$top/old/share/tumblevale" "$top/mine"
echo "old" >"$top/old/share/tumblevale/de.lang"
echo "custom" >"$top/mine/bg.lang"
rm "$play/en.lang" && echo "edited" >"$play/en.lang"
echo "extra" >"$play/xx.lang"
echo "delay = 500" >"$play/settings.ini"
ln -sfn "$top/old/share/tumblevale/de.lang" "$play/de.lang"
ln -sfn "$top/mine/bg.lang" "$play/bg.lang"
ln -sfn "/nowhere/tumblevale/dice.wav" "$play/dice.wav"
ln -sfn "$top/old/share/tumblevale/gone.lang" "$play/gone.lang"
ln -sfn "$top/mine/missing.lang" "$play/own.lang"
rm "$play/rules.txt"
run env XDG_DATA_HOME="$xdg" HOME="$top/home" "$top/root/bin/tumblevale" || fail "second start: exit code $?"
[ "$(cat "$play/en.lang")" = "edited" ] && [ ! -L "$play/en.lang" ] || fail "the player's en.lang was replaced"
[ "$(cat "$play/xx.lang")" = "extra" ] || fail "the player's extra language file changed"
[ "$(cat "$play/settings.ini")" = "delay = 500" ] || fail "settings.ini changed"
[ "$(readlink "$play/bg.lang")" = "$top/mine/bg.lang" ] || fail "the player's own link was replaced"
[ "$(readlink "$play/de.lang")" = "$data/de.lang" ] || fail "a link of an older installation was kept"
[ "$(readlink "$play/dice.wav")" = "$data/dice.wav" ] || fail "a dangling link was kept"
[ "$(readlink "$play/rules.txt")" = "$data/rules.txt" ] || fail "a removed link was not made again"
[ ! -L "$play/gone.lang" ] || fail "a link to a file no longer shipped was kept"
[ -L "$play/own.lang" ] || fail "the player's own dangling link of another name was removed"

# Without an absolute XDG_DATA_HOME the folder is under ~/.local/share.
run env XDG_DATA_HOME="relative/path" HOME="$top/home" "$top/root/bin/tumblevale" || fail "exit code $?"
[ "$(head -n1 "$scratch/record")" = "$(cd "$top/home/.local/share/tumblevale" && pwd -P)" ] \
    || fail "a relative XDG_DATA_HOME was not ignored"
run env -u XDG_DATA_HOME HOME="$top/home" "$top/root/bin/tumblevale" || fail "exit code $?"
[ -L "$top/home/.local/share/tumblevale/en.lang" ] || fail "the default data home was not used"

# Started through a link from elsewhere, it still finds the installation.
mkdir -p "$top/games"
ln -s "../root/bin/tumblevale" "$top/games/tumblevale"
run env XDG_DATA_HOME="$top/xdg2" "$top/games/tumblevale" || fail "start through a link: exit code $?"
[ "$(readlink "$top/xdg2/tumblevale/en.lang")" = "$data/en.lang" ] || fail "start through a link found no data"

# The game's exit code is the launcher's.
status=0
run env XDG_DATA_HOME="$xdg" GAME_EXIT=3 "$top/root/bin/tumblevale" || status=$?
[ "$status" = 3 ] || fail "the game's exit code 3 came back as $status"

# A folder that cannot be made is reported, and the game does not start.
touch "$top/a-file"
status=0
run env XDG_DATA_HOME="$top/a-file" "$top/root/bin/tumblevale" 2>"$scratch/errors" || status=$?
[ "$status" -ne 0 ] || fail "a folder that cannot be made gave exit code 0"
[ ! -e "$scratch/record" ] || fail "the game started without its folder"
grep -q "cannot make the folder" "$scratch/errors" || fail "no message for the folder"

echo "launcher: player's folder, links, own files and exit codes as expected"
