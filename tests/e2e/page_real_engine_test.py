#!/usr/bin/env python3
"""The page in the real browser engine, served by the real launcher: it renders as designed, its
own start sequence reaches the back end through the real bridge and the real server, and the
keyboard alone starts an installation.

Usage: page_real_engine_test.py CONFIG_JSON   (on an X display with a window manager)
"""

import json
import sys
import time
import unittest

import e2e_support as e2e

CONFIG = None


class NotInstalledWindow(unittest.TestCase):
    """A fresh user and a server that offers the launcher's own version; SCENARIO names
    the folder of the screenshots."""

    SCENARIO = None

    def setUp(self):
        self.scenario = e2e.Scenario(CONFIG, self.SCENARIO)
        self.scenario.offer(game_version="0.1.0", launcher_version=CONFIG["launcher_version"])
        self.server = e2e.ReleaseServer(CONFIG["port"], self.scenario.root / "server")
        self.window = e2e.LauncherWindow(self.scenario)

    def tearDown(self):
        self.window.close()
        self.server.stop()
        self.scenario.remove()


class NotInstalledPage(NotInstalledWindow):
    SCENARIO = "page-not-installed"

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


class KeyboardOnly(NotInstalledWindow):
    SCENARIO = "page-keyboard"

    def test_tab_and_return_start_the_installation(self):
        """From the keyboard alone: Tab brings the focus, with its ring, to the action button;
        Return opens the folder dialog as a click does."""
        self.window.wait_for_page(status="Spiel nicht installiert", button="INSTALLIEREN")
        e2e.xdotool("windowfocus", "--sync", self.window.window)
        e2e.xdotool("key", "Tab")
        e2e.wait_until(lambda: self.window.session.run(
            "return document.activeElement && document.activeElement.id") == "action-btn",
            10, "the action button to take the focus")
        ring = self.window.session.run("""
            const r = document.getElementById('action-btn').getBoundingClientRect();
            return [Math.round(r.right + 4), Math.round(r.top + r.height / 2)];""")
        ring_colour = (0xb0, 0xd4, 0xff)
        self.window.screenshot_showing(
            "keyboard-focus", lambda png: e2e.near(e2e.pixels(png, *ring, 1, 1)[0], ring_colour, 8),
            "the focus ring right of the action button")

        e2e.xdotool("windowfocus", "--sync", self.window.window)
        e2e.xdotool("key", "Return")
        dialog = e2e.find_window(e2e.DIALOG_TITLE, timeout=15)
        time.sleep(0.5)  # the dialog fills its folder view before it takes keys
        e2e.xdotool("windowfocus", "--sync", dialog)
        e2e.xdotool("key", "Escape")
        e2e.wait_until(lambda: not e2e.visible_windows(e2e.DIALOG_TITLE), 10,
                       "the folder dialog to close")
        self.window.wait_for_page(status="Spiel nicht installiert", button="INSTALLIEREN")

if __name__ == "__main__":
    CONFIG = e2e.load_config(sys.argv.pop(1))
    unittest.main(verbosity=2)
