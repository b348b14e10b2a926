#!/usr/bin/python3

# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

"""Two headless Chromium pages play a whole game through HAProxy while the
server holding their room is killed.

Starts a private PostgreSQL, three game servers sharing it with the built
site, and HAProxy in front of them (packaging/haproxy-tumblevale.cfg) on
127.0.0.1. One page makes a room through HAProxy, the other opens its link,
and they play; in the middle of a turn, between its two rolls, the server
that holds the room is killed with SIGKILL. The pages reconnect by themselves,
show the room as it was, dice and sheet alike, and play the game to its end on
another server. Exits 77 (skipped) with a message where PostgreSQL, HAProxy
or Chromium cannot be found.

    /usr/bin/python3 cluster_page_test.py SITE_DIR SERVER PRIVATE_POSTGRES_SH HAPROXY_CFG
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "server"))

from selenium.webdriver.common.by import By  # noqa: E402

import online_page_test  # noqa: E402
from cluster_games_test import metric  # noqa: E402
from cluster_test import SKIP, Cluster, Proxy  # noqa: E402
from online_page_test import PLAYER_ROWS, TOTAL_ROW, Page  # noqa: E402

SITE = SERVER = POSTGRES_SH = PROXY_CONFIG = URI = None
SERVERS = ("s1", "s2", "s3")


class ClusterPageTest(unittest.TestCase):
    # The single server's page test drives a room the same way. Its class is
    # not imported by name, so that only this file's test runs here.
    create_room = online_page_test.OnlinePageTest.create_room
    join_room = online_page_test.OnlinePageTest.join_room
    wait_all = online_page_test.OnlinePageTest.wait_all
    act = online_page_test.OnlinePageTest.act
    play_turn = online_page_test.OnlinePageTest.play_turn
    current = online_page_test.OnlinePageTest.current

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="tumblevale-cluster-page-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.cluster = Cluster(SERVER, self.folder, URI)
        self.addCleanup(self.cluster.stop)
        ports = [(name, *self.cluster.start(name, options=("--site", SITE))) for name in SERVERS]
        self.proxy = Proxy(self.folder, PROXY_CONFIG, ports)
        self.url = "http://127.0.0.1:%d/" % self.proxy.start()
        self.addCleanup(self.proxy.stop)
        for name in SERVERS:
            self.proxy.wait_for(name, "UP")
        self.pages = []

    def tearDown(self):
        for page in self.pages:
            page.quit()

    def page(self, width=1280, height=900):
        """A browser whose pages keep the address of every WebSocket they
        open, in order, and the last one opened."""
        made = Page(width, height)
        self.pages.append(made)
        made.browser.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": """
            window.openedSockets = [];
            window.WebSocket = class extends window.WebSocket {
              constructor(...args) { super(...args); window.openedSockets.push(args[0]); window.lastSocket = this; }
            };"""})
        return made

    def sockets(self, page):
        return page.js("return window.openedSockets")

    def holders(self):
        """The servers that hold a room, by name."""
        return [name for name, entry in self.cluster.servers.items() if metric(entry[2], "tumblevale_rooms") > 0]

    def dice(self, page):
        return page.js("return Array.from(document.querySelectorAll('#dice .die')).map((d) => d.textContent)")

    def test_pages_finish_their_game_when_its_server_is_killed(self):
        ann, bob = self.page(), self.page(390, 844)
        link = self.create_room(ann, "Ann", 2, self.url)
        self.join_room(bob, link, "Bob")
        pages = [ann, bob]
        self.wait_all(pages, lambda p: p.shown("game") and p.text("onlineStatus") in ("Your turn.", "To play: Ann"),
                      "the game to start on both pages")
        holders = self.holders()
        self.assertEqual(len(holders), 1, "the room is held by one server")

        for turn in range(2 * PLAYER_ROWS):
            player = self.current(pages)
            if turn != 7:
                self.play_turn(player, pages, hold=turn % 3 == 0)
                self.assertEqual(ann.scores(), bob.scores())
                continue
            # Between the turn's two rolls the room's server dies.
            self.act(player, pages, lambda: player.by_id("rollButton").click())
            seen = (player.seq(), ann.scores(), self.dice(player))
            opened = {page: len(self.sockets(page)) for page in pages}
            self.cluster.kill(holders[0])
            # Each page finds the room on another server by itself, on a new
            # connection, as it was.
            for page in pages:
                try:
                    page.wait_for(lambda: len(self.sockets(page)) > opened[page]
                                  and page.js("return window.lastSocket.readyState === WebSocket.OPEN")
                                  and page.my_turn() == (page is player) and "(away)" not in "".join(page.seats())
                                  and page.text("onlineStatus") in ("Your turn.", "To play: Ann", "To play: Bob"),
                                  "the page to take its seat back", timeout=40)
                except AssertionError as error:
                    raise AssertionError("%s: %s; HAProxy's table: %s; rooms held by %s" % (
                        error, "; ".join("%s shows %r, %r after %d connections" % (
                            "Ann" if p is ann else "Bob", p.text("onlineStatus"), p.seats(),
                            len(self.sockets(p)) - opened[p]) for p in pages),
                        self.proxy.routes(), self.holders())) from None
            self.assertEqual((player.seq(), ann.scores(), self.dice(player)), seen)
            self.assertEqual(bob.seq(), player.seq())
            code = link.split("=")[1]
            for page in pages:
                self.assertEqual(set(self.sockets(page)[opened[page]:]), {"ws://%splay?room=%s" % (self.url[7:], code)})
            moved = self.holders()
            self.assertEqual(len(moved), 1, "the room is held by one server after the kill")
            self.assertNotEqual(moved, holders)
            self.act(player, pages, lambda: player.by_id("rollButton").click())
            player.wait_for(lambda: player.js("return document.querySelector('#sheetBody button.choose') !== null"),
                            "a free row to choose")
            self.act(player, pages,
                     lambda: player.browser.find_element(By.CSS_SELECTOR, "#sheetBody button.choose").click())

        # The end reaches both pages, and the sheet adds up.
        self.wait_all(pages, lambda p: p.announcement() is not None, "the announcement")
        scores = ann.scores()
        self.assertEqual(scores, bob.scores())
        for column in range(2):
            rows = [int(scores[row][column] or 0) for row in range(TOTAL_ROW)]
            self.assertEqual(int(scores[TOTAL_ROW][column]), sum(rows))
        totals = [int(text) for text in scores[TOTAL_ROW]]
        expected = "It's a tie!" if totals[0] == totals[1] else ["Ann", "Bob"][totals.index(max(totals))] + " wins!"
        self.assertEqual(ann.announcement(), expected)
        self.assertEqual(self.holders(), moved)


def main():
    global SITE, SERVER, POSTGRES_SH, PROXY_CONFIG, URI
    SITE, SERVER, POSTGRES_SH, PROXY_CONFIG = (os.path.abspath(path) for path in sys.argv[1:5])
    online_page_test.SITE, online_page_test.SERVER = SITE, SERVER
    del sys.argv[1:5]
    for tool, package in (("haproxy", "haproxy"), ("chromium", "chromium"),
                          ("/usr/bin/chromedriver", "chromium-driver")):
        if shutil.which(tool) is None:
            print("SKIPPED: %s is not installed (Debian package %s)" % (tool, package))
            return SKIP
    folder = tempfile.mkdtemp(prefix="tumblevale-cluster-page-db-")
    os.chmod(folder, 0o755)
    started = subprocess.run(["bash", POSTGRES_SH, "start", folder, str(os.getpid())],
                             capture_output=True, text=True, timeout=300)
    try:
        if started.returncode == 3:
            print("SKIPPED: " + started.stderr.strip())
            return SKIP
        if started.returncode != 0:
            print("PostgreSQL did not start: " + started.stderr)
            return 1
        URI = started.stdout.strip().splitlines()[-1]
        result = unittest.main(verbosity=2, exit=False).result
        return 0 if result.wasSuccessful() else 1
    finally:
        subprocess.run(["bash", POSTGRES_SH, "stop", folder], timeout=120)
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
