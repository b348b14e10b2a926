#!/usr/bin/python3

# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

"""Two headless Chromium pages play a room of the real game server.

Starts tumblevale-server on 127.0.0.1 with a port of the system's choice, the
built site (web_build.sh) and a database in a temporary folder, and drives two
browsers, each with a profile of its own, through Chromium's WebDriver: one
creates a room, the other opens its link and takes a seat, and they play a
whole game against each other, each page in its own language and with its
own sound option; a page that leaves and one that reloads take their seat
back; the end reaches both and the creator starts the next game. Every
refusal the server can give has a text in each language, a seat's key
outlives a full server, and the same site from a static host offers no
online play. A room's creator gives a seat to the stronger computer, which
plays it at its pace; a full room's link offers to watch, and the watcher
sees the board in their own language and cannot move; a seat away on its
turn offers the others its hand-over to the computer. A phone of 320 by 640 keeps its dice in view with the sheet,
marks the rows it may choose and chooses one with a tap; leaving asks first,
and the start page returns to the seat. axe-core (TUMBLEVALE_AXE_JS, which
run_online_page_test.sh fetches) finds nothing in the room on a phone.

    /usr/bin/python3 online_page_test.py SITE_DIR SERVER [SCREENSHOT_DIR [TEST ...]]

With a screenshot folder, the room is also drawn on a phone and a computer
side by side in English, German and Bulgarian (online-room-en.png and so on),
and the phone's question before leaving beside its start page
(online-phone-en.png and so on); the tests named after it (the folder may
then be "") are the only ones run.
"""

import base64
import json
import os
import queue
import re
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from selenium.common.exceptions import TimeoutException
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

import web_page_test
from web_page_test import CONTRAST_JS, OVERFLOWING_JS, accessibility_findings, make_browser

SITE = None
SERVER = None
SCREENSHOTS = None
SEAT_PREFIX = "tumblevale/seat/"
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
# Rows a player can fill, and so the turns of a game of two.
PLAYER_ROWS = 13
BONUS_ROW = 6
TOTAL_ROW = 14

# Where the page stands on the screen: which of the controls of a turn (the
# dice, Roll, Hold all) are not wholly on screen or lie under something else,
# and which rows of the sheet are wholly on screen and uncovered. An element
# counts as seen when the point at its centre hits it.
SCREEN_JS = """
const seen = (e) => {
  const r = e.getBoundingClientRect();
  if (r.height === 0 || r.top < 0 || r.bottom > window.innerHeight || r.left < 0 || r.right > window.innerWidth) {
    return false;
  }
  const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
  return hit !== null && (hit === e || e.contains(hit));
};
const controls = Array.from(document.querySelectorAll('#dice .die'))
  .concat([document.getElementById('rollButton'), document.getElementById('holdAllButton')]);
return {
  hidden: controls.filter((e) => !seen(e)).map((e) => e.id || e.getAttribute('aria-label')),
  rows: Array.from(document.querySelectorAll('#sheetBody tr')).map((tr, row) => (seen(tr.cells[0]) ? row : -1))
    .filter((row) => row >= 0),
};
"""

# The rows whose cell in the given column holds a button that chooses it, and
# for each how it is marked apart from its colour: the text drawn before it
# and its border's style.
CHOOSABLE_JS = """
return Array.from(document.querySelectorAll('#sheetBody tr')).map((tr, row) => {
  const button = tr.cells[arguments[0]].querySelector('button.choose');
  return button ? [row, getComputedStyle(button, '::before').content, getComputedStyle(button).borderTopStyle]
                : null;
}).filter((entry) => entry !== null);
"""


def start_game_server(database, port=0, options=()):
    """Starts the server and returns it with the address it printed."""
    process = subprocess.Popen(
        [SERVER, "--port", str(port), "--site", SITE, "--database", database, *options],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    lines = queue.Queue()

    def read():
        for line in process.stdout:
            lines.put(line)
        lines.put(None)

    threading.Thread(target=read, daemon=True).start()
    deadline = time.monotonic() + 20
    seen = ""
    while time.monotonic() < deadline:
        try:
            line = lines.get(timeout=max(0.01, deadline - time.monotonic()))
        except queue.Empty:
            break
        if line is None:
            break
        seen += line
        found = re.search(r"listening on (http://127\.0\.0\.1:\d+/)", line)
        if found:
            return process, found.group(1)
    process.kill()
    process.wait(timeout=10)
    raise RuntimeError("the server printed no address: " + seen)


def stop_game_server(process):
    process.terminate()
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(timeout=10)


def read_language_file(name):
    """The keys and texts of one of the game's language files."""
    with open(os.path.join(SOURCE, "data", name), encoding="utf-8-sig") as source:
        pairs = (line.split(" = ", 1) for line in source.read().splitlines()
                 if " = " in line and not line.startswith(";"))
        return {key: value for key, value in pairs}


def documented_refusals():
    """The reasons of the refusal table in docs/online-protocol.md."""
    with open(os.path.join(SOURCE, "docs", "online-protocol.md"), encoding="utf-8") as source:
        document = source.read()
    header = "| `reason` | when |\n|---|---|\n"
    table = document[document.index(header) + len(header):]
    table = table[:table.index("\n\n")]
    return re.findall(r"^\| `([a-z-]+)` \|", table, re.MULTILINE)


def page_table(name):
    """A table of online.js, `const NAME = { key: 'text', ... };`, as a dict."""
    with open(os.path.join(SITE, "online.js"), encoding="utf-8") as source:
        script = source.read()
    body = re.search(r"const %s = \{\n(.*?)\n  \};" % name, script, re.DOTALL).group(1)
    entries = re.findall(r"^ *'?([A-Za-z-]+)'?: (?:'([^']*)'|\"([^\"]*)\"),$", body, re.MULTILINE)
    if len(entries) != len(body.splitlines()):
        raise AssertionError("a line of %s in online.js is not a simple entry" % name)
    return {key: single or double for key, single, double in entries}


class HeldConnection:
    """A WebSocket client of the game server that says nothing: it holds one
    of the server's connections until closed."""

    def __init__(self, url):
        host, port = re.match(r"http://([0-9.]+):(\d+)/", url).groups()
        self.socket = socket.create_connection((host, int(port)), timeout=10)
        key = base64.b64encode(os.urandom(16)).decode()
        self.socket.sendall(("GET /play HTTP/1.1\r\nHost: %s:%s\r\nUpgrade: websocket\r\n"
                             "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\n"
                             "Sec-WebSocket-Version: 13\r\n\r\n" % (host, port, key)).encode())
        answer = b""
        while b"\r\n\r\n" not in answer and len(answer) < 4096:
            chunk = self.socket.recv(4096)
            if not chunk:
                break
            answer += chunk
        if not answer.startswith(b"HTTP/1.1 101"):
            raise RuntimeError("no WebSocket: " + answer.decode(errors="replace"))

    def close(self):
        self.socket.close()


class Page:
    """One browser showing the site: a player's device."""

    def __init__(self, width=1280, height=900):
        self.browser = make_browser()
        self.browser.set_window_size(width, height)

    def quit(self):
        self.browser.quit()

    def emulate_phone(self, width=320, height=640):
        """A phone's screen: the page's viewport is exactly width by height."""
        self.browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": 1, "mobile": True})

    def screen(self):
        return self.js(SCREEN_JS)

    def dialog_open(self, element_id):
        return self.js("return document.getElementById(arguments[0]).open", element_id)

    def returns(self):
        """The start page's returns to a room, as shown."""
        return self.js("return Array.from(document.querySelectorAll('#start button[data-room]'))"
                       ".filter((b) => b.getClientRects().length > 0).map((b) => b.textContent)")

    def js(self, script, *args):
        return self.browser.execute_script(script, *args)

    def wait_for(self, condition, what, timeout=15):
        try:
            WebDriverWait(self.browser, timeout, poll_frequency=0.02).until(lambda _: condition())
        except TimeoutException:
            raise AssertionError("timed out waiting for " + what) from None

    def open(self, url):
        self.browser.get(url)
        self.wait_for(lambda: self.js("return document.body.classList.contains('ready')"), "the page to start")

    def watch_socket(self):
        """From the next page on, keeps the page's WebSocket in window.roomSocket,
        so that receive() can hand the page a message as if from the server."""
        self.browser.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": """
            window.WebSocket = class extends window.WebSocket {
              constructor(...args) { super(...args); window.roomSocket = this; }
            };"""})

    def receive(self, message):
        self.js("window.roomSocket.dispatchEvent(new MessageEvent('message', {data: arguments[0]}))",
                json.dumps(message))

    def stored_token(self, code):
        return self.js("return localStorage.getItem(arguments[0])", SEAT_PREFIX + code)

    def by_id(self, element_id):
        return self.browser.find_element(By.ID, element_id)

    def text(self, element_id):
        return self.js("const e = document.getElementById(arguments[0]); return e ? e.textContent : null",
                       element_id)

    def shown(self, element_id):
        return self.js("const e = document.getElementById(arguments[0]);"
                       "return !!e && e.getClientRects().length > 0", element_id)

    def seq(self):
        return self.js("const e = document.getElementById('online'); return e ? e.dataset.seq || '' : ''")

    def seats(self):
        """The seat list as shown: each seat's name and flags."""
        return self.js("return Array.from(document.querySelectorAll('#onlineSeatList li'))"
                       ".map((li) => li.textContent)")

    def scores(self):
        """The players' cells of the sheet, row by row, without the row names."""
        return self.js("return Array.from(document.querySelectorAll('#sheetBody tr'))"
                       ".map((tr) => Array.from(tr.querySelectorAll('td')).map((td) => td.textContent))")

    def row_label(self, row):
        return self.js("return document.querySelectorAll('#sheetBody tr')[arguments[0]].cells[0].textContent", row)

    def my_turn(self):
        return self.js("return !document.getElementById('rollButton').disabled"
                       " || document.querySelector('#sheetBody button.choose') !== null")

    def fill_form(self, name, seats=None):
        self.wait_for(lambda: self.shown("onlineForm"), "the room's form")
        field = self.by_id("onlineName")
        field.clear()
        field.send_keys(name)
        if seats is not None:
            self.js("document.getElementById('onlineSeats').value = arguments[0]", str(seats))
        self.by_id("onlineSubmit").click()

    def switch_language(self, entry):
        self.by_id("menuTools").click()
        self.browser.find_element(By.CSS_SELECTOR, '.language[data-entry="%d"]' % entry).click()

    def mute(self):
        self.by_id("menuTools").click()
        self.by_id("itemOptions").click()
        self.wait_for(lambda: self.js("return document.getElementById('optionsDialog').open"), "the options")
        if not self.by_id("soundBox").is_selected():
            self.by_id("soundBox").click()
        self.by_id("applyButton").click()

    def count_roll_sounds(self):
        self.js("""window.rollSounds = 0;
                   const start = AudioBufferSourceNode.prototype.start;
                   AudioBufferSourceNode.prototype.start = function (...a) {
                     window.rollSounds++; return start.apply(this, a); };""")

    def announcement(self):
        return self.js("const d = document.getElementById('messageDialog');"
                       "return d.open ? document.getElementById('messageText').textContent : null")

    def close_announcement(self):
        self.by_id("messageOk").click()
        self.wait_for(lambda: self.announcement() is None, "the announcement to close")


class OnlinePageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="tumblevale-online-")
        cls.server, cls.url = start_game_server(os.path.join(cls.folder.name, "rooms.sqlite"))
        cls.pages = []

    @classmethod
    def tearDownClass(cls):
        cls.server.terminate()
        try:
            cls.server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            cls.server.kill()
            cls.server.wait(timeout=10)
        cls.folder.cleanup()

    def tearDown(self):
        for page in self.pages:
            page.quit()
        self.pages.clear()

    def page(self, width=1280, height=900):
        made = Page(width, height)
        self.pages.append(made)
        return made

    # ---- helpers ----------------------------------------------------------

    def create_room(self, page, name, seats, url=None):
        page.open(url or self.url)
        page.wait_for(lambda: page.shown("playOnline"), "Play online")
        page.by_id("playOnline").click()
        page.fill_form(name, seats)
        page.wait_for(lambda: "?room=" in (page.text("onlineLink") or ""), "the room's link")
        link = page.text("onlineLink")
        self.assertRegex(link, r"^http://127\.0\.0\.1:\d+/\?room=[0-9]{13}$")
        self.assertEqual(page.js("return location.search"), "?room=" + link.split("=")[1])
        return link

    def join_room(self, page, link, name):
        page.open(link)
        page.fill_form(name)

    def wait_all(self, pages, condition, what):
        for page in pages:
            page.wait_for(lambda: condition(page), what)

    def act(self, player, pages, click):
        """Clicks on the player's page and waits until every page shows the move."""
        before = player.seq()
        click()
        self.wait_all(pages, lambda p: p.seq() != before, "the move to reach every page")

    def play_turn(self, player, pages, hold=False):
        self.act(player, pages, lambda: player.by_id("rollButton").click())
        if hold:
            self.act(player, pages, lambda: player.browser.find_elements(By.CSS_SELECTOR, "#dice .die")[0].click())
        self.act(player, pages, lambda: player.by_id("rollButton").click())
        player.wait_for(lambda: player.js("return document.querySelector('#sheetBody button.choose') !== null"),
                        "a free row to choose")
        self.act(player, pages, lambda: player.browser.find_element(By.CSS_SELECTOR, "#sheetBody button.choose").click())

    def current(self, pages):
        """The page whose turn it is; every other page has no control to move with."""
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            turns = [page for page in pages if page.my_turn()]
            if len(turns) == 1:
                return turns[0]
            time.sleep(0.05)
        self.fail("no single page has the turn")

    # ---- scenarios --------------------------------------------------------

    def test_two_pages_play_a_whole_game_through_the_server(self):
        ann, bob = self.page(), self.page(390, 844)
        link = self.create_room(ann, '<b>Ann</b> & "co"', 2)
        # The creator waits for the second seat, with the link to send.
        ann.wait_for(lambda: ann.text("onlineStatus") == "The game starts when every seat is taken.", "the wait")
        ann.by_id("onlineCopy").click()
        ann.wait_for(lambda: ann.text("onlineStatus") == "Link copied.", "the link to be copied")
        self.assertFalse(ann.shown("game"))
        self.join_room(bob, link, "Bob")
        pages = [ann, bob]
        self.wait_all(pages, lambda p: p.shown("game"), "the game to start on both pages")
        # The status line says whose turn it is from the start, on the
        # creator's page too, where it said last that the link was copied.
        ann.wait_for(lambda: ann.text("onlineStatus") == "Your turn.", "Ann's turn on her page")
        bob.wait_for(lambda: bob.text("onlineStatus") == 'To play: <b>Ann</b> & "co"', "Ann's turn on Bob's")
        # A name is shown as text, never as markup.
        self.assertEqual(ann.js("return document.querySelectorAll('#online b, #sheetHead b').length"), 0)
        self.assertEqual(bob.seats(), ['<b>Ann</b> & "co"', "Bob (you)"])
        self.assertEqual(ann.seats(), ['<b>Ann</b> & "co" (you)', "Bob"])
        self.assertFalse(ann.shown("onlineInvite"))

        # Each page has its own sound option and language.
        bob.mute()
        bob.switch_language(1)
        bob.wait_for(lambda: bob.row_label(0) == "Neunen", "German row names")
        self.assertEqual(ann.row_label(0), "Nines")
        time.sleep(0.5)  # the roll sound is decoded after the page starts
        for page in pages:
            page.count_roll_sounds()

        for turn in range(2 * PLAYER_ROWS):
            player = self.current(pages)
            other = bob if player is ann else ann
            self.assertTrue(other.by_id("rollButton").get_property("disabled"))
            self.assertTrue(other.js("return document.querySelector('#dice .die').disabled"))
            self.play_turn(player, pages, hold=turn == 2)
            self.assertEqual(ann.scores(), bob.scores())
            if turn == 4:
                # Bob's page goes away: Ann sees him missing; his link takes
                # his seat back by itself.
                bob.browser.get("about:blank")
                ann.wait_for(lambda: ann.seats()[1] == "Bob (away)", "Bob to be shown away")
                bob.open(link)
                bob.wait_for(lambda: bob.shown("game"), "Bob's seat to come back")
                ann.wait_for(lambda: ann.seats()[1] == "Bob", "Bob to be back")
                self.assertEqual(bob.seats()[1], "Bob (Sie)")
                self.assertEqual(ann.scores(), bob.scores())
            if turn == 9:
                # A reload in the middle of the game resumes the seat.
                bob.browser.refresh()
                bob.wait_for(lambda: bob.js("return document.body.classList.contains('ready')"), "the reload")
                bob.wait_for(lambda: bob.shown("game") and bob.scores() == ann.scores(), "the reloaded room")
                time.sleep(0.5)
                bob.count_roll_sounds()

        # The end reaches both pages, each in its own language.
        self.wait_all(pages, lambda p: p.announcement() is not None, "the announcement")
        totals = [int(text) for text in ann.scores()[TOTAL_ROW]]
        if totals[0] == totals[1]:
            expected = ("It's a tie!", "Unentschieden!")
        else:
            winner = ['<b>Ann</b> & "co"', "Bob"][totals.index(max(totals))]
            expected = (winner + " wins!", winner + " gewinnt!")
        self.assertEqual((ann.announcement(), bob.announcement()), expected)
        # Ann heard every roll; Bob, who muted them, none since his reload.
        self.assertEqual(ann.js("return window.rollSounds"), 4 * PLAYER_ROWS)
        self.assertEqual(bob.js("return window.rollSounds"), 0)

        # Only the creator starts the next game.
        for page in pages:
            page.close_announcement()
        self.assertFalse(bob.shown("onlineNewGame"))
        self.assertTrue(ann.shown("onlineNewGame"))
        ann.by_id("onlineNewGame").click()
        self.wait_all(pages, lambda p: p.scores()[0] == ["", ""] and p.my_turn() == (p is ann),
                      "a new game with Ann first")
        self.assertFalse(ann.shown("onlineNewGame"))

    def test_refusals_are_shown_in_the_players_language(self):
        ann, bob = self.page(), self.page()
        link = self.create_room(ann, "Ann", 2)
        self.join_room(bob, link, "Bob")
        bob.wait_for(lambda: bob.shown("game"), "the game")

        # A third person with the link finds every seat taken.
        bob.js("localStorage.removeItem(arguments[0])", SEAT_PREFIX + link.split("=")[1])
        bob.open(link)
        bob.switch_language(1)
        bob.fill_form("Cleo")
        bob.wait_for(lambda: bob.text("onlineStatus") == "Alle Plätze dieses Raums sind besetzt.", "room-full")
        # A name of spaces only.
        bob.fill_form("   ")
        bob.wait_for(lambda: bob.text("onlineStatus") == "Bitte geben Sie einen Namen mit 1 bis 32 Zeichen ein.",
                     "bad-name")
        # A room that does not exist.
        bob.open(link[:-13] + "1234567890123")
        bob.fill_form("Cleo")
        bob.wait_for(lambda: bob.text("onlineStatus") == "Diesen Raum gibt es nicht oder nicht mehr.", "no-room")
        self.assertFalse(bob.shown("onlineForm"))
        self.assertEqual(bob.text("onlineLeave"), "Zurück")

    def test_every_refusal_has_a_text_in_every_language(self):
        reasons = documented_refusals()
        self.assertIn("server-full", reasons, "the refusal table of docs/online-protocol.md")
        reason_keys = page_table("ReasonKeys")
        defaults = page_table("Defaults")
        # The page names a text for every documented reason and the server's
        # newest one, rather than leaving them to the text of an unknown one.
        self.assertEqual([reason for reason in reasons + ["too-many-moves"] if reason not in reason_keys], [])
        languages = {name: read_language_file(name + ".lang") for name in ("en", "de", "bg")}
        for key in list(reason_keys.values()) + ["refusedMove"]:
            for name, texts in languages.items():
                self.assertTrue(texts.get(key), "%s.lang has no text for %s" % (name, key))
            # The page's own English stands in for a file that lacks a key.
            self.assertEqual(defaults.get(key), languages["en"][key], key)
        self.assertEqual(read_language_file("en.lang")["refusedTooManyMoves"],
                         "This turn has had too many holds; roll or choose a row.")

        # Each refusal shows its text as plain text, whole on a phone; a
        # reason of a newer server shows the general one.
        ann, bob = self.page(), self.page(320, 800)
        bob.watch_socket()
        link = self.create_room(ann, "Ann", 2)
        self.join_room(bob, link, "Bob")
        bob.wait_for(lambda: bob.shown("game"), "the game")
        for entry, name in enumerate(("en", "de", "bg")):
            bob.switch_language(entry)
            bob.wait_for(lambda: bob.js("return document.documentElement.lang") == name, "the language")
            for reason in sorted(reason_keys) + ["a-newer-reason"]:
                bob.receive({"v": 1, "type": "refused", "reason": reason, "message": "<b>English</b>"})
                where = "%s, %s" % (name, reason)
                self.assertEqual(bob.text("onlineStatus"), languages[name][reason_keys.get(reason, "refusedMove")],
                                 where)
                self.assertEqual(bob.js("return document.getElementById('onlineStatus').children.length"), 0)
                self.assertEqual(bob.js(OVERFLOWING_JS), [], where)
        # Refusals of moves change nothing: the seat and the game stay.
        self.assertEqual(bob.seats(), ["Ann", "Bob (вие)"])
        self.assertTrue(bob.stored_token(link.split("=")[1]))

    def test_a_seat_outlives_a_full_server(self):
        database = os.path.join(self.folder.name, "full.sqlite")
        servers = [start_game_server(database)]
        self.addCleanup(lambda: [stop_game_server(process) for process, _ in servers])
        url = servers[0][1]
        ann = self.page()
        link = self.create_room(ann, "Ann", 2, url)
        code = link.split("=")[1]
        token = ann.stored_token(code)
        self.assertRegex(token, "^[0-9a-f]{32}$")
        # Once the page's offline copy is in charge, the page comes back
        # without a connection to the server.
        ann.wait_for(lambda: ann.js("return navigator.serviceWorker.controller !== null"), "the offline copy")
        ann.browser.get("about:blank")

        # The server comes back with room for one connection, and another
        # client holds it: the returning page is refused, keeps its seat's
        # key and says why, and keeps asking.
        stop_game_server(servers[0][0])
        servers.append(start_game_server(database, int(url.rsplit(":", 1)[1].strip("/")),
                                         ["--max-connections", "1"]))
        held = HeldConnection(url)
        try:
            ann.open(link)
            ann.wait_for(lambda: ann.text("onlineStatus") == "The server is full. Please try again later.",
                         "the refusal")
            self.assertEqual(ann.stored_token(code), token)
            time.sleep(2)
            self.assertEqual(ann.text("onlineStatus"), "The server is full. Please try again later.")
            self.assertEqual(ann.stored_token(code), token)
        finally:
            held.close()

        # Room again: the page takes its seat back by itself.
        ann.wait_for(lambda: ann.seats() == ["Ann (you)", " (free)"]
                     and ann.text("onlineStatus") == "The game starts when every seat is taken.",
                     "the seat to come back", timeout=40)
        self.assertEqual(ann.stored_token(code), token)
        self.assertFalse(ann.shown("onlineForm"))

    def test_a_static_host_offers_no_online_play(self):
        web_page_test.SITE = SITE
        static = web_page_test.start_server()
        try:
            page = self.page()
            page.open("http://127.0.0.1:%d/?room=1234567890123" % static.server_address[1])
            time.sleep(0.5)
            self.assertIsNone(page.text("playOnline"))
            self.assertFalse(page.shown("online"))
            self.assertTrue(page.shown("start"))
            paths = [path for path, _ in static.requests]
            self.assertFalse([path for path in paths if "online" in path])
            self.assertEqual([(path, code) for path, code in static.requests if code >= 400], [])
        finally:
            static.shutdown()
            static.server_close()

    # Every control is 24 by 24 at least, and on a phone every button and
    # score row a finger's 44 pixels tall.
    SMALL_CONTROLS_JS = """
        const least = window.innerWidth < 600 ? 44 : 24;
        const shown = (e) => e.getClientRects().length > 0 && !e.closest('dialog:not([open])');
        const controls = Array.from(document.querySelectorAll('button, select, input')).filter(shown)
          .filter((e) => {
            const r = e.getBoundingClientRect();
            return r.width < 24 || r.height < (e.type === 'checkbox' ? 24 : least);
          });
        const rows = Array.from(document.querySelectorAll('#sheetBody tr')).filter(shown)
          .filter((e) => e.getBoundingClientRect().height < least);
        return controls.concat(rows).map((e) => {
          const r = e.getBoundingClientRect();
          return (e.id || e.className || e.tagName) + ' ' + r.width + 'x' + r.height;
        });"""

    def test_computer_seats_the_away_hand_over_and_watching(self):
        ann, bob, cleo = self.page(), self.page(), self.page()
        ann.watch_socket()
        # The create form asks who takes each seat after the creator's, as
        # many as the room has, and the away time.
        ann.open(self.url)
        ann.wait_for(lambda: ann.shown("playOnline"), "Play online")
        ann.by_id("playOnline").click()
        ann.wait_for(lambda: ann.shown("onlineForm"), "the form")
        ann.js("const s = document.getElementById('onlineSeats'); s.value = '3';"
               "s.dispatchEvent(new Event('change'))")
        self.assertEqual([ann.shown("onlineSeat%d" % n) for n in (2, 3, 4)], [True, True, False])
        self.assertEqual(ann.js("return Array.from(document.getElementById('onlineSeat3').options)"
                                ".map((o) => o.textContent)"), ["Player", "Computer", "Stronger computer"])
        self.assertEqual(ann.js("return document.getElementById('onlineAwayMin').value"), "2")
        self.assert_accessible(ann, "the create form with its seats")
        ann.js("document.getElementById('onlineSeat3').value = '2'")
        ann.fill_form("Ann")
        ann.wait_for(lambda: "?room=" in (ann.text("onlineLink") or ""), "the room's link")
        link = ann.text("onlineLink")
        ann.wait_for(lambda: ann.seats() == ["Ann (you)", " (free)", "Stronger computer"], "the seat list")

        self.join_room(bob, link, "Bob")
        pages = [ann, bob]
        self.wait_all(pages, lambda p: p.shown("game"), "the game")
        self.assertEqual(bob.seats(), ["Ann", "Bob (you)", "Stronger computer"])
        self.play_turn(ann, pages)
        self.play_turn(bob, pages)
        # The computer plays its seat at its pace; nobody's controls move it.
        self.wait_all(pages, lambda p: p.text("onlineStatus") == "To play: Stronger computer", "the computer's turn")
        self.assertFalse(ann.my_turn() or bob.my_turn())
        ann.wait_for(lambda: ann.my_turn(), "Ann's turn after the computer's", timeout=20)
        self.assertEqual(len([cell for cell in ann.scores()[0:TOTAL_ROW] if cell[2] != ""]), 1)
        self.assertEqual(ann.scores(), bob.scores())

        # A third person finds every seat taken and is offered to watch.
        cleo.open(link)
        cleo.switch_language(2)
        cleo.fill_form("Cleo")
        cleo.wait_for(lambda: cleo.shown("onlineWatch"), "the offer to watch")
        self.assertEqual(cleo.text("onlineWatch"), "Гледай")
        cleo.by_id("onlineWatch").click()
        cleo.wait_for(lambda: cleo.shown("game") and cleo.scores() == ann.scores(), "the board to watch")
        self.assertEqual(cleo.seats(), ["Ann", "Bob", "По-силен компютър"])
        self.assertTrue(cleo.text("onlineStatus").startswith("Вие гледате."))
        self.assertFalse(cleo.my_turn())
        self.assertTrue(cleo.js("return document.querySelector('#dice .die').disabled"))
        self.wait_all(pages, lambda p: p.text("onlineWatchers") == "1 watching", "the watcher's count")
        self.assert_accessible(cleo, "the watcher's room")
        self.play_turn(ann, pages + [cleo])
        self.assertEqual(cleo.scores(), ann.scores())
        self.assertFalse(cleo.shown("onlineHandOver"))

        # The seat of a player away on their turn: the others are offered to
        # hand it to the computer, and the button says so to the server.
        ann.js("window.sent = []; const send = window.roomSocket.send.bind(window.roomSocket);"
               "window.roomSocket.send = (text) => { window.sent.push(JSON.parse(text)); send(text); };")
        state = {"v": 1, "type": "state", "room": link.split("=")[1], "seq": 10 ** 6, "game": 1,
                 "seats": [{"seat": 1, "name": "Ann", "connected": True},
                           {"seat": 2, "name": "Bob", "connected": False},
                           {"seat": 3, "name": "", "connected": True, "computer": 2}],
                 "started": True, "currentPlayer": 2, "rollCount": 0, "rollEnabled": True,
                 "holdAllEnabled": False, "holdAllPressed": False, "scoreListEnabled": False,
                 "faces": [""] * 5, "held": [False] * 5, "hand": -1,
                 "cells": [["", "", ""]] * 15, "marks": [[0, 0, 0]] * 15,
                 "event": None, "result": None, "away": 60, "awaySeat": 2, "watchers": 1}
        ann.receive(state)
        ann.wait_for(lambda: ann.shown("onlineHandOver"), "the hand-over button")
        self.assertEqual(ann.text("onlineHandOver"), "Let the computer play for Bob")
        ann.by_id("onlineHandOver").click()
        ann.wait_for(lambda: ann.js("return window.sent.length") == 1, "the hand-over to be sent")
        self.assertEqual(ann.js("return window.sent[0]"), {"v": 1, "type": "handOver", "seat": 2})
        # Bob is there, so the server refuses it, and the page says so.
        ann.wait_for(lambda: ann.text("onlineStatus") == "That move is not allowed now.", "the refusal")
        state["seats"][1]["computer"] = 1
        state["awaySeat"] = 0
        state["seq"] += 1
        ann.receive(state)
        ann.wait_for(lambda: ann.seats()[1] == "Bob (away, computer plays)", "the seat list to say who plays")
        self.assertFalse(ann.shown("onlineHandOver"))

    def assert_fits(self, pages, where):
        for entry in range(3):
            for page in pages:
                page.switch_language(entry)
            for width in (320, 599, 600, 1280):
                for page in pages:
                    page.browser.set_window_size(width, 800)
                    what = "%s, language %d, %d px" % (where, entry, width)
                    self.assertEqual(page.js(OVERFLOWING_JS), [], what)
                    self.assertEqual(page.js(self.SMALL_CONTROLS_JS), [], what)

    def test_every_text_whole_and_every_control_large_enough(self):
        ann, bob = self.page(), self.page()
        ann.open(self.url)
        ann.wait_for(lambda: ann.shown("playOnline"), "Play online")
        self.assert_fits([ann], "the start page")
        link = self.create_room(ann, "Anneliese-Marie Oberhuber", 3)
        self.join_room(bob, link, "Bob")
        bob.wait_for(lambda: len(bob.seats()) == 3 and bob.seats()[1].startswith("Bob"), "Bob's seat")
        self.assert_fits([ann, bob], "the waiting room")
        cleo = self.page()
        self.join_room(cleo, link, "Cleo")
        self.wait_all([ann, bob], lambda p: p.shown("game"), "the game")
        player = self.current([ann, bob, cleo])
        self.act(player, [player], lambda: player.by_id("rollButton").click())
        self.act(player, [player], lambda: player.by_id("rollButton").click())
        self.assert_fits([ann, bob], "the game")

    # ---- a phone ----------------------------------------------------------

    def assert_accessible(self, page, where):
        self.assertEqual(accessibility_findings(page.browser), [], "axe-core: " + where)

    def test_a_phone_plays_with_one_thumb(self):
        english = read_language_file("en.lang")
        phone, desk = self.page(), self.page()
        phone.emulate_phone()
        link = self.create_room(phone, "Jonas", 2)
        self.join_room(desk, link, "Mira")
        pages = [phone, desk]
        phone.wait_for(lambda: phone.shown("game") and phone.my_turn(), "Jonas's turn")

        # The dice, Roll and Hold all are on screen with rows of the sheet
        # wherever the page is scrolled, and the end of the page shows the
        # sheet's last row above them.
        for where, scroll in (("top", "0"), ("middle", "document.documentElement.scrollHeight / 3"),
                              ("end", "document.documentElement.scrollHeight")):
            phone.js("window.scrollTo(0, %s)" % scroll)
            screen = phone.screen()
            self.assertEqual(screen["hidden"], [], where)
            self.assertGreaterEqual(len(screen["rows"]), 3, where)
        self.assertIn(TOTAL_ROW, screen["rows"])
        phone.js("window.scrollTo(0, 0)")
        self.assertIn(0, phone.screen()["rows"])

        # The player's own column is headed by "you"; the player whose turn it
        # is, in the seat list and the sheet's head, is marked by a sign that
        # is no underline.
        self.assertEqual(phone.js("return document.querySelectorAll('#sheetHead > *')[1].textContent"),
                         "Jonas" + english["onlineYou"])
        for page in pages:
            marks = page.js("""
                return ['#onlineSeatList li[aria-current] .name', '#sheetHead th.current'].map((s) => {
                  const e = document.querySelector(s);
                  return [getComputedStyle(e).textDecorationLine, getComputedStyle(e, '::before').content];
                })""")
            for decoration, sign in marks:
                self.assertEqual(decoration, "none")
                self.assertNotIn(sign, ("none", "normal", '""'))

        for turn in range(2):
            choose_text = lambda: phone.js("const e = document.getElementById('onlineChoose');"
                                           "return e && e.getClientRects().length > 0 ? e.textContent : ''")
            self.act(phone, pages, lambda: phone.by_id("rollButton").click())
            self.assertEqual(phone.js(CHOOSABLE_JS, 1), [])
            self.assertEqual(choose_text(), "")
            self.act(phone, pages, lambda: phone.by_id("rollButton").click())
            # After the second roll every free row of the player's column,
            # and no other, is marked by a sign and a dashed frame, and a line
            # beside the dice asks for one.
            free = [row for row, cells in enumerate(phone.scores())
                    if cells[0] == "" and row not in (BONUS_ROW, TOTAL_ROW)]
            self.assertEqual(len(free), PLAYER_ROWS - turn)
            marked = phone.js(CHOOSABLE_JS, 1)
            self.assertEqual([row for row, _, _ in marked], free)
            for row, sign, border in marked:
                self.assertNotIn(sign, ("none", "normal", '""'), row)
                self.assertEqual(border, "dashed", row)
            self.assertEqual(choose_text(), english["onlineChoose"])
            self.assertEqual(phone.text("onlineStatus"), english["onlineChoose"])
            self.assertEqual(phone.screen()["hidden"], [])
            if turn == 0:
                self.assert_accessible(phone, "a phone choosing a row")
                for scheme in ("light", "dark"):
                    phone.browser.execute_cdp_cmd("Emulation.setEmulatedMedia", {
                        "features": [{"name": "prefers-color-scheme", "value": scheme}]})
                    self.assertEqual(phone.js(CONTRAST_JS), [], scheme)
                phone.browser.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": []})

            # A row far down the sheet, scrolled to from the top of the page as
            # the keyboard's focus scrolls, comes into view above the bar, not
            # under it, and one tap chooses it.
            row = free[-1 - turn]
            phone.js("window.scrollTo(0, 0)")
            button = phone.browser.find_elements(By.CSS_SELECTOR, "#sheetBody tr")[row].find_element(
                By.CSS_SELECTOR, "button.choose")
            phone.js("arguments[0].scrollIntoView({block: 'end'})", button)
            self.assertIn(row, phone.screen()["rows"])
            self.act(phone, pages, button.click)
            self.wait_all(pages, lambda p: p.scores()[row][0] != "", "the row to be filled")
            self.assertEqual(choose_text(), "")
            self.assertFalse(phone.my_turn())
            self.play_turn(desk, pages)

    def test_leaving_asks_first_and_the_start_page_returns_to_the_room(self):
        languages = [read_language_file(name + ".lang") for name in ("en", "de", "bg")]
        ann, bob = self.page(), self.page()
        ann.emulate_phone()
        link = self.create_room(ann, "Ann", 2)
        code = link.split("=")[1]
        self.join_room(bob, link, "Bob")
        self.wait_all([ann, bob], lambda p: p.shown("game"), "the game")

        # Leaving asks first, in the page's language; No, Escape and Cancel
        # keep the page in the room and the seat connected.
        for entry, texts in enumerate(languages):
            ann.switch_language(entry)
            ann.wait_for(lambda: ann.text("onlineLeave") == texts["onlineLeave"], "the language")
            ann.by_id("onlineLeave").click()
            ann.wait_for(lambda: ann.dialog_open("confirmDialog"), "the question")
            self.assertEqual((ann.text("confirmCaption"), ann.text("confirmText"), ann.text("confirmYes")),
                             (texts["onlineLeave"], texts["onlineLeaveAsk"], texts["onlineLeave"]))
            self.assertEqual(ann.js("return document.activeElement.id"), "confirmNo")
            self.assertEqual(ann.js(OVERFLOWING_JS), [], texts["onlineLeave"])
            self.assertEqual(ann.js(self.SMALL_CONTROLS_JS), [], texts["onlineLeave"])
            self.assert_accessible(ann, "the question to leave, language %d" % entry)
            if entry == 1:
                ann.browser.switch_to.active_element.send_keys(Keys.ESCAPE)
            else:
                ann.by_id("confirmNo").click()
            ann.wait_for(lambda: not ann.dialog_open("confirmDialog"), "the question to close")
        time.sleep(0.3)
        self.assertTrue(ann.shown("game"))
        self.assertEqual(ann.js("return location.search"), "?room=" + code)
        self.assertEqual(bob.seats()[0], "Ann")

        # Yes leaves for the start page; the seat stays Ann's, and the start
        # page offers to go back to it.
        ann.switch_language(0)
        ann.by_id("onlineLeave").click()
        ann.wait_for(lambda: ann.dialog_open("confirmDialog"), "the question")
        ann.by_id("confirmYes").click()
        ann.wait_for(lambda: ann.shown("start") and ann.returns() == ["Back to room " + code], "the return")
        bob.wait_for(lambda: bob.seats()[0] == "Ann (away)", "Ann to be shown away")
        self.assert_accessible(ann, "the start page with a return")
        ann.browser.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
        self.assert_fits([ann], "the start page with a return")
        ann.emulate_phone()
        ann.switch_language(0)

        # A key of a room that is gone is offered after the room entered last,
        # and once refused it is forgotten.
        ann.js("localStorage.setItem(arguments[0], arguments[1])", SEAT_PREFIX + "1234567890123", "0" * 32)
        ann.open(self.url)
        ann.wait_for(lambda: len(ann.returns()) == 2, "both returns")
        self.assertEqual(ann.returns(), ["Back to room " + code, "Back to room 1234567890123"])
        ann.browser.find_element(By.CSS_SELECTOR, '#start button[data-room="1234567890123"]').click()
        ann.wait_for(lambda: ann.text("onlineStatus") == languages[0]["refusedNoRoom"], "no-room")
        self.assertIsNone(ann.stored_token("1234567890123"))
        # Before a seat is taken, Back goes to the start page at once.
        ann.open(self.url)
        ann.wait_for(lambda: ann.returns() == ["Back to room " + code], "the one return left")
        ann.by_id("playOnline").click()
        ann.wait_for(lambda: ann.shown("onlineForm"), "the form")
        ann.by_id("onlineLeave").click()
        ann.wait_for(lambda: ann.shown("start"), "the start page")
        self.assertFalse(ann.dialog_open("confirmDialog"))

        # The return takes the seat back, with the game as it stands.
        ann.wait_for(lambda: ann.returns() == ["Back to room " + code], "the return")
        ann.browser.find_element(By.CSS_SELECTOR, "#start button[data-room]").click()
        ann.wait_for(lambda: ann.shown("game") and ann.seats() == ["Ann (you)", "Bob"], "Ann's seat")
        bob.wait_for(lambda: bob.seats()[0] == "Ann", "Ann to be back")
        self.assertEqual(ann.js("return location.search"), "?room=" + code)
        self.assertEqual(ann.scores(), bob.scores())
        self.assertTrue(ann.my_turn())

    def capture(self, page, width, height, whole_page):
        """A picture of the page: the whole page, or only what its screen
        shows, as a phone's screen shows it."""
        if whole_page:
            height = max(page.js("return document.documentElement.scrollHeight"), height)
        return page.browser.execute_cdp_cmd("Page.captureScreenshot", {
            "format": "png", "captureBeyondViewport": whole_page,
            "clip": {"x": 0, "y": 0, "width": width, "height": height, "scale": 1}})["data"]

    def save_side_by_side(self, shots, name):
        sheet = self.page(1280 + 3 * 320 + 80, 1200)
        sheet.browser.get("data:text/html,<body style='margin:0;background:%23777;display:flex;gap:16px;"
                          "padding:16px;align-items:flex-start;width:max-content'>"
                          + "".join("<img src='data:image/png;base64,%s'>" % shot for shot in shots))
        sheet.wait_for(lambda: sheet.js("return Array.from(document.images).every((i) => i.complete)"),
                       "the pictures")
        # The pictures' own extent with the body's padding: the page has no
        # doctype, and a body in quirks mode fills the window's height.
        width, height = sheet.js("const boxes = Array.from(document.images).map((i) => i.getBoundingClientRect());"
                                 "return [Math.ceil(Math.max(...boxes.map((b) => b.right))) + 16,"
                                 "        Math.ceil(Math.max(...boxes.map((b) => b.bottom))) + 16]")
        shot = sheet.browser.execute_cdp_cmd("Page.captureScreenshot", {
            "format": "png", "captureBeyondViewport": True,
            "clip": {"x": 0, "y": 0, "width": width, "height": height, "scale": 1}})
        with open(os.path.join(SCREENSHOTS, name), "wb") as out:
            out.write(base64.b64decode(shot["data"]))

    def take_screenshots(self):
        """The room on a computer and a phone side by side, in each language
        (online-room-LANGUAGE.png), and the phone's question before it leaves
        and its start page that returns to the room (online-phone-...)."""
        desktop, phone = self.page(1280, 800), self.page(1280, 800)
        link = self.create_room(desktop, "Mira", 3)
        self.join_room(phone, link, "Jonas")
        third = self.page()
        self.join_room(third, link, "Lena")
        pages = [desktop, phone, third]
        self.wait_all(pages, lambda p: p.shown("game"), "the game")
        for turn in range(7):
            self.play_turn(self.current(pages), pages, hold=turn % 2 == 0)
        # Jonas on the phone has rolled twice, holding two dice, and is to
        # choose a row; Lena's device has gone to sleep.
        self.assertIs(self.current(pages), phone)
        self.act(phone, pages, lambda: phone.by_id("rollButton").click())
        for die in (1, 3):
            self.act(phone, pages, lambda: phone.browser.find_elements(By.CSS_SELECTOR, "#dice .die")[die].click())
        self.act(phone, pages, lambda: phone.by_id("rollButton").click())
        third.browser.get("about:blank")
        desktop.wait_for(lambda: desktop.seats()[2] == "Lena (away)", "Lena away")
        phone.emulate_phone()
        languages = ("en", "de", "bg")
        room, phone_shots = {}, {}
        for entry, language in enumerate(languages):
            for page in (desktop, phone):
                page.switch_language(entry)
                page.wait_for(lambda: page.js("return document.documentElement.lang") == language, "the language")
            phone.js("document.activeElement.blur(); window.scrollTo(0, 0)")
            room[language] = [self.capture(desktop, 1280, 800, True), self.capture(phone, 320, 640, False)]
            phone.by_id("onlineLeave").click()
            phone.wait_for(lambda: phone.dialog_open("confirmDialog"), "the question")
            phone_shots[language] = [self.capture(phone, 320, 640, False)]
            phone.by_id("confirmNo").click()
            phone.wait_for(lambda: not phone.dialog_open("confirmDialog"), "the question to close")
        phone.by_id("onlineLeave").click()
        phone.wait_for(lambda: phone.dialog_open("confirmDialog"), "the question")
        phone.by_id("confirmYes").click()
        phone.wait_for(lambda: phone.shown("start") and len(phone.returns()) == 1, "the start page")
        for entry, language in enumerate(languages):
            phone.switch_language(entry)
            phone.wait_for(lambda: phone.js("return document.documentElement.lang") == language, "the language")
            phone.js("document.activeElement.blur()")
            phone_shots[language].append(self.capture(phone, 320, 640, False))
            self.save_side_by_side(room[language], "online-room-%s.png" % language)
            self.save_side_by_side(phone_shots[language], "online-phone-%s.png" % language)


if __name__ == "__main__":
    SITE = os.path.abspath(sys.argv[1])
    SERVER = os.path.abspath(sys.argv[2])
    if len(sys.argv) > 3 and sys.argv[3]:
        SCREENSHOTS = os.path.abspath(sys.argv[3])
        OnlinePageTest.test_screenshots = OnlinePageTest.take_screenshots
    del sys.argv[1:4]
    if SCREENSHOTS and len(sys.argv) == 1:
        sys.argv.append("OnlinePageTest.test_screenshots")
    unittest.main(verbosity=2)
