#!/usr/bin/env python3
"""The launcher's main jobs end to end: the real window under X with a window manager, the real
back end, releases signed and published as the maker does, served on loopback. A user's clicks
are real mouse clicks, the folder dialog is GTK's own and is answered with keys, closing goes
through the window manager; WebDriver only reads what the page shows.

Usage: scenarios_test.py CONFIG_JSON   (on an X display with a window manager)
"""

import os
import re
import stat
import subprocess
import sys
import time
import unittest

import e2e_support as e2e

CONFIG = None
# The game as published, and the record of installed files the launcher keeps for removing it.
GAME_FILES = [".selvor-installed-files.json", "SelvorLite.x86_64", "data/world.pak", "version.txt"]


class ScenarioTest(unittest.TestCase):
    """A fresh user and server for each test; the window is opened by the test."""

    def setUp(self):
        self.scenario = e2e.Scenario(CONFIG, type(self).__name__)
        self.addCleanup(self.scenario.remove)
        self.server = e2e.ReleaseServer(CONFIG["port"], self.scenario.root / "server")
        self.addCleanup(self.server.stop)

    def open_window(self):
        window = e2e.LauncherWindow(self.scenario)
        self.addCleanup(window.close)
        return window

    def assert_no_folder_dialog_for(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.assertEqual(e2e.visible_windows(e2e.DIALOG_TITLE), [], "a folder dialog opened")
            time.sleep(0.1)


class FirstInstallationAndGameStart(ScenarioTest):
    def test_install_into_the_proposed_folder_then_start_the_game(self):
        scenario = self.scenario
        # 6 MB at 3 MB/s: the progress display has two seconds to show itself.
        scenario.offer(game_version="0.1.0", data_bytes=6_000_000)
        self.server.set_rate(3_000_000)
        # The proposed folder exists (empty), so the dialog opens in it rather than in its
        # nearest existing parent, and confirming at once accepts it.
        scenario.proposed_folder.mkdir(parents=True)
        window = self.open_window()
        window.wait_for_page(status="Spiel nicht installiert", button="INSTALLIEREN")

        window.click_action_button()
        e2e.choose_folder_in_dialog()
        page = window.wait_for_page(button="LÄDT...")
        downloading = e2e.wait_until(
            lambda: (lambda p: " MB — " in (p["status"] or "") and p)(window.page()), 10,
            "progress in the status line")
        self.assertRegex(downloading["status"], r"^\d+\.\d / 6\.0 MB — \d+\.\d MB/s$")
        self.assertRegex(downloading["progress"], r"^\d+%$")
        window.screenshot("1-downloading")

        page = window.wait_for_page(status="Spiel bereit", button="SPIELEN", card="v0.1.0 Alpha",
                                    progress=None)
        self.assertTrue(
            page["versionLine"].startswith(f"Launcher v{CONFIG['launcher_version']} — "), page)
        self.assertEqual(scenario.settings(), {"install_path": str(scenario.proposed_folder),
                                               "installed_version": "0.1.0"})
        self.assertEqual(e2e.files_below(scenario.proposed_folder), GAME_FILES)
        game = scenario.proposed_folder / "SelvorLite.x86_64"
        self.assertTrue(game.stat().st_mode & stat.S_IXUSR, "the game is not executable")
        window.screenshot_showing(
            "2-installed", lambda png: e2e.status_dot_has(png, (0x55, 0xdd, 0x75))
            and e2e.button_near(png, (34, 100, 186)), "the green dot and the blue SPIELEN button")

        # Start the game.
        window.click_action_button()
        window.wait_for_page(status="Spiel wird gestartet...", button="STARTET...")
        e2e.find_window(e2e.GAME_TITLE, timeout=15)
        self.assertEqual(len(scenario.game_starts()), 1)
        time.sleep(0.5)  # the game's window draws itself
        window.screenshot("3-game-started", whole_screen=True)
        window.wait_for_page(timeout=10, status="Spiel bereit", button="SPIELEN")
        self.assertEqual(window.close_by_window_manager(), 0)


class Update(ScenarioTest):
    def test_a_newer_game_version_is_installed_with_one_click_and_no_dialog(self):
        scenario = self.scenario
        folder = scenario.home / "Spiele" / "SelvorLite"
        scenario.offer(game_version="0.1.0")
        scenario.install_with_cli(folder)
        (folder / "spielstand.sav").write_text("kept")  # a file of the player's own
        scenario.offer(game_version="0.2.0")

        window = self.open_window()
        window.wait_for_page(status="Update verfügbar", button="AKTUALISIEREN",
                             card="v0.1.0 Alpha")
        window.screenshot_showing("1-update-available",
                                  lambda png: e2e.button_near(png, (196, 100, 38), 20),
                                  "the orange AKTUALISIEREN button")
        window.click_action_button()
        self.assert_no_folder_dialog_for(1.0)
        window.wait_for_page(status="Spiel bereit", button="SPIELEN", card="v0.2.0 Alpha")
        self.assertEqual(scenario.settings(), {"install_path": str(folder),
                                               "installed_version": "0.2.0"})
        self.assertEqual((folder / "version.txt").read_text().strip(), "0.2.0")
        self.assertEqual((folder / "spielstand.sav").read_text(), "kept")
        self.assertFalse((folder / e2e.TEMP_ARCHIVE).exists())
        self.assertEqual(window.close_by_window_manager(), 0)


class PlayWithoutUpdate(ScenarioTest):
    def test_after_a_failed_update_the_installed_version_starts(self):
        scenario = self.scenario
        folder = scenario.home / "Spiele" / "SelvorLite"
        scenario.offer(game_version="0.1.0")
        scenario.install_with_cli(folder)
        scenario.offer(game_version="0.2.0")
        (scenario.downloads / e2e.ARCHIVE).unlink()  # the server has lost the new archive

        window = self.open_window()
        window.wait_for_page(status="Update verfügbar", button="AKTUALISIEREN")
        window.click_action_button()
        window.wait_for_page(status="Fehler: Server-Fehler: 404 Not Found",
                             button="AKTUALISIEREN")
        self.assertEqual((folder / "version.txt").read_text().strip(), "0.1.0")

        window.click_action_button("play-without-update-btn")
        window.wait_for_page(status="Spiel wird gestartet...", button="STARTET...")
        e2e.find_window(e2e.GAME_TITLE, timeout=15)
        self.assertEqual(len(scenario.game_starts()), 1)
        # The update stays on offer.
        window.wait_for_page(timeout=10, status="Update verfügbar", button="AKTUALISIEREN")
        self.assertEqual(scenario.settings(), {"install_path": str(folder),
                                               "installed_version": "0.1.0"})
        self.assertEqual(window.close_by_window_manager(), 0)


class FailedInstallation(ScenarioTest):
    def test_a_404_is_shown_and_the_next_click_retries_into_the_same_folder(self):
        scenario = self.scenario
        scenario.offer(game_version="0.1.0")
        archive = scenario.downloads / e2e.ARCHIVE
        hidden = scenario.root / "archive-held-back.zip"
        archive.rename(hidden)
        folder = scenario.home / "Spiele" / "Selvor Lite"  # typed; does not exist yet

        window = self.open_window()
        window.wait_for_page(status="Spiel nicht installiert")
        window.click_action_button()
        e2e.choose_folder_in_dialog(folder)
        window.wait_for_page(status="Fehler: Server-Fehler: 404 Not Found",
                             button="AKTUALISIEREN")
        window.screenshot("1-failed")
        self.assertIsNone(scenario.settings_text())
        self.assertEqual(e2e.files_below(folder), [])

        hidden.rename(archive)
        window.click_action_button()
        self.assert_no_folder_dialog_for(1.0)
        window.wait_for_page(status="Spiel bereit", button="SPIELEN", card="v0.1.0 Alpha")
        self.assertEqual(scenario.settings(), {"install_path": str(folder),
                                               "installed_version": "0.1.0"})
        self.assertEqual(e2e.files_below(folder), GAME_FILES)
        self.assertEqual(window.close_by_window_manager(), 0)


class TamperedArchive(ScenarioTest):
    def test_an_archive_that_is_not_the_signed_one_is_refused_and_nothing_is_unpacked(self):
        scenario = self.scenario
        scenario.offer(game_version="0.1.0")
        # Another archive under the signed one's name and signature: a changed server.
        other = scenario.make_release(scenario.root / "other", game_version="6.6.6")
        os.replace(other / e2e.ARCHIVE, scenario.downloads / e2e.ARCHIVE)
        folder = scenario.home / "Spiele" / "SelvorLite"

        window = self.open_window()
        window.wait_for_page(status="Spiel nicht installiert")
        window.click_action_button()
        e2e.choose_folder_in_dialog(folder)
        window.wait_for_page(
            status="Fehler: Signaturprüfung fehlgeschlagen: Signatur ungültig",
            button="AKTUALISIEREN")
        window.screenshot("1-refused")
        self.assertEqual(e2e.files_below(folder), [])
        # The refused archive is no installation to continue either.
        self.assertEqual(scenario.settings(), {"install_path": None, "installed_version": None})
        self.assertEqual(window.close_by_window_manager(), 0)


class ClosingDuringDownload(ScenarioTest):
    def test_closing_the_window_mid_download_ends_with_0_and_keeps_the_settings(self):
        scenario = self.scenario
        folder = scenario.home / "Spiele" / "SelvorLite"
        scenario.offer(game_version="0.1.0")
        scenario.install_with_cli(folder)
        settings_before = scenario.settings()
        # 40 MB at 2 MB/s: twenty seconds of download (the changed data file alone), closed
        # after a few.
        scenario.offer(game_version="0.2.0", data_bytes=40_000_000)
        self.server.set_rate(2_000_000)

        window = self.open_window()
        window.wait_for_page(status="Update verfügbar", button="AKTUALISIEREN")
        window.click_action_button()
        e2e.wait_until(
            lambda: re.match(r"^([2-9]|\d\d+)\.\d / 40\.\d MB — ", window.page()["status"] or ""),
            20, "two megabytes of the download")
        window.screenshot("1-downloading")
        self.assertEqual(window.close_by_window_manager(), 0)

        self.assertEqual(scenario.settings(), settings_before)
        # The old version stays whole; the parts fetched so far sit in the staging folder, which
        # the next installation clears.
        self.assertEqual((folder / "version.txt").read_text().strip(), "0.1.0")


class LauncherSelfUpdate(ScenarioTest):
    def test_a_newer_launcher_runs_the_installer_silently_and_the_launcher_ends_with_0(self):
        scenario = self.scenario
        scenario.offer(game_version="0.1.0", launcher_version="0.2.0")
        # No WebDriver here: the launcher may be gone before a session could attach.
        launcher = subprocess.Popen([CONFIG["launcher"]], env=scenario.env,
                                    stderr=subprocess.DEVNULL)
        try:
            self.assertEqual(launcher.wait(timeout=60), 0)
        finally:
            if launcher.poll() is None:
                launcher.kill()
                launcher.wait()
        e2e.wait_until(scenario.installer_log.exists, 10, "the installer to run")
        self.assertEqual(scenario.installer_log.read_text(), "installer /S\n")
        downloaded = list((scenario.root / "tmp").glob("*/SelvorLauncher_Setup.exe"))
        self.assertEqual(len(downloaded), 1, downloaded)
        self.assertEqual(downloaded[0].read_bytes(),
                         (scenario.downloads / "SelvorLauncher_Setup.exe").read_bytes())


if __name__ == "__main__":
    CONFIG = e2e.load_config(sys.argv.pop(1))
    unittest.main(verbosity=2)
