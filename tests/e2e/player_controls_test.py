#!/usr/bin/env python3
"""The player's controls end to end, in the real window against a release server on loopback:
pause and continue a download, an installation killed mid-download offered again on the next
start, the game menu's file check repairing a damaged file, and uninstalling through the menu.
Clicks are real mouse clicks; WebDriver only reads the page.

Usage: player_controls_test.py CONFIG_JSON   (on an X display with a window manager)
"""

import sys
import time
import unittest

import e2e_support as e2e
from scenarios_test import ScenarioTest
import scenarios_test


def partial_size(folder):
    archive = folder / e2e.TEMP_ARCHIVE
    return archive.stat().st_size if archive.exists() else 0


class PauseAndContinue(ScenarioTest):
    def test_a_paused_download_keeps_its_bytes_and_continues_where_it_stopped(self):
        scenario = self.scenario
        folder = scenario.home / "Spiele" / "SelvorLite"
        # 30 MB at 3 MB/s: ten seconds of download, paused after a few.
        scenario.offer(game_version="0.1.0", data_bytes=30_000_000)
        self.server.set_rate(3_000_000)
        window = self.open_window()
        window.wait_for_page(status="Spiel nicht installiert", button="INSTALLIEREN")
        window.click_action_button()
        e2e.choose_folder_in_dialog(folder)
        e2e.wait_until(lambda: partial_size(folder) > 3_000_000, 20, "three megabytes")

        window.click_action_button("pause-btn")
        paused = e2e.wait_until(
            lambda: (lambda p: (p["status"] or "").startswith("Pausiert — ") and p)(window.page()),
            10, "the paused state")
        self.assertRegex(paused["status"], r"^Pausiert — \d+\.\d / \d+\.\d MB$")
        self.assertEqual(window.text_of("#pause-btn"), "Fortsetzen")
        window.screenshot("1-paused")
        kept = partial_size(folder)
        time.sleep(2)
        self.assertEqual(partial_size(folder), kept, "the download went on while paused")
        self.assertGreater(kept, 3_000_000)

        self.server.set_rate(0)
        window.click_action_button("pause-btn")
        window.wait_for_page(status="Spiel bereit", button="SPIELEN", card="v0.1.0 Alpha")
        asked = self.server.ranges_asked(e2e.ARCHIVE)
        self.assertEqual(len(asked), 2, asked)
        self.assertRegex(asked[1], r"^bytes=\d+-$")
        self.assertGreater(int(asked[1][6:-1]), 3_000_000, "continued from where it stopped")
        self.assertEqual(window.close_by_window_manager(), 0)


class KilledMidDownload(ScenarioTest):
    def test_the_next_start_offers_to_continue_and_one_click_finishes_without_the_dialog(self):
        scenario = self.scenario
        folder = scenario.home / "Spiele" / "SelvorLite"
        scenario.offer(game_version="0.1.0", data_bytes=20_000_000)
        self.server.set_rate(2_000_000)
        window = self.open_window()
        window.wait_for_page(status="Spiel nicht installiert", button="INSTALLIEREN")
        window.click_action_button()
        e2e.choose_folder_in_dialog(folder)
        e2e.wait_until(lambda: partial_size(folder) > 4_000_000, 20, "four megabytes")
        window.kill()
        self.assertLess(partial_size(folder), 20_000_000)

        self.server.set_rate(0)
        window = self.open_window()
        offered = e2e.wait_until(
            lambda: (lambda p: (p["button"] or "").startswith("Download fortsetzen") and p)(
                window.page()), 30, "the offer to continue")
        self.assertRegex(offered["button"], r"^Download fortsetzen \(\d{1,2} %\)$")
        window.screenshot("1-offer-to-continue")
        window.click_action_button()
        self.assert_no_folder_dialog_for(1.0)
        window.wait_for_page(status="Spiel bereit", button="SPIELEN", card="v0.1.0 Alpha")
        self.assertRegex(self.server.ranges_asked(e2e.ARCHIVE)[-1], r"^bytes=[1-9]\d*-$")
        self.assertEqual(scenario.settings(), {"install_path": str(folder),
                                               "installed_version": "0.1.0"})
        self.assertEqual(window.close_by_window_manager(), 0)


class GameMenu(ScenarioTest):
    def open_menu_item(self, window, selector):
        window.click_action_button("menu-btn")
        e2e.wait_until(lambda: window.session.run(
            "return !document.getElementById('game-menu').hidden;"), 5, "the game menu")
        time.sleep(0.3)  # the engine paints the menu a moment after it is shown
        window.screenshot("0-menu-open")
        window.click(selector)

    def test_checking_the_files_repairs_a_damaged_one(self):
        scenario = self.scenario
        folder = scenario.home / "Spiele" / "SelvorLite"
        scenario.offer(game_version="0.1.0")
        scenario.install_with_cli(folder)
        world = folder / "data" / "world.pak"
        intact = world.read_bytes()
        damaged = bytearray(intact)
        damaged[len(damaged) // 2] ^= 0xFF
        world.write_bytes(bytes(damaged))

        window = self.open_window()
        window.wait_for_page(status="Spiel bereit", button="SPIELEN")
        self.open_menu_item(window, '[data-action="verify"]')
        window.wait_for_page(status="1 Datei repariert", button="SPIELEN")
        window.screenshot("1-repaired")
        self.assertEqual(world.read_bytes(), intact)
        self.assertEqual(window.close_by_window_manager(), 0)

    def test_uninstalling_through_the_menu_asks_first_then_removes_the_game(self):
        scenario = self.scenario
        folder = scenario.home / "Spiele" / "SelvorLite"
        scenario.offer(game_version="0.1.0")
        scenario.install_with_cli(folder)
        (folder / "spielstand.sav").write_text("the player's own")

        window = self.open_window()
        window.wait_for_page(status="Spiel bereit", button="SPIELEN")
        self.open_menu_item(window, '[data-action="uninstall"]')
        question = e2e.wait_until(lambda: window.text_of("#uninstall-text"), 10,
                                  "the confirmation")
        self.assertIn(str(folder), question)
        window.screenshot("1-confirm-uninstall")
        window.click("#uninstall-confirm")
        window.wait_for_page(status="Spiel nicht installiert", button="INSTALLIEREN")
        self.assertEqual(e2e.files_below(folder), ["spielstand.sav"], "only the player's file")
        self.assertIsNone(scenario.settings()["install_path"])
        self.assertEqual(window.close_by_window_manager(), 0)


if __name__ == "__main__":
    scenarios_test.CONFIG = e2e.load_config(sys.argv.pop(1))
    unittest.main(verbosity=2)
