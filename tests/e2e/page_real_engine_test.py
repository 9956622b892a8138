#!/usr/bin/env python3
"""The page in the real browser engine, served by the real launcher: it renders as designed, and
its own start sequence reaches the back end through the real bridge and the real server.

Usage: page_real_engine_test.py CONFIG_JSON   (on an X display with a window manager)
"""

import json
import sys
import unittest

import e2e_support as e2e

CONFIG = None


class NotInstalledPage(unittest.TestCase):
    """A fresh user and a server that offers the launcher's own version."""

    def setUp(self):
        self.scenario = e2e.Scenario(CONFIG, "page-not-installed")
        self.scenario.offer(game_version="0.1.0", launcher_version=CONFIG["launcher_version"])
        self.server = e2e.ReleaseServer(CONFIG["port"], self.scenario.root / "server")
        self.window = e2e.LauncherWindow(self.scenario)

    def tearDown(self):
        self.window.close()
        self.server.stop()
        self.scenario.remove()

    def test_start_sequence_reaches_the_back_end_and_the_page_renders_its_state(self):
        version = CONFIG["launcher_version"]
        self.window.wait_for_page(status="Spiel nicht installiert", button="INSTALLIEREN",
                                  versionLine=f"Launcher v{version} — Tamber Games",
                                  card="v0.0.0 Alpha", progress=None)
        answers = {}
        for line in self.window.trace():
            if line.startswith("answer "):
                _, command, outcome, value = line.split(" ", 3)
                answers.setdefault(command, (outcome, json.loads(value)))
        self.assertEqual(answers.get("check_launcher_update"), (
            "ok", {"update_available": False, "current_version": version,
                   "latest_version": version}))
        self.assertEqual(answers.get("check_game_installed"), (
            "ok", {"installed": False, "path": None, "version": None}))
        self.assertEqual(answers.get("get_launcher_version"), ("ok", version))

        # Colours that only the real page in the real engine draws: the red status dot of
        # not_installed, the green gradient of the INSTALLIEREN button (tests/page/README.md) and
        # the banner's gradient-filled title.
        red_dot, green_button = (0xdd, 0x55, 0x55), (33, 131, 81)
        shot = self.window.screenshot_showing(
            "not-installed",
            lambda png: e2e.status_dot_has(png, red_dot) and e2e.title_painted(png),
            "the red status dot and the banner's title")
        self.assertTrue(e2e.button_near(shot, green_button),
                        f"button colour {e2e.pixels(shot, *e2e.BUTTON_RIGHT_END, 1, 1)}")
        # Nothing of the other states' dots.
        dot = e2e.pixels(shot, *e2e.STATUS_DOT_AREA)
        for other in ((0x55, 0xdd, 0x75), (0xdd, 0xaa, 0x55), (0xe0, 0x80, 0x30)):
            self.assertNotIn(other, dot)

if __name__ == "__main__":
    CONFIG = e2e.load_config(sys.argv.pop(1))
    unittest.main(verbosity=2)
