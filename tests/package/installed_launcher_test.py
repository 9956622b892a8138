#!/usr/bin/env python3
"""The launcher installed from its Debian package, started as a desktop starts it: the Exec line
of its installed desktop entry, under X with a window manager, against a release server on
loopback that offers a newer launcher. The window opens and shows its first state (no game yet:
red status dot, green button); the packaged launcher leaves its own update to the package manager,
so it never asks for the installer and keeps running; closing the window ends it with 0.

Usage: installed_launcher_test.py CONFIG_JSON   (run by scripts/package-test)
CONFIG_JSON: {"port", "secret_key", "app_identifier", "screenshots"}
"""

import pathlib
import shlex
import subprocess
import sys
import time
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "e2e"))
import e2e_support as e2e  # noqa: E402

CONFIG = None


class RecordingHandler(e2e.demo_server.Handler):
    """The demo server's handler, noting each path asked for."""

    def do_GET(self):
        self.server.paths.append(self.path)
        super().do_GET()


def exec_line(app_identifier):
    """The installed desktop entry's Exec line, split as the desktop entry format quotes it (it
    has no field codes)."""
    entry = pathlib.Path("/usr/share/applications") / f"{app_identifier}.desktop"
    lines = [line for line in entry.read_text().splitlines() if line.startswith("Exec=")]
    return shlex.split(lines[0][len("Exec="):])


class InstalledLauncher(unittest.TestCase):
    def setUp(self):
        self.scenario = e2e.Scenario(CONFIG, "installed-package")
        self.addCleanup(self.scenario.remove)
        self.scenario.offer(game_version="0.1.0", launcher_version="9.9.9")
        self.server = e2e.ReleaseServer(CONFIG["port"], self.scenario.root / "server")
        self.addCleanup(self.server.stop)
        self.server.server.paths = []
        self.server.server.RequestHandlerClass = RecordingHandler

    def test_opens_shows_its_first_state_keeps_its_files_and_closes(self):
        command = exec_line(CONFIG["app_identifier"])
        self.assertEqual(command, ["selvor-launcher"])
        log = self.scenario.root / "launcher.log"
        with open(log, "w") as stderr:
            launcher = subprocess.Popen(command, env=self.scenario.env, stderr=stderr)
        self.addCleanup(lambda: launcher.poll() is None and (launcher.kill(), launcher.wait()))
        window = e2e.find_window(e2e.TITLE)

        def shows_first_state():
            subprocess.run(["xdotool", "mousemove", "--window", window, "550", "60"], check=True)
            shot = self.scenario.shots / "first-state.png"
            subprocess.run(["import", "-window", window, str(shot)], check=True)
            return (e2e.status_dot_has(shot, (0xdd, 0x55, 0x55)) and e2e.title_painted(shot)
                    and e2e.button_near(shot, (33, 131, 81)) and shot)
        e2e.wait_until(shows_first_state, 30, "the red status dot and the green button")

        # The launcher asked for the launcher version, which is newer, and not for the installer.
        e2e.wait_until(lambda: "/downloads/launcher-version.txt" in self.server.server.paths, 10,
                       "the launcher version check")
        time.sleep(3)
        self.assertIsNone(launcher.poll(), "the launcher ended")
        self.assertNotIn("/downloads/SelvorLauncher_Setup.exe", self.server.server.paths)
        self.assertEqual(list((self.scenario.root / "tmp").iterdir()), [])
        self.assertEqual(subprocess.run(["dpkg", "--verify", "selvor-launcher"],
                                        capture_output=True, text=True).stdout, "")

        subprocess.run(["wmctrl", "-c", e2e.TITLE], check=True)
        self.assertEqual(launcher.wait(timeout=15), 0, log.read_text())


if __name__ == "__main__":
    CONFIG = e2e.load_config(sys.argv.pop(1))
    unittest.main(verbosity=2)
