#!/usr/bin/env python3

# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

"""Regenerates every file in data/: the three language files, the roll sound,
the two start-window pictures and the rules document.

Usage, from anywhere:

    python3 scripts/make_assets.py            # writes into data/ beside scripts/
    python3 scripts/make_assets.py OUTDIR     # writes into OUTDIR instead

The files in data/ are exactly this script's output: change the texts, the
sound or the pictures here and run it again rather than editing data/ by hand.
The output is deterministic: the sound draws its randomness from a fixed seed,
and the pictures are drawn by ImageMagick's convert (/usr/bin/convert, Debian
package imagemagick) from fixed primitives. They hold no words, so no font is
needed.

Only Python's standard library is needed besides convert.
"""

import math
import os
import random
import struct
import subprocess
import sys
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUT = os.path.join(os.path.dirname(HERE), "data")

CONVERT = "/usr/bin/convert"

BOM = b"\xef\xbb\xbf"
CRLF = "\r\n"

# ---------------------------------------------------------------------------
# Language files
# ---------------------------------------------------------------------------

# Every key the game reads from a language file, in the order it is written.
# The game looks keys up before the first group line only, so the files have
# no group lines at all.
LANGUAGE_KEYS = [
    "gameMode", "enterNrP", "enterName",
    "Title",
    "MenuTitleGame", "MenuNewGame", "MenuExit",
    "MenuTitleTools", "MenuOptions",
    "MenuTitleHelp", "MenuAbout",
    "Nines", "Tens", "Jacks", "Queens", "Kings", "Aces", "Bonus",
    "Pair", "TwoPair", "Trips", "Straight", "FH", "4K", "5K", "Total",
    "roll", "hold",
    "hands0", "hands1", "hands2", "hands3", "hands4", "hands5", "hands6", "hands7",
    "win", "tie",
    "NewGame", "NewGameDesc",
    # The three lines of the About box: the name and version, what the game
    # is, and the credit line.
    "AboutVersion", "AboutGame", "AboutCredit",
    "ShowCPUhand", "sec", "strongerCPU", "sound", "apply", "cancel",
    # What a screen reader speaks for the controls beyond their visible texts.
    # The start window reads the "a11yPv..." words with its own texts, the
    # Options dialog the last five when it opens, and the main window all the
    # others when it is built and again at a language switch.
    "a11yPvp", "a11yPvpDesc", "a11yPvc", "a11yPvcDesc",
    "a11yDie", "a11yHeld", "a11yBlank", "a11yDieDesc",
    "a11yFree", "a11yFreeCellDesc", "a11yFilledCellDesc", "a11yBonus",
    "a11yScoreList", "a11yScoreListDesc",
    "a11yToPlay", "a11yPlayerDesc", "a11yHand", "a11yNoHand", "a11yHandDesc",
    "a11yRollDesc", "a11yHoldDesc",
    "a11yDelayDesc", "a11yStrongerDesc", "a11ySoundDesc", "a11yApplyDesc", "a11yCancelDesc",
]

# Notes on the wording that hold for every language:
# - "MenuAbout" is followed by "..." in the menu and by " Tumblevale" in the
#   title of the About box, so it is the bare word for "About".
# - "MenuTitleHelp" is both the menu title and its first item, which opens
#   the rules document.
# - "win" follows the winner's name and one blank.
# - "ShowCPUhand" stands before the seconds spin box and "sec" after it.
# - The "sound" check box is ticked when the roll sound is OFF, so its text
#   asks for silence.
# - Score-row labels of the bonus and the hand rows carry their points in
#   brackets.
# - No text holds "&" (menus and buttons would take it as a mnemonic mark) or
#   anything that looks like markup.
LANGUAGES = {
    "en": {
        "comment": [
            "Tumblevale - English texts",
            "Encoding: UTF-8 with byte-order mark. Format: key = value.",
        ],
        "texts": {
            "gameMode": "Choose a game mode",
            "enterNrP": "Number of players (2 to 4):",
            "enterName": "Enter the player's name:",
            "Title": "Tumblevale",
            "MenuTitleGame": "Game",
            "MenuNewGame": "New game",
            "MenuExit": "Exit",
            "MenuTitleTools": "Tools",
            "MenuOptions": "Options",
            "MenuTitleHelp": "Help",
            "MenuAbout": "About",
            "Nines": "Nines",
            "Tens": "Tens",
            "Jacks": "Jacks",
            "Queens": "Queens",
            "Kings": "Kings",
            "Aces": "Aces",
            "Bonus": "15+ BONUS (3)",
            "Pair": "Pair (1)",
            "TwoPair": "Two Pair (2)",
            "Trips": "Trips (3)",
            "Straight": "Straight (4)",
            "FH": "Full House (4)",
            "4K": "4 of a Kind (4)",
            "5K": "5 of a Kind (5)",
            "Total": "Total",
            "roll": "Roll",
            "hold": "Hold all",
            "hands0": "Nothing",
            "hands1": "5 of a Kind",
            "hands2": "4 of a Kind",
            "hands3": "Full House",
            "hands4": "Straight",
            "hands5": "Trips",
            "hands6": "Two Pair",
            "hands7": "Pair",
            "win": "wins!",
            "tie": "It's a tie!",
            "NewGame": "New game",
            "NewGameDesc": "Start a new game? The scores of this game will be lost.",
            "AboutVersion": "Tumblevale 1.0",
            "AboutGame": "A dice game for two to four players or one player against the computer.",
            "AboutCredit": "Written by the Tumblevale developers.",
            "ShowCPUhand": "Show computer's hand for",
            "sec": "seconds",
            "strongerCPU": "Stronger computer opponent",
            "sound": "Mute the dice sound",
            "apply": "Apply",
            "cancel": "Cancel",
            "a11yPvp": "Players against players",
            "a11yPvpDesc": "Two to four players take turns at this screen",
            "a11yPvc": "One player against the computer",
            "a11yPvcDesc": "You play against the computer opponent",
            "a11yDie": "Die",
            "a11yHeld": "held",
            "a11yBlank": "blank",
            "a11yDieDesc": "Press to hold this die through the next roll, or to let it go",
            "a11yFree": "free",
            "a11yFreeCellDesc": "After the second roll, choose this row to score the dice here",
            "a11yFilledCellDesc": "Already scored",
            "a11yBonus": "Bonus",
            "a11yScoreList": "Score sheet",
            "a11yScoreListDesc": "One column per player. After the second roll, choose a free row of your column to score the dice",
            "a11yToPlay": "To play",
            "a11yPlayerDesc": "The player whose turn it is",
            "a11yHand": "Hand",
            "a11yNoHand": "none yet",
            "a11yHandDesc": "The hand the dice show after the second roll",
            "a11yRollDesc": "Rolls every die that is not held",
            "a11yHoldDesc": "Holds all five dice, or lets them all go",
            "a11yDelayDesc": "How many seconds the computer's dice stay on show after its turn",
            "a11yStrongerDesc": "The computer improves its hands towards strong example hands",
            "a11ySoundDesc": "When ticked, rolling the dice makes no sound",
            "a11yApplyDesc": "Saves the options and closes this window",
            "a11yCancelDesc": "Closes this window without changing anything",
        },
    },
    "de": {
        "comment": [
            "Tumblevale - deutsche Texte",
            "Kodierung: UTF-8 mit Byte-Order-Mark. Format: Schlüssel = Wert.",
        ],
        "texts": {
            "gameMode": "Spielmodus wählen",
            "enterNrP": "Anzahl der Spieler (2 bis 4):",
            "enterName": "Name des Spielers:",
            "Title": "Tumblevale",
            "MenuTitleGame": "Spiel",
            "MenuNewGame": "Neues Spiel",
            "MenuExit": "Beenden",
            "MenuTitleTools": "Extras",
            "MenuOptions": "Optionen",
            "MenuTitleHelp": "Hilfe",
            "MenuAbout": "Über",
            "Nines": "Neunen",
            "Tens": "Zehnen",
            "Jacks": "Buben",
            "Queens": "Damen",
            "Kings": "Könige",
            "Aces": "Asse",
            "Bonus": "15+ BONUS (3)",
            "Pair": "Paar (1)",
            "TwoPair": "Zwei Paare (2)",
            "Trips": "Drilling (3)",
            "Straight": "Straße (4)",
            "FH": "Full House (4)",
            "4K": "Vierling (4)",
            "5K": "Fünfling (5)",
            "Total": "Summe",
            "roll": "Würfeln",
            "hold": "Alle halten",
            "hands0": "Nichts",
            "hands1": "Fünfling",
            "hands2": "Vierling",
            "hands3": "Full House",
            "hands4": "Straße",
            "hands5": "Drilling",
            "hands6": "Zwei Paare",
            "hands7": "Paar",
            "win": "gewinnt!",
            "tie": "Unentschieden!",
            "NewGame": "Neues Spiel",
            "NewGameDesc": "Ein neues Spiel beginnen? Die Punkte dieses Spiels gehen verloren.",
            "AboutVersion": "Tumblevale 1.0",
            "AboutGame": "Ein Würfelspiel für zwei bis vier Spieler oder einen Spieler gegen den Computer.",
            "AboutCredit": "Geschrieben von den Entwicklern von Tumblevale.",
            "ShowCPUhand": "Computerwurf zeigen für",
            "sec": "Sekunden",
            "strongerCPU": "Stärkerer Computergegner",
            "sound": "Würfelgeräusch stumm schalten",
            "apply": "Übernehmen",
            "cancel": "Abbrechen",
            "a11yPvp": "Spieler gegen Spieler",
            "a11yPvpDesc": "Zwei bis vier Spieler wechseln sich an diesem Bildschirm ab",
            "a11yPvc": "Ein Spieler gegen den Computer",
            "a11yPvcDesc": "Sie spielen gegen den Computer",
            "a11yDie": "Würfel",
            "a11yHeld": "gehalten",
            "a11yBlank": "leer",
            "a11yDieDesc": "Drücken, um diesen Würfel beim nächsten Wurf zu halten oder wieder freizugeben",
            "a11yFree": "frei",
            "a11yFreeCellDesc": "Nach dem zweiten Wurf diese Zeile wählen, um die Würfel hier einzutragen",
            "a11yFilledCellDesc": "Bereits eingetragen",
            "a11yBonus": "Bonus",
            "a11yScoreList": "Punkteliste",
            "a11yScoreListDesc": "Eine Spalte je Spieler. Nach dem zweiten Wurf eine freie Zeile der eigenen Spalte wählen, um die Würfel einzutragen",
            "a11yToPlay": "Am Zug",
            "a11yPlayerDesc": "Der Spieler, der an der Reihe ist",
            "a11yHand": "Wurf",
            "a11yNoHand": "noch keiner",
            "a11yHandDesc": "Was die Würfel nach dem zweiten Wurf zeigen",
            "a11yRollDesc": "Würfelt mit allen Würfeln, die nicht gehalten sind",
            "a11yHoldDesc": "Hält alle fünf Würfel oder gibt alle wieder frei",
            "a11yDelayDesc": "Wie viele Sekunden die Würfel des Computers nach seinem Zug zu sehen sind",
            "a11yStrongerDesc": "Der Computer verbessert seine Würfe anhand starker Beispielwürfe",
            "a11ySoundDesc": "Wenn angekreuzt, ist beim Würfeln nichts zu hören",
            "a11yApplyDesc": "Speichert die Optionen und schließt dieses Fenster",
            "a11yCancelDesc": "Schließt dieses Fenster, ohne etwas zu ändern",
        },
    },
    "bg": {
        "comment": [
            "Tumblevale - текстове на български",
            "Кодиране: UTF-8 с маркер за ред на байтовете. Формат: ключ = стойност.",
        ],
        "texts": {
            "gameMode": "Изберете режим на игра",
            "enterNrP": "Брой играчи (от 2 до 4):",
            "enterName": "Име на играча:",
            "Title": "Tumblevale",
            "MenuTitleGame": "Игра",
            "MenuNewGame": "Нова игра",
            "MenuExit": "Изход",
            "MenuTitleTools": "Инструменти",
            "MenuOptions": "Настройки",
            "MenuTitleHelp": "Помощ",
            "MenuAbout": "За",
            "Nines": "Деветки",
            "Tens": "Десетки",
            "Jacks": "Валета",
            "Queens": "Дами",
            "Kings": "Попове",
            "Aces": "Аса",
            "Bonus": "15+ БОНУС (3)",
            "Pair": "Чифт (1)",
            "TwoPair": "Два чифта (2)",
            "Trips": "Тройка (3)",
            "Straight": "Кента (4)",
            "FH": "Фул (4)",
            "4K": "Каре (4)",
            "5K": "Пет еднакви (5)",
            "Total": "Общо",
            "roll": "Хвърли",
            "hold": "Задръж всички",
            "hands0": "Нищо",
            "hands1": "Пет еднакви",
            "hands2": "Каре",
            "hands3": "Фул",
            "hands4": "Кента",
            "hands5": "Тройка",
            "hands6": "Два чифта",
            "hands7": "Чифт",
            "win": "печели!",
            "tie": "Равен резултат!",
            "NewGame": "Нова игра",
            "NewGameDesc": "Да започне ли нова игра? Точките от тази игра ще бъдат загубени.",
            "AboutVersion": "Tumblevale 1.0",
            "AboutGame": "Игра със зарове за двама до четирима играчи или за един играч срещу компютъра.",
            "AboutCredit": "Написана от разработчиците на Tumblevale.",
            "ShowCPUhand": "Пауза след компютъра",
            "sec": "секунди",
            "strongerCPU": "По-силен компютър",
            "sound": "Без звук от заровете",
            "apply": "Приложи",
            "cancel": "Отказ",
            "a11yPvp": "Играчи срещу играчи",
            "a11yPvpDesc": "От двама до четирима играчи се редуват на този екран",
            "a11yPvc": "Един играч срещу компютъра",
            "a11yPvcDesc": "Играете срещу компютъра",
            "a11yDie": "Зар",
            "a11yHeld": "задържан",
            "a11yBlank": "празен",
            "a11yDieDesc": "Натиснете, за да задържите този зар при следващото хвърляне или да го освободите",
            "a11yFree": "свободно",
            "a11yFreeCellDesc": "След второто хвърляне изберете този ред, за да запишете заровете тук",
            "a11yFilledCellDesc": "Вече е записано",
            "a11yBonus": "Бонус",
            "a11yScoreList": "Таблица с точки",
            "a11yScoreListDesc": "По една колона за всеки играч. След второто хвърляне изберете свободен ред от своята колона, за да запишете заровете",
            "a11yToPlay": "На ход",
            "a11yPlayerDesc": "Играчът, който е на ход",
            "a11yHand": "Комбинация",
            "a11yNoHand": "още няма",
            "a11yHandDesc": "Комбинацията на заровете след второто хвърляне",
            "a11yRollDesc": "Хвърля всички зарове, които не са задържани",
            "a11yHoldDesc": "Задържа всичките пет зара или освобождава всички",
            "a11yDelayDesc": "Колко секунди заровете на компютъра остават видими след неговия ход",
            "a11yStrongerDesc": "Компютърът подобрява комбинациите си по силни примерни комбинации",
            "a11ySoundDesc": "Когато е отметнато, хвърлянето на заровете е без звук",
            "a11yApplyDesc": "Запазва настройките и затваря този прозорец",
            "a11yCancelDesc": "Затваря този прозорец без промени",
        },
    },
}

# Points that each bonus and hand row shows in brackets, the same in every
# language because they are the points the row scores.
ROW_POINTS = {"Bonus": 3, "Pair": 1, "TwoPair": 2, "Trips": 3, "Straight": 4,
              "FH": 4, "4K": 4, "5K": 5}


def check_language(code, texts):
    """Refuses texts that the game would show wrongly."""
    missing = [key for key in LANGUAGE_KEYS if not texts.get(key, "").strip()]
    extra = [key for key in texts if key not in LANGUAGE_KEYS]
    if missing or extra:
        raise SystemExit(f"{code}: missing {missing}, unknown {extra}")
    for key, value in texts.items():
        if any(c in value for c in "&<>\r\n"):
            raise SystemExit(f"{code}: {key} holds a character the game cannot show: {value!r}")
        if value != value.strip():
            raise SystemExit(f"{code}: {key} has blanks at its ends, which the reader drops")
    if texts["Title"] != "Tumblevale":
        raise SystemExit(f"{code}: the title is the game's name in every language")
    for key, points in ROW_POINTS.items():
        if not texts[key].endswith(f"({points})"):
            raise SystemExit(f"{code}: {key} must end with ({points})")


def write_language(out_dir, code, language):
    texts = language["texts"]
    check_language(code, texts)
    lines = ["; " + comment for comment in language["comment"]]
    lines += [f"{key} = {texts[key]}" for key in LANGUAGE_KEYS]
    data = BOM + (CRLF.join(lines) + CRLF).encode("utf-8")
    write_bytes(os.path.join(out_dir, f"{code}.lang"), data)


# ---------------------------------------------------------------------------
# Roll sound
# ---------------------------------------------------------------------------

SAMPLE_RATE = 44100
SOUND_SECONDS = 0.55


def dice_rattle():
    """A few dice tumbling onto a table: a loud first impact, then bounces
    that come faster and softer, each a short burst of noise with two damped
    resonances (the hard plastic ringing) and, for the early ones, a low thump
    from the table. Returns mono samples in -1 .. 1."""
    rng = random.Random(20240611)
    count = int(SAMPLE_RATE * SOUND_SECONDS)
    samples = [0.0] * count

    hits = []
    time = 0.012
    gap = 0.075
    level = 1.0
    while time < SOUND_SECONDS - 0.06:
        hits.append((time, level * (0.75 + 0.25 * rng.random())))
        # A second die lands close to the first now and then.
        if rng.random() < 0.45:
            hits.append((time + 0.004 + 0.012 * rng.random(), level * (0.35 + 0.3 * rng.random())))
        time += gap * (0.7 + 0.6 * rng.random())
        gap *= 0.86
        level *= 0.80

    for start, amplitude in hits:
        first = int(start * SAMPLE_RATE)
        length = int(0.045 * SAMPLE_RATE)
        noise_decay = 0.0025 + 0.002 * rng.random()
        ring = [(1800 + 4200 * rng.random(), 0.006 + 0.008 * rng.random(), rng.random() * 2 * math.pi)
                for _ in range(2)]
        thump = amplitude > 0.5
        for i in range(length):
            n = first + i
            if n >= count:
                break
            t = i / SAMPLE_RATE
            value = (rng.random() * 2 - 1) * math.exp(-t / noise_decay) * 0.8
            for frequency, decay, phase in ring:
                value += 0.45 * math.sin(2 * math.pi * frequency * t + phase) * math.exp(-t / decay)
            if thump:
                value += 0.5 * math.sin(2 * math.pi * 180 * t) * math.exp(-t / 0.012)
            samples[n] += amplitude * value

    # A gentle high-pass keeps the thumps from pushing the wave off centre.
    filtered = []
    previous_in = previous_out = 0.0
    alpha = 0.995
    for value in samples:
        out = alpha * (previous_out + value - previous_in)
        previous_in, previous_out = value, out
        filtered.append(out)

    fade = int(0.03 * SAMPLE_RATE)
    for i in range(fade):
        filtered[count - 1 - i] *= i / fade

    peak = max(abs(v) for v in filtered) or 1.0
    return [v * 0.7 / peak for v in filtered]


def write_sound(out_dir):
    frames = b"".join(struct.pack("<h", int(round(v * 32767))) for v in dice_rattle())
    path = os.path.join(out_dir, "dice.wav")
    with wave.open(path, "wb") as sound:
        sound.setnchannels(1)
        sound.setsampwidth(2)
        sound.setframerate(SAMPLE_RATE)
        sound.writeframes(frames)


# ---------------------------------------------------------------------------
# Start-window pictures (185 x 40, the size of the two mode buttons)
# ---------------------------------------------------------------------------

WIDTH, HEIGHT = 185, 40


def person(x, y, colour, scale=1.0):
    """Draw primitives of a person icon whose head centre is at x, y."""
    r = 5.5 * scale
    shoulders_w = 10 * scale
    shoulders_top = y + r + 2 * scale
    return [
        "-fill", colour, "-stroke", "#ffffff", "-strokewidth", "1.2",
        "-draw", f"roundrectangle {x - shoulders_w:.1f},{shoulders_top:.1f} "
                 f"{x + shoulders_w:.1f},{shoulders_top + 16 * scale:.1f} "
                 f"{7 * scale:.1f},{7 * scale:.1f}",
        "-draw", f"circle {x:.1f},{y:.1f} {x + r:.1f},{y:.1f}",
    ]


def die(x, y, size):
    """Draw primitives of a die showing five pips, its top left corner at x, y."""
    pip = size / 9
    near, middle, far = x + size * 0.27, x + size / 2, x + size * 0.73
    top, centre, bottom = y + size * 0.27, y + size / 2, y + size * 0.73
    primitives = [
        "-fill", "#ffffff", "-stroke", "#1d3461", "-strokewidth", "1.4",
        "-draw", f"roundrectangle {x:.1f},{y:.1f} {x + size:.1f},{y + size:.1f} "
                 f"{size / 5:.1f},{size / 5:.1f}",
        "-stroke", "none", "-fill", "#1d3461",
    ]
    for px, py in ((near, top), (far, top), (middle, centre), (near, bottom), (far, bottom)):
        primitives += ["-draw", f"circle {px:.1f},{py:.1f} {px + pip:.1f},{py:.1f}"]
    return primitives


def monitor(x, y):
    """Draw primitives of a computer screen on its stand, its top left corner
    at x, y: a dark case, a lit screen, a stand and a foot."""
    return [
        "-stroke", "none", "-fill", "#3a3f4b",
        "-draw", f"roundrectangle {x},{y} {x + 36},{y + 24} 2.5,2.5",
        "-fill", "#8fd3ff", "-draw", f"rectangle {x + 3},{y + 3} {x + 33},{y + 21}",
        # A glint on the screen, so that it reads as glass.
        "-fill", "#c9ecff", "-draw", f"polygon {x + 3},{y + 3} {x + 14},{y + 3} {x + 3},{y + 12}",
        "-fill", "#3a3f4b",
        "-draw", f"rectangle {x + 15},{y + 24} {x + 21},{y + 29}",
        "-draw", f"roundrectangle {x + 9},{y + 29} {x + 27},{y + 32} 1.5,1.5",
    ]


def background(top, bottom):
    return ["-size", f"{WIDTH}x{HEIGHT}", f"gradient:{top}-{bottom}"]


def frame():
    return ["-fill", "none", "-stroke", "#7f9cc4", "-strokewidth", "1",
            "-draw", f"rectangle 0,0 {WIDTH - 1},{HEIGHT - 1}"]


def save_jpeg(arguments, path):
    command = [CONVERT] + arguments + [
        "-strip", "-interlace", "None", "-sampling-factor", "1x1",
        "-quality", "90", "-density", "96", "-units", "PixelsPerInch",
        f"JPEG:{path}",
    ]
    subprocess.run(command, check=True)


def write_pictures(out_dir):
    # The pictures carry no words: the game speaks three languages, and the
    # buttons' names, spoken and shown as tooltips, come from the language
    # file. Both show the same die in the middle, so that they read as the
    # two ways of one game.
    #
    # Players against players: four people around the die, two on each side.
    pvp = background("#f4f8fe", "#c8daf2")
    pvp += person(34, 10, "#d9534f", 1.1)
    pvp += person(62, 10, "#3c78c3", 1.1)
    pvp += die(81, 8, 23)
    pvp += person(123, 10, "#3f9c4b", 1.1)
    pvp += person(151, 10, "#e39b2d", 1.1)
    pvp += frame()
    save_jpeg(pvp, os.path.join(out_dir, "pvp_0.jpg"))

    # One player against the computer: a person and a computer screen on
    # either side of the die.
    pvc = background("#f4f8fe", "#c8daf2")
    pvc += person(48, 10, "#3c78c3", 1.1)
    pvc += die(81, 8, 23)
    pvc += monitor(119, 4)
    pvc += frame()
    save_jpeg(pvc, os.path.join(out_dir, "pvc_0.jpg"))


# ---------------------------------------------------------------------------
# Rules document
# ---------------------------------------------------------------------------

RULES = """\
TUMBLEVALE - RULES OF THE GAME
==============================

Tumblevale is a dice game for two to four players at one screen, or for one
player against the computer. The aim is to score more points on the score
sheet than everybody else.


THE DICE
--------

The game uses five dice. Their faces are the card ranks

    9   10   J (Jack)   Q (Queen)   K (King)   A (Ace)


A TURN
------

1. Press "Roll". Every die that is not held is rolled.
2. Click the dice you want to keep. A held die stays pressed in and is not
   rolled again; click it once more to release it. After the first roll
   the "Hold all" button holds all five dice at once; press it again to
   release them all.
3. Press "Roll" a second time. The dice that are not held are rolled, and
   the name of the hand you have (for example "Full House") is shown under
   the dice.
4. Click a free row of your own column on the score sheet. The dice are
   scored in that row, and the turn passes to the next player.

Every turn has exactly two rolls, and every turn ends with exactly one
entry: you cannot pass. If the dice fit no free row, you still have to
choose one, and it scores 0.

A die that you hold before the first roll of a turn has no face yet. It
stays blank for the whole turn, so hold dice only after the first roll.


THE SCORE SHEET
---------------

Each player has a column with thirteen rows to fill, one per turn. A row
that has been filled is coloured and cannot be chosen again.

Face rows - each scores 1 point for every die showing that face (0 to 5):

    Nines     the number of 9s
    Tens      the number of 10s
    Jacks     the number of Jacks
    Queens    the number of Queens
    Kings     the number of Kings
    Aces      the number of Aces

    15+ BONUS   3 points, added by the game as soon as your six face
                rows add up to 15 or more. You never fill it yourself.

Hand rows - each scores fixed points if your dice form a hand the row
accepts, and 0 if they do not:

    Pair             1 point
    Two Pair         2 points
    Trips            3 points
    Straight         4 points
    Full House       4 points
    4 of a Kind      4 points
    5 of a Kind      5 points

    Total            the sum of the column, bonus included; the game
                     keeps it up to date.

The hands:

    Pair           two dice of one face, the other three all different
    Two Pair       two faces showing twice each
    Trips          three dice of one face, the other two different faces
    Straight       A K Q J 10 or K Q J 10 9, in any order
    Full House     three dice of one face and two of another
    4 of a Kind    four dice of one face
    5 of a Kind    all five dice of one face

A stronger hand also counts for the weaker rows it contains. This table
shows which rows each hand can be scored in:

    Your hand      Pair  Two Pair  Trips  Straight  Full House  4 Kind  5 Kind
    -------------  ----  --------  -----  --------  ----------  ------  ------
    Nothing          -      -        -       -          -         -       -
    Pair             1      -        -       -          -         -       -
    Two Pair         1      2        -       -          -         -       -
    Trips            1      2        3       -          -         -       -
    Straight         -      -        -       4          -         -       -
    Full House       1      2        3       -          4         -       -
    4 of a Kind      1      2        3       -          -         4       -
    5 of a Kind      1      2        3       -          -         4       5

So trips also count as a pair and as two pair; a full house counts as a
pair, two pair or trips; four of a kind counts as a pair, two pair, trips or
four of a kind; five of a kind counts for every hand row except Straight and
Full House. A straight counts only as a straight.

Only A K Q J 10 and K Q J 10 9 are straights: A K Q J 9, for example, is
nothing.

Examples:

    Q Q Q J 9 in Two Pair ............ 2 points (trips count as two pair)
    A K Q J 10 in Pair ............... 0 points (a straight holds no pair)
    K K K K K in Full House .......... 0 points
    K K K K K in 4 of a Kind ......... 4 points
    10 10 10 A K in Tens ............. 3 points
    A K Q J 10 in Nines .............. 0 points


THE END OF THE GAME
-------------------

The game ends when every player has filled all thirteen rows. The player
with the highest total wins. If two or more players share the highest total,
the game is a tie.

The highest possible total is 56: 30 from the face rows, 3 bonus and 23
from the hand rows.

To play again with the same players, choose New game from the Game menu.


PLAYING AGAINST THE COMPUTER
----------------------------

On the start screen, choose "Computer" instead of "Players" and enter your
name. You play first; the computer's column is the second one.

After each of your entries the computer plays its whole turn at once: it
rolls, shows its dice and the name of its hand, and fills one row of its
column. Its dice stay on show for the time set in the options; then it is
your turn again.


OPTIONS
-------

Tools > Options lets you change, at any time during a game:

    Show computer's hand for ... seconds
        How long (0 to 5 seconds) the computer's dice stay on show after
        its turn before you can play on.

    Stronger computer opponent
        The computer plays better hands.

    Mute the dice sound
        Tick it to silence the rattle of the dice.

Press Apply to keep your changes, or Cancel to leave everything as it was.
The options and the language chosen under Tools > Language are remembered
for the next time you play.
"""


def write_rules(out_dir):
    text = RULES.replace("\r\n", "\n")
    if any(len(line) > 79 for line in text.split("\n")):
        raise SystemExit("rules.txt: keep lines short enough for a plain text window")
    write_bytes(os.path.join(out_dir, "rules.txt"), text.replace("\n", CRLF).encode("utf-8"))


# ---------------------------------------------------------------------------


def write_bytes(path, data):
    with open(path, "wb") as target:
        target.write(data)


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUT
    os.makedirs(out_dir, exist_ok=True)
    for code, language in LANGUAGES.items():
        write_language(out_dir, code, language)
    write_sound(out_dir)
    write_pictures(out_dir)
    write_rules(out_dir)


if __name__ == "__main__":
    main()
