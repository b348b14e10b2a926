#!/usr/bin/python3

# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

"""Plays the browser version in a real headless Chromium.

Serves a built site (web_build.sh) from a local server of its own and drives
the page through Chromium's WebDriver: a whole game against the computer, a
game of three with a new game, the options and the language kept across a
reload, every text whole in all three languages from 320 px wide to a
desktop screen in the light and the dark scheme, the options box with any
text in its field, no finding of axe-core with every menu and box open in
every language, a damaged stored settings file, and a visit without the
server after the first one. TUMBLEVALE_AXE_JS names axe-core's axe.min.js
(run_web_page_test.sh fetches it).

    /usr/bin/python3 web_page_test.py SITE_DIR [SCREENSHOT.png [TEST ...]]

With a screenshot file, the offline scenario first saves a game in progress
there; the tests named after it (the file may then be "") are the only ones
run.
"""

import functools
import http.server
import os
import sys
import threading
import time
import unittest

from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

SITE = None
SCREENSHOT = None
AXE_JS = os.environ.get("TUMBLEVALE_AXE_JS", "")
SETTINGS_KEY = "tumblevale/settings.ini"
PLAYER_ROWS = [0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13]


class RecordingHandler(http.server.SimpleHTTPRequestHandler):
    """Serves the site and keeps every request's path and status."""

    def log_request(self, code="-", size="-"):
        self.server.requests.append((self.path, int(code) if str(code).isdigit() else 0))

    def log_message(self, *args):
        pass


def start_server():
    handler = functools.partial(RecordingHandler, directory=SITE)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.requests = []
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def make_browser():
    options = webdriver.ChromeOptions()
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1280,900",
                     "--autoplay-policy=no-user-gesture-required", "--disable-dev-shm-usage"):
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


# Every visible element whose own text is wider than its box, in the page and
# in any open dialog.
OVERFLOWING_JS = """
const found = [];
for (const element of document.querySelectorAll('body *')) {
  if (element.closest('[hidden]') || element.closest('.visually-hidden')) continue;
  // A menu's list drops down outside its title's box by design.
  if (element.classList.contains('menu')) continue;
  const dialog = element.closest('dialog');
  if (dialog && !dialog.open) continue;
  if (element.closest('.menulist') && element.closest('.menulist').hidden) continue;
  const style = getComputedStyle(element);
  if (style.display === 'none' || style.visibility === 'hidden') continue;
  if (element.scrollWidth > element.clientWidth + 1 && element.clientWidth > 0
      && !['PRE', 'HTML', 'BODY'].includes(element.tagName)) {
    found.push(element.tagName + '#' + element.id + '.' + element.className + ' "'
               + element.textContent.slice(0, 40) + '" ' + element.scrollWidth + '>' + element.clientWidth);
  }
  const box = element.getBoundingClientRect();
  if (box.width > 0 && box.right > window.innerWidth + 1 && element.tagName !== 'DIALOG') {
    found.push(element.tagName + '#' + element.id + ' "' + element.textContent.slice(0, 40)
               + '" reaches ' + box.right + ' of ' + window.innerWidth);
  }
}
return found;
"""

def accessibility_findings(browser):
    """Every finding of axe-core, at any impact, in the page as it stands.
    axe-core leaves its check of the size of targets (WCAG 2.5.8) off unless
    asked: an open menu that lies over part of a button can leave a sliver of
    it too small to hit, so the tests ask for it."""
    if not browser.execute_script("return !!window.axe"):
        with open(AXE_JS, encoding="utf-8") as source:
            browser.execute_script(source.read())
    return browser.execute_async_script("""
        const done = arguments[arguments.length - 1];
        axe.run(document, {resultTypes: ['violations'], rules: {'target-size': {enabled: true}}}).then(
          (result) => done(result.violations.map((v) => v.id + ' (' + v.impact + '): '
              + v.nodes.map((n) => n.target.join(' ')).join(', '))),
          (error) => done(['axe-core failed: ' + error]));""")


# Every visible text whose colour stands below 4.5:1 against the background
# behind it (the first opaque background up the tree).
CONTRAST_JS = """
function rgb(text) {
  const parts = text.match(/[\\d.]+/g).map(Number);
  return {r: parts[0], g: parts[1], b: parts[2], a: parts.length > 3 ? parts[3] : 1};
}
function luminance(c) {
  const f = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * f(c.r) + 0.7152 * f(c.g) + 0.0722 * f(c.b);
}
function background(element) {
  for (let e = element; e; e = e.parentElement) {
    const c = rgb(getComputedStyle(e).backgroundColor);
    if (c.a > 0.5) return c;
  }
  return rgb(getComputedStyle(document.documentElement).backgroundColor);
}
const low = [];
for (const element of document.querySelectorAll('body *')) {
  const own = Array.from(element.childNodes).some((n) => n.nodeType === 3 && n.textContent.trim());
  if (!own || element.closest('[hidden]') || element.closest('.visually-hidden')) continue;
  const dialog = element.closest('dialog');
  if (dialog && !dialog.open) continue;
  if (element.getClientRects().length === 0) continue;
  const fg = luminance(rgb(getComputedStyle(element).color));
  const bg = luminance(background(element));
  const ratio = (Math.max(fg, bg) + 0.05) / (Math.min(fg, bg) + 0.05);
  if (ratio < 4.5) low.push(element.tagName + '#' + element.id + '.' + element.className + ' "'
                           + element.textContent.trim().slice(0, 30) + '" ' + ratio.toFixed(2));
}
return low;
"""


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = start_server()
        cls.url = "http://127.0.0.1:%d/" % cls.server.server_address[1]
        cls.browser = make_browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.server.shutdown()

    def setUp(self):
        # Every test starts from a first visit: no stored settings.
        self.browser.set_window_size(1280, 900)
        self.open_page()
        self.browser.execute_script("localStorage.clear()")
        self.open_page()

    # ---- helpers ----------------------------------------------------------

    def open_page(self):
        self.browser.get(self.url)
        self.wait_for(lambda: self.js("return document.body.classList.contains('ready')"), "the page to start")

    def js(self, script, *args):
        return self.browser.execute_script(script, *args)

    def wait_for(self, condition, what, timeout=10):
        try:
            WebDriverWait(self.browser, timeout, poll_frequency=0.02).until(lambda _: condition())
        except TimeoutException:
            self.fail("timed out waiting for " + what)

    def by_id(self, element_id):
        return self.browser.find_element(By.ID, element_id)

    def text(self, element_id):
        return self.js("return document.getElementById(arguments[0]).textContent", element_id)

    def idle(self):
        self.wait_for(lambda: not self.js("return document.body.hasAttribute('aria-busy')"), "the game to be idle")

    def dialog_open(self, element_id):
        return self.js("return document.getElementById(arguments[0]).open", element_id)

    def answer(self, text=None, cancel=False):
        """Answers the open input box."""
        self.wait_for(lambda: self.dialog_open("askDialog"), "an input box")
        if text is not None:
            field = self.by_id("askInput")
            field.clear()
            field.send_keys(text)
        self.by_id("askCancel" if cancel else "askOk").click()
        self.wait_for(lambda: not self.dialog_open("askDialog") or self.text("askInput") is not None, "the box")

    def start_against_computer(self, name="Ann"):
        self.by_id("pvcButton").click()
        self.answer(name)
        self.wait_for(lambda: self.by_id("game").is_displayed(), "the main window")

    def start_players(self, names):
        self.by_id("pvpButton").click()
        self.answer(str(len(names)))
        for name in names:
            self.wait_for(lambda: self.dialog_open("askDialog"), "a name box")
            self.answer(name)
        self.wait_for(lambda: self.by_id("game").is_displayed(), "the main window")

    def cells(self):
        return self.js("""
            return Array.from(document.querySelectorAll('#sheetBody tr')).map((tr) =>
                Array.from(tr.children).map((c) => ({text: c.textContent, cls: c.className})));""")

    def free_row(self):
        return self.js("""
            const button = document.querySelector('#sheetBody button.choose');
            return button ? Array.from(button.closest('tbody').children).indexOf(button.closest('tr')) : -1;""")

    def play_turn(self, hold_die=None, named=True):
        """Two rolls (holding a die between them), then the first free row."""
        self.idle()
        self.by_id("rollButton").click()
        self.idle()
        if hold_die is not None:
            die = self.browser.find_elements(By.CSS_SELECTOR, "#dice .die")[hold_die]
            die.click()
            self.idle()
            self.assertEqual(die.get_attribute("aria-pressed"), "true")
        self.by_id("rollButton").click()
        self.idle()
        self.assertTrue(self.by_id("rollButton").get_attribute("disabled"))
        self.assertEqual(bool(self.text("handLabel")), named)
        row = self.free_row()
        self.assertGreaterEqual(row, 0, "a free row to choose")
        self.browser.find_element(By.CSS_SELECTOR, "#sheetBody button.choose").click()
        return row

    def set_options(self, seconds, stronger, mute):
        self.by_id("menuTools").click()
        self.by_id("itemOptions").click()
        self.wait_for(lambda: self.dialog_open("optionsDialog"), "the options")
        field = self.by_id("delayInput")
        field.clear()
        field.send_keys(str(seconds))
        for box, wanted in (("strongerBox", stronger), ("soundBox", mute)):
            if self.by_id(box).is_selected() != wanted:
                self.by_id(box).click()
        self.close_with("applyButton", "optionsDialog")

    def shown_options(self):
        self.by_id("menuTools").click()
        self.by_id("itemOptions").click()
        self.wait_for(lambda: self.dialog_open("optionsDialog"), "the options")
        shown = (self.by_id("delayInput").get_attribute("value"), self.by_id("strongerBox").is_selected(),
                 self.by_id("soundBox").is_selected())
        self.close_with("cancelButton", "optionsDialog")
        return shown

    def switch_language(self, entry):
        self.by_id("menuTools").click()
        self.browser.find_element(By.CSS_SELECTOR, '.language[data-entry="%d"]' % entry).click()
        self.idle()

    def assert_accessible(self, where):
        self.assertEqual(accessibility_findings(self.browser), [], "axe-core: " + where)

    def close_with(self, button, dialog):
        """Clicks a button that closes a box and waits until the page has
        acted on the answer: the page's own handler of the close event runs
        before this one's, and what it does at once is done by then."""
        self.js("""window.boxClosed = false;
                   document.getElementById(arguments[0]).addEventListener(
                       'close', () => { window.boxClosed = true; }, {once: true});""", dialog)
        self.by_id(button).click()
        self.wait_for(lambda: self.js("return window.boxClosed"), dialog + " to close")
        self.idle()

    def open_options(self):
        self.by_id("menuTools").click()
        self.by_id("itemOptions").click()
        self.wait_for(lambda: self.dialog_open("optionsDialog"), "the options")

    def assert_texts_whole(self, where):
        overflowing = self.js(OVERFLOWING_JS)
        self.assertEqual(overflowing, [], "text overflows its box: " + where)

    # ---- scenarios --------------------------------------------------------

    def test_a_first_visit_loads_everything_and_fails_no_request(self):
        # A first visit: no offline copy and nothing in the browser's cache.
        self.browser.execute_async_script(
            """const done = arguments[arguments.length - 1];
               navigator.serviceWorker.getRegistrations()
                 .then((all) => Promise.all(all.map((r) => r.unregister())))
                 .then(() => caches.keys()).then((keys) => Promise.all(keys.map((k) => caches.delete(k))))
                 .then(() => done());""")
        self.browser.execute_cdp_cmd("Network.enable", {})
        self.browser.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": True})
        self.server.requests.clear()
        self.open_page()
        self.browser.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": False})
        self.assertEqual(self.text("startTitle"), "Choose a game mode")
        self.assertEqual(self.by_id("pvpButton").get_attribute("aria-label"), "Players against players")
        pictures = self.js("return Array.from(document.querySelectorAll('.mode img')).map((i) => i.naturalWidth)")
        self.assertEqual(pictures, [185, 185])
        time.sleep(0.5)
        failed = [(path, code) for path, code in self.server.requests if code >= 400]
        self.assertEqual(failed, [])
        self.assertIn("/manifest.webmanifest", [path for path, _ in self.server.requests])

    def test_a_whole_game_against_the_computer(self):
        self.start_against_computer('<b>Ann</b> & "co"')
        # A name is shown as text, never as markup.
        self.assertEqual(self.js("return document.querySelectorAll('#sheetHead b').length"), 0)
        self.assertEqual(self.text("playerLabel"), '<b>Ann</b> & "co"')
        # Count the rolls heard: each starts a sound of its own.
        self.wait_for(lambda: self.js("return !!document.body && typeof AudioBufferSourceNode !== 'undefined'"), "audio")
        self.js("""window.rollSounds = 0;
                   const start = AudioBufferSourceNode.prototype.start;
                   AudioBufferSourceNode.prototype.start = function (...a) { window.rollSounds++; return start.apply(this, a); };""")
        # The sound is made ready after the page starts.
        self.wait_for(lambda: self.js("return performance.getEntriesByName('tumblevale-sound').length"), "the sound")

        # The first turn with a pause of two seconds: the computer's hand stays
        # on show, and a click on a die meanwhile waits until it is over. The
        # page itself notes when the player's name changes.
        self.set_options(2, False, False)
        self.js("""window.labels = [];
                   new MutationObserver(() => window.labels.push(
                       [document.getElementById('playerLabel').textContent, performance.now()]))
                     .observe(document.getElementById('playerLabel'), {childList: true, characterData: true, subtree: true});""")
        self.by_id("rollButton").click()
        self.idle()
        self.by_id("rollButton").click()
        self.idle()
        self.browser.find_element(By.CSS_SELECTOR, "#sheetBody button.choose").click()
        self.wait_for(lambda: self.text("playerLabel") == "Computer", "the computer's turn")
        self.assertTrue(all(self.js("return Array.from(document.querySelectorAll('#dice .die')).map((d) => d.textContent)")))
        self.assertTrue(self.text("handLabel"))
        self.assertTrue(self.by_id("rollButton").get_attribute("disabled"))
        self.browser.find_elements(By.CSS_SELECTOR, "#dice .die")[0].click()
        self.assertEqual(self.text("playerLabel"), "Computer", "a click during the pause waits")
        self.wait_for(lambda: self.text("playerLabel") != "Computer", "the pause to end")
        self.idle()
        labels = self.js("return window.labels")
        shown = [time for text, time in labels if text == "Computer"]
        back = [time for text, time in labels if text != "Computer" and shown and time > shown[0]]
        self.assertTrue(shown and back, labels)
        self.assertGreaterEqual(back[0] - shown[0], 1900, "the computer's hand stays for the pause")
        # The waiting click then held the first die of the new turn.
        self.assertEqual(self.browser.find_elements(By.CSS_SELECTOR, "#dice .die")[0].get_attribute("aria-pressed"), "true")
        self.browser.find_elements(By.CSS_SELECTOR, "#dice .die")[0].click()
        self.idle()
        self.assertEqual(self.js("return window.rollSounds"), 2)

        self.set_options(0, True, False)
        for turn in range(12):
            self.play_turn(hold_die=turn % 5)
            if turn < 11:
                self.idle()
                self.assertFalse(self.dialog_open("messageDialog"), "no announcement before the end")
        self.wait_for(lambda: self.dialog_open("messageDialog"), "the announcement")
        self.assert_accessible("the announcement")
        announced = self.text("messageText")
        rows = self.cells()
        totals = [int(rows[14][1]["text"] or 0), int(rows[14][2]["text"] or 0)]
        expected = ('<b>Ann</b> & "co" wins!' if totals[0] > totals[1]
                    else "Computer wins!" if totals[1] > totals[0] else "It's a tie!")
        self.assertEqual(announced, expected)
        # Every player cell is filled and marked.
        for row in PLAYER_ROWS:
            self.assertEqual(rows[row][1]["cls"], "used")
            self.assertEqual(rows[row][2]["cls"], "used")
        self.assertEqual(self.js("return window.rollSounds"), 26)
        self.by_id("messageOk").click()
        self.idle()
        self.assertEqual(self.free_row(), -1)

        # Muted: no more sounds.
        self.set_options(0, False, True)
        self.by_id("rollButton").click()
        self.idle()
        self.assertEqual(self.js("return window.rollSounds"), 26)

    def test_a_game_of_three_and_a_new_game(self):
        self.start_players(["A", "B", "C"])
        self.assertEqual([c["text"] for c in self.cells()[0]][0], "Nines")
        self.assertEqual(self.js("return Array.from(document.querySelectorAll('#sheetHead th')).map((t) => t.textContent)"),
                         ["A", "B", "C"])
        for expected_next in ["B", "C", "A", "B"]:
            self.play_turn()
            self.idle()
            self.assertEqual(self.text("playerLabel"), expected_next)
        rows = self.cells()
        self.assertEqual([rows[0][p]["cls"] for p in (1, 2, 3)], ["used", "used", "used"])
        # The chosen row stays framed.
        self.assertEqual(self.js("return document.querySelectorAll('#sheetBody tr.chosen').length"), 1)

        # The About item ends in "..." in a newly built game, loses it with a
        # language switch, even to the language in use, and a new game gives
        # it back.
        self.assertEqual(self.text("itemAbout"), "About...")
        self.switch_language(0)
        self.assertEqual(self.text("itemAbout"), "About")

        # New game, answered No: the game goes on; Yes: a fresh sheet.
        for answer, fresh in (("confirmNo", False), ("confirmYes", True)):
            self.by_id("menuGame").click()
            self.by_id("itemNewGame").click()
            self.wait_for(lambda: self.dialog_open("confirmDialog"), "the question")
            self.assertEqual(self.text("confirmText"), "Start a new game? The scores of this game will be lost.")
            self.by_id(answer).click()
            self.idle()
            rows = self.cells()
            self.assertEqual(rows[0][1]["cls"] == "", fresh)
        self.assertEqual(self.text("playerLabel"), "A")
        self.assertEqual(len(self.cells()[0]), 4)
        self.assertEqual(self.text("itemAbout"), "About...")

    def test_player_count_and_name_answers_as_on_the_desktop(self):
        self.by_id("pvpButton").click()
        for wrong in ("1", "five", "", None):
            self.answer(wrong, cancel=wrong is None)
            self.wait_for(lambda: self.dialog_open("askDialog"), "the question again")
            self.assertEqual(self.text("askCaption"), "PvP mode")
        self.answer(" +2 players")
        self.answer(None, cancel=True)
        self.answer("")
        self.wait_for(lambda: self.by_id("game").is_displayed(), "the main window")
        self.assertEqual(self.js("return Array.from(document.querySelectorAll('#sheetHead th')).map((t) => t.textContent)"),
                         ["", ""])

    def test_a_game_by_keyboard_alone(self):
        def active(attribute):
            return self.js("return document.activeElement.getAttribute(arguments[0])", attribute)

        def press(*keys):
            self.browser.switch_to.active_element.send_keys(*keys)
            self.idle()

        self.by_id("pvcButton").send_keys(Keys.ENTER)
        self.wait_for(lambda: self.dialog_open("askDialog"), "the name box")
        press(Keys.CONTROL, "a")
        press("Kim", Keys.ENTER)
        self.wait_for(lambda: self.by_id("game").is_displayed(), "the main window")
        self.assertEqual(active("id"), "rollButton")
        press(Keys.SPACE)
        # Tab from the roll button reaches the hold-all button; Shift+Tab
        # back over it reaches the dice, and Space holds one.
        press(Keys.TAB)
        self.assertEqual(active("id"), "holdAllButton")
        press(Keys.SHIFT, Keys.TAB)
        press(Keys.SHIFT, Keys.TAB)
        self.assertEqual(active("class"), "die")
        press(Keys.SPACE)
        self.assertEqual(active("aria-pressed"), "true")
        press(Keys.TAB)
        press(Keys.SPACE)
        # The second roll disables the roll button: the keyboard goes on at
        # the first free row, and Enter chooses it.
        self.assertEqual(active("class"), "choose")
        press(Keys.ENTER)
        self.assertEqual(self.cells()[0][1]["cls"], "used")
        self.assertEqual(active("id"), "rollButton")

    def test_options_and_language_survive_a_reload(self):
        self.assertEqual(self.shown_options(), ("0", False, False))
        self.set_options(3, True, True)
        self.switch_language(1)
        self.assertEqual(self.text("startTitle"), "Spielmodus wählen")
        stored = self.js("return localStorage.getItem(arguments[0])", SETTINGS_KEY)
        self.assertEqual(stored, "\ufeff\r\ndelay = 3000\r\nstrongerCPU = 1\r\nsound = 1\r\nlang = de\r\n")
        self.open_page()
        self.assertEqual(self.shown_options(), ("3", True, True))
        self.assertEqual(self.text("startTitle"), "Spielmodus wählen")
        self.assertEqual(self.js("return document.documentElement.lang"), "de")
        # Cancel keeps everything as it was.
        self.by_id("menuTools").click()
        self.by_id("itemOptions").click()
        self.wait_for(lambda: self.dialog_open("optionsDialog"), "the options")
        self.by_id("strongerBox").click()
        self.by_id("cancelButton").click()
        self.open_page()
        self.assertEqual(self.shown_options(), ("3", True, True))

    def test_the_options_box_cancels_and_applies_whatever_its_field_holds(self):
        # Typed text, and the seconds Apply stores for it: the nearest whole
        # second from 0 to 5; a field without a number keeps the pause.
        cases = [("9", 5), ("-2", 0), ("2.7", 3), ("2.4", 2), ("0.5", 1), ("1e9", 5), ("", 1), ("e", 1)]
        for with_game in (False, True):
            self.open_page()
            if with_game:
                self.start_against_computer()
            for typed, seconds in cases:
                with self.subTest(game=with_game, typed=typed):
                    self.set_options(1, True, False)
                    stored = self.js("return localStorage.getItem(arguments[0])", SETTINGS_KEY)
                    for button in ("cancelButton", "applyButton"):
                        self.open_options()
                        field = self.by_id("delayInput")
                        field.send_keys(Keys.CONTROL, "a")
                        field.send_keys(Keys.BACKSPACE)
                        if typed:
                            field.send_keys(typed)
                        self.by_id("soundBox").click()
                        self.close_with(button, "optionsDialog")
                        if button == "cancelButton":
                            self.assertEqual(self.js("return localStorage.getItem(arguments[0])", SETTINGS_KEY), stored)
                            self.assertEqual(self.shown_options(), ("1", True, False))
                    self.assertEqual(self.shown_options(), (str(seconds), True, True))
                    self.assertIn("delay = %d\r\n" % (seconds * 1000),
                                  self.js("return localStorage.getItem(arguments[0])", SETTINGS_KEY))
        # The caption is the same in every language.
        for entry in (1, 2, 0):
            self.switch_language(entry)
            self.open_options()
            self.assertEqual(self.text("optionsCaption"), "Options")
            self.by_id("cancelButton").click()
            self.wait_for(lambda: not self.dialog_open("optionsDialog"), "the options to close")
        # Enter in the pause field applies nothing and leaves the box open.
        stored = self.js("return localStorage.getItem(arguments[0])", SETTINGS_KEY)
        self.open_options()
        field = self.by_id("delayInput")
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys("4" + Keys.ENTER)
        self.assertTrue(self.dialog_open("optionsDialog"))
        self.close_with("cancelButton", "optionsDialog")
        self.assertEqual(self.js("return localStorage.getItem(arguments[0])", SETTINGS_KEY), stored)

    def test_no_accessibility_finding_with_any_menu_or_box_open_in_any_language(self):
        def menus(where, names):
            # On a computer's screen and on a phone's, where a menu is wider
            # than what it could lie over.
            for width in (1280, 320):
                self.browser.set_window_size(width, 900)
                for menu in names:
                    self.by_id(menu).click()
                    self.assert_accessible("%s, %d px, menu %s" % (where, width, menu))
                    self.js("document.body.click()")
            self.browser.set_window_size(1280, 900)

        def box(where, menu, item, dialog, close):
            self.by_id(menu).click()
            self.by_id(item).click()
            self.wait_for(lambda: self.dialog_open(dialog), dialog)
            self.assert_accessible(where + ", " + dialog)
            self.by_id(close).click()
            self.wait_for(lambda: not self.dialog_open(dialog), dialog + " to close")
            self.idle()

        for entry, language in enumerate(("English", "German", "Bulgarian")):
            self.open_page()
            self.switch_language(entry)
            where = language + ", start page"
            self.assert_accessible(where)
            menus(where, ("menuTools", "menuHelp"))
            box(where, "menuTools", "itemOptions", "optionsDialog", "cancelButton")
            box(where, "menuHelp", "itemRules", "rulesDialog", "rulesOk")
            box(where, "menuHelp", "itemAbout", "messageDialog", "messageOk")
            self.by_id("pvpButton").click()
            self.wait_for(lambda: self.dialog_open("askDialog"), "the player count box")
            self.assert_accessible(language + ", the player count box")
            self.answer("2")
            self.wait_for(lambda: self.dialog_open("askDialog"), "a name box")
            self.assert_accessible(language + ", a name box")
            self.answer("A")
            self.answer("B")
            self.wait_for(lambda: self.by_id("game").is_displayed(), "the main window")
            self.play_turn()
            self.idle()
            where = language + ", game page"
            self.assert_accessible(where)
            menus(where, ("menuGame", "menuTools", "menuHelp"))
            box(where, "menuGame", "itemNewGame", "confirmDialog", "confirmNo")
            box(where, "menuTools", "itemOptions", "optionsDialog", "cancelButton")

    def test_every_text_whole_and_readable_in_every_language_and_width(self):
        self.start_players(["Player 1", "Player 2", "Player 3", "Player 4"])
        self.play_turn()
        self.idle()
        self.by_id("rollButton").click()
        self.idle()
        self.by_id("holdAllButton").click()
        self.idle()
        self.assertEqual(self.by_id("holdAllButton").get_attribute("aria-pressed"), "true")
        expected_roll = ["Roll", "Würfeln", "Хвърли"]
        for scheme in ("light", "dark"):
            self.browser.execute_cdp_cmd("Emulation.setEmulatedMedia",
                                         {"features": [{"name": "prefers-color-scheme", "value": scheme}]})
            for entry in (0, 1, 2):
                self.switch_language(entry)
                self.assertEqual(self.text("rollButton"), expected_roll[entry])
                for width in (320, 1280):
                    self.browser.set_window_size(width, 900)
                    time.sleep(0.05)
                    where = "%s, %s, %d px" % (scheme, ["English", "German", "Bulgarian"][entry], width)
                    self.assert_texts_whole(where)
                    self.assertEqual(self.js(CONTRAST_JS), [], "contrast below 4.5:1: " + where)
                    for menu in ("menuGame", "menuTools", "menuHelp"):
                        self.by_id(menu).click()
                        self.assert_texts_whole(where + ", menu " + menu)
                        self.assertEqual(self.js(CONTRAST_JS), [], "contrast in menu " + menu + ": " + where)
                    self.js("document.body.click()")
                    for item, dialog, close in (("itemOptions", "optionsDialog", "cancelButton"),
                                                ("itemNewGame", "confirmDialog", "confirmNo"),
                                                ("itemAbout", "messageDialog", "messageOk"),
                                                ("itemRules", "rulesDialog", "rulesOk")):
                        menu = "menuHelp" if item in ("itemAbout", "itemRules") else (
                            "menuGame" if item == "itemNewGame" else "menuTools")
                        self.by_id(menu).click()
                        self.by_id(item).click()
                        self.wait_for(lambda: self.dialog_open(dialog), dialog)
                        self.assert_texts_whole(where + ", " + dialog)
                        self.assertEqual(self.js(CONTRAST_JS), [], "contrast in " + dialog + ": " + where)
                        self.by_id(close).click()
                        self.wait_for(lambda: not self.dialog_open(dialog), dialog + " to close")
                        self.idle()
        self.browser.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": []})
        self.switch_language(0)
        self.assertTrue(self.text("rulesText").startswith("TUMBLEVALE - RULES OF THE GAME"))

    def test_a_damaged_stored_settings_file_gives_the_silent_defaults(self):
        cases = [
            ("junk", "\u0000\uffff\ud7ff== = =\n[x]\nlang = de", "Choose a game mode", ("0", False, False)),
            ("words for numbers", "delay = soon\nstrongerCPU = yes\nsound = off\n", "Choose a game mode", ("0", False, False)),
            ("a pause beyond the spin box", "delay = 99999\nsound = 7\n", "Choose a game mode", ("5", False, True)),
            ("half seconds", "delay=2500\nlang=bg", "Изберете режим на игра", ("2", False, False)),
            ("a huge value", "delay = " + "9" * 200000 + "\n", "Choose a game mode", ("0", False, False)),
        ]
        for name, stored, title, options in cases:
            with self.subTest(name):
                self.js("localStorage.setItem(arguments[0], arguments[1])", SETTINGS_KEY, stored)
                self.open_page()
                self.assertEqual(self.text("startTitle"), title)
                self.assertEqual(self.shown_options(), options)
                # Starting never rewrites what is stored.
                self.assertEqual(self.js("return localStorage.getItem(arguments[0])", SETTINGS_KEY), stored)
        # A language the menu does not offer: blank texts, and the page still
        # starts and plays.
        self.js("localStorage.setItem(arguments[0], 'lang = xx')", SETTINGS_KEY)
        self.open_page()
        self.assertEqual(self.text("startTitle"), "")
        self.start_against_computer()
        self.play_turn(named=False)
        self.idle()
        self.switch_language(0)
        self.assertEqual(self.text("rollButton"), "Roll")

    def test_a_first_visit_takes_clicks_without_a_wait_once_ready(self):
        # A browser of its own, so that the visit is the first of the
        # browser's session as well: no offline copy, and nothing found yet of
        # the machine's audio output. The page's own observer keeps every task
        # of the main thread over 50 ms from the start, and the visit is
        # watched until the sound and the offline copy are ready and a second
        # more. A busy machine stretches every task alike, so the bound for a
        # task after the ready mark is 50 ms or the longest task the page
        # needed to start on that visit, whichever is longer; on an idle
        # machine those stay under 50 ms. The visit is made afresh up to
        # three times and one of them has to keep within the bound: work of
        # the page's own that holds the main thread does so on every visit.
        found = []
        for attempt in range(3):
            browser = make_browser()
            try:
                browser.set_script_timeout(60)
                browser.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": """
                    window.longTasks = [];
                    new PerformanceObserver((list) => {
                      for (const task of list.getEntries()) window.longTasks.push([task.startTime, task.duration]);
                    }).observe({type: 'longtask'});"""})
                browser.get(self.url)
                ready = browser.execute_async_script("""
                    const done = arguments[arguments.length - 1];
                    const check = () => {
                      const ready = performance.getEntriesByName('tumblevale-ready')[0];
                      const sound = performance.getEntriesByName('tumblevale-sound')[0];
                      if (ready && sound && navigator.serviceWorker.controller) {
                        setTimeout(() => done(ready.startTime), 1000);
                      } else {
                        setTimeout(check, 20);
                      }
                    };
                    check();""")
                tasks = browser.execute_script("return window.longTasks")
            finally:
                browser.quit()
            bound = max([50] + [duration for start, duration in tasks if start < ready])
            late = [(round(start - ready), round(duration)) for start, duration in tasks
                    if start >= ready and duration > bound]
            if not late:
                return
            found.append((round(bound), late))
        self.fail("main-thread tasks after ready over the bound (bound; ms after ready, ms long) "
                  "on every first visit: %s" % found)

    def test_zz_plays_offline_after_the_first_visit(self):
        self.wait_for(lambda: self.js("return navigator.serviceWorker && !!navigator.serviceWorker.controller")
                      or (self.open_page() and False), "the service worker", timeout=20)
        self.wait_for(lambda: self.js("return caches.keys().then((k) => k.length)") >= 1, "the cache")
        if SCREENSHOT:
            self.take_screenshot()
        self.server.shutdown()
        self.server.server_close()
        try:
            self.open_page()
            self.start_against_computer()
            self.play_turn()
            self.idle()
            self.assertEqual(self.text("playerLabel"), "Ann")
        finally:
            type(self).server = start_server()

    def take_screenshot(self):
        self.browser.set_window_size(900, 760)
        self.start_players(["Ann", "Bob"])
        for _ in range(5):
            self.play_turn(hold_die=1)
            self.idle()
        self.by_id("rollButton").click()
        self.idle()
        for die in (0, 2):
            self.browser.find_elements(By.CSS_SELECTOR, "#dice .die")[die].click()
            self.idle()
        self.by_id("rollButton").click()
        self.idle()
        self.browser.save_screenshot(SCREENSHOT)
        self.open_page()


if __name__ == "__main__":
    SITE = os.path.abspath(sys.argv[1])
    if len(sys.argv) > 2 and sys.argv[2]:
        SCREENSHOT = os.path.abspath(sys.argv[2])
    del sys.argv[1:3]
    unittest.main(verbosity=2)
