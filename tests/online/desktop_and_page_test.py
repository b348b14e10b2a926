#!/usr/bin/python3

# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

"""The desktop game and a browser page play one room of the real server.

Starts tumblevale-server on 127.0.0.1 with the built site and a database in a
temporary folder; a headless Chromium page creates a room of two, and the
real desktop game's window (DesktopRoomRobot, on Qt's offscreen platform)
takes the second seat through the room's link, in Bulgarian. They play the
game to its end: the page through its buttons, the window through its
widgets. Both must show the same sheet at the end, and each announces the
same result in its own language.

    /usr/bin/python3 desktop_and_page_test.py SITE_DIR SERVER ROBOT [SCREENSHOT_DIR]

With a screenshot folder, the window and the page are drawn side by side in
the middle of the game, on the page's turn after its second roll
(online-desktop-and-page.png).
"""

import base64
import json
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "tests", "web"))

import online_page_test  # noqa: E402
from online_page_test import Page, read_language_file, start_game_server, stop_game_server  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

ROBOT = None
SCREENSHOTS = None
# The page's turn on which the screenshot is taken.
SCREENSHOT_TURN = 6
# The longest whole game, page and window together.
GAME_SECONDS = 240


class DesktopAndPageTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="tumblevale-desktop-")
        self.server, self.url = start_game_server(os.path.join(self.folder.name, "rooms.sqlite"))
        self.page = Page(900, 700) if SCREENSHOTS else Page()
        self.robot = None
        self.page_turns = 0

    def tearDown(self):
        self.page.quit()
        if self.robot is not None and self.robot.poll() is None:
            self.robot.kill()
            self.robot.wait(timeout=10)
        stop_game_server(self.server)
        self.folder.cleanup()

    def wait_seq_change(self, before):
        self.page.wait_for(lambda: self.page.seq() != before, "the move to reach the page")

    def play_page_turn(self):
        page = self.page
        for _ in range(2):
            before = page.seq()
            page.by_id("rollButton").click()
            self.wait_seq_change(before)
        page.wait_for(lambda: page.js("return document.querySelector('#sheetBody button.choose') !== null"),
                      "a free row to choose")
        self.page_turns += 1
        if SCREENSHOTS and self.page_turns == SCREENSHOT_TURN:
            self.take_screenshot()
        before = page.seq()
        page.browser.find_element(By.CSS_SELECTOR, "#sheetBody button.choose").click()
        self.wait_seq_change(before)

    def take_screenshot(self):
        """The window beside the page, both showing the same moment: the page
        waits with its choice until the window has drawn itself."""
        desktop = os.path.join(self.folder.name, "desktop")
        picture = os.path.join(desktop, "desktop.png")
        open(os.path.join(desktop, "screenshot-request"), "w").close()
        self.page.wait_for(lambda: os.path.exists(picture)
                           and not os.path.exists(os.path.join(desktop, "screenshot-request")), "the window's picture")
        with open(picture, "rb") as source:
            window = base64.b64encode(source.read()).decode()
        page = self.page.browser.execute_cdp_cmd("Page.captureScreenshot", {"format": "png"})["data"]
        sheet = Page(1600, 900)
        try:
            sheet.browser.get("data:text/html,<body style='margin:0;background:%23777;display:flex;gap:16px;"
                              "padding:16px;align-items:flex-start;width:max-content'>"
                              "<img src='data:image/png;base64," + window + "'>"
                              "<img src='data:image/png;base64," + page + "'>")
            sheet.wait_for(lambda: sheet.js("return Array.from(document.images).every((i) => i.complete)"),
                           "the pictures")
            width, height = sheet.js(
                "const boxes = Array.from(document.images).map((i) => i.getBoundingClientRect());"
                "return [Math.ceil(Math.max(...boxes.map((b) => b.right))) + 16,"
                "        Math.ceil(Math.max(...boxes.map((b) => b.bottom))) + 16]")
            shot = sheet.browser.execute_cdp_cmd("Page.captureScreenshot", {
                "format": "png", "captureBeyondViewport": True,
                "clip": {"x": 0, "y": 0, "width": width, "height": height, "scale": 1}})
            with open(os.path.join(SCREENSHOTS, "online-desktop-and-page.png"), "wb") as out:
                out.write(base64.b64decode(shot["data"]))
        finally:
            sheet.quit()

    def test_the_desktop_game_and_a_page_play_a_room_to_its_end(self):
        page = self.page
        page.open(self.url)
        page.wait_for(lambda: page.shown("playOnline"), "Play online")
        page.by_id("playOnline").click()
        page.fill_form("Ann", 2)
        page.wait_for(lambda: "?room=" in (page.text("onlineLink") or ""), "the room's link")
        link = page.text("onlineLink")

        environment = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        self.robot = subprocess.Popen(
            [ROBOT, os.path.join(SOURCE, "data"), os.path.join(self.folder.name, "desktop"), link, "Боби", "bg.lang"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=environment)
        page.wait_for(lambda: page.shown("game"), "the game to start on the page", timeout=30)
        page.wait_for(lambda: page.seats() == ["Ann (you)", "Боби"], "the desktop's seat on the page")

        deadline = time.monotonic() + GAME_SECONDS
        while page.announcement() is None:
            self.assertLess(time.monotonic(), deadline, "the game did not end in time")
            self.assertIsNone(self.robot.poll(), "the desktop game stopped before the end")
            if page.my_turn():
                self.play_page_turn()
            else:
                time.sleep(0.05)
        output, _ = self.robot.communicate(timeout=60)
        self.assertEqual(self.robot.returncode, 0, output)

        # The same sheet on both sides.
        cells = re.search(r"^robot: cells: (.*)$", output, re.M)
        self.assertIsNotNone(cells, output)
        desktop_cells = json.loads(cells.group(1))
        self.assertEqual(page.scores(), desktop_cells)

        # One result, each in its own language.
        english = read_language_file("en.lang")
        bulgarian = read_language_file("bg.lang")
        totals = desktop_cells[-1]
        if totals[0] == totals[1]:
            expected_page, expected_desktop = english["tie"], bulgarian["tie"]
        else:
            winner = "Ann" if int(totals[0]) > int(totals[1]) else "Боби"
            expected_page = winner + " " + english["win"]
            expected_desktop = winner + " " + bulgarian["win"]
        self.assertEqual(page.announcement(), expected_page)
        announced = re.search(r"^robot: announced: (.*)$", output, re.M)
        self.assertIsNotNone(announced, output)
        self.assertEqual(announced.group(1), expected_desktop)


if __name__ == "__main__":
    online_page_test.SITE = sys.argv[1]
    online_page_test.SERVER = sys.argv[2]
    ROBOT = sys.argv[3]
    if len(sys.argv) > 4 and sys.argv[4]:
        SCREENSHOTS = os.path.abspath(sys.argv[4])
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:], verbosity=2)
