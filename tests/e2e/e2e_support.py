"""What the end-to-end tests share: the configuration written by CMake, a private user for each
scenario, the release server on loopback, and the launcher's real window.

The launcher under test is built for http://127.0.0.1:<port>/downloads and a release key made for
the tests (tests/e2e/CMakeLists.txt); releases are made with tools/make-demo-release and
tools/publish and served by tools/demo-server, as the demo does. The window is driven with real
input (xdotool clicks, keys in the GTK folder dialog, closing through the window manager);
WebDriver only reads the page.
"""

import importlib.machinery
import importlib.util
import json
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "shell"))
# The scenarios reach these through this module too (e2e.wait_until, e2e.visible_windows).
from gui_support import find_window, visible_windows, wait_until, xdotool  # noqa: E402,F401
from webdriver_session import LauncherSession  # noqa: E402

TITLE = "Selvor Launcher"
DIALOG_TITLE = "Installationsort wählen"
GAME_TITLE = "Selvor: Lite"
ARCHIVE = "SelvorLite_windows.zip"
TEMP_ARCHIVE = "_download_temp.zip"


def load_config(path):
    """{launcher, cli, secret_key, port, app_identifier, launcher_version, screenshots}, written
    by CMake."""
    return json.loads(pathlib.Path(path).read_text())


def _load_demo_server():
    path = str(ROOT / "tools" / "demo-server")
    loader = importlib.machinery.SourceFileLoader("demo_server", path)
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader("demo_server", loader))
    loader.exec_module(module)
    return module


demo_server = _load_demo_server()


class Scenario:
    """One user of the launcher: a home with a documents folder, private XDG folders and TMPDIR,
    and a server folder with the releases offered to this user. Everything lives in one temporary
    folder that remove() deletes."""

    def __init__(self, config, name):
        self.config = config
        self.name = name
        self.root = pathlib.Path(tempfile.mkdtemp(prefix=f"selvor-e2e-{name}-"))
        self.home = self.root / "home"
        self.documents = self.home / "Dokumente"
        self.documents.mkdir(parents=True)
        (self.root / "config").mkdir()
        # The documents folder as the desktop names it (user-dirs.dirs), not simply ~/Documents.
        (self.root / "config" / "user-dirs.dirs").write_text(
            'XDG_DOCUMENTS_DIR="$HOME/Dokumente"\n')
        (self.root / "tmp").mkdir()
        self.proposed_folder = self.documents / "Selvor Games" / "SelvorLite"
        self.settings_file = self.root / "data" / config["app_identifier"] / "settings.json"
        self.game_log = self.root / "game.log"
        self.installer_log = self.root / "installer.log"
        self.downloads = self.root / "server" / "downloads"
        self.downloads.mkdir(parents=True)
        # The browser engine's caches stay shared: fresh ones mean compiling shaders anew.
        cache = os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache")
        self.env = dict(os.environ, HOME=str(self.home), XDG_DATA_HOME=str(self.root / "data"),
                        XDG_CONFIG_HOME=str(self.root / "config"), XDG_CACHE_HOME=cache,
                        TMPDIR=str(self.root / "tmp"), SELVOR_DEMO_GAME_LOG=str(self.game_log),
                        SELVOR_DEMO_INSTALLER_LOG=str(self.installer_log))
        self.shots = pathlib.Path(config["screenshots"]) / name
        shutil.rmtree(self.shots, ignore_errors=True)
        self.shots.mkdir(parents=True)

    def make_release(self, out, game_version="0.1.0", launcher_version=None,
                     data_bytes=1_000_000):
        """A signed release folder made as the maker makes one (offering the launcher's own
        version unless told otherwise); returns its path."""
        launcher_version = launcher_version or self.config["launcher_version"]
        parts = pathlib.Path(tempfile.mkdtemp(dir=self.root, prefix="parts-"))
        subprocess.run([ROOT / "tools" / "make-demo-release", parts / "game", parts / "installer",
                        game_version, str(data_bytes)], check=True)
        subprocess.run([ROOT / "tools" / "publish", "--game", parts / "game",
                        "--installer", parts / "installer" / "SelvorLauncher_Setup.exe",
                        "--launcher-version", launcher_version,
                        "--secret-key", self.config["secret_key"], "--out", out],
                       check=True, stdout=subprocess.DEVNULL)
        shutil.rmtree(parts)
        return pathlib.Path(out)

    def offer(self, **release):
        """Puts a new release on this user's server in place of the current one."""
        staged = self.make_release(self.root / "staged", **release)
        shutil.rmtree(self.downloads)
        staged.rename(self.downloads)

    def install_with_cli(self, folder):
        """An installation made before the scenario begins, through the same back end."""
        subprocess.run([self.config["cli"], "download_and_install",
                        json.dumps({"installPath": str(folder)})],
                       env=self.env, check=True, stdout=subprocess.DEVNULL)

    def settings_text(self):
        return self.settings_file.read_text() if self.settings_file.exists() else None

    def settings(self):
        text = self.settings_text()
        return None if text is None else json.loads(text)

    def game_starts(self):
        """PIDs of the demo games started so far."""
        if not self.game_log.exists():
            return []
        return [int(line.split()[1]) for line in self.game_log.read_text().splitlines()
                if line.startswith("started ")]

    def remove(self):
        for pid in self.game_starts():
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        shutil.rmtree(self.root, ignore_errors=True)


class ReleaseServer:
    """tools/demo-server on the launcher's fixed loopback port, in a thread of the test."""

    def __init__(self, port, root, rate=0):
        self.server = demo_server.Server(port, root, rate)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def ranges_asked(self, name):
        """The Range header of each request of the download `name`, in order ("" for none)."""
        return list(self.server.ranges.get(f"/downloads/{name}", []))

    def set_rate(self, bytes_per_second):
        self.server.rate = bytes_per_second

    def stop(self):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join()


def pixels(png, x, y, width, height):
    """The (r, g, b) values of a rectangle of a PNG file, row by row."""
    raw = subprocess.run(["convert", str(png), "-crop", f"{width}x{height}+{x}+{y}", "+repage",
                          "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    return [tuple(raw[i:i + 3]) for i in range(0, len(raw), 3)]


def near(colour, expected, tolerance):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


# Where the bottom bar's status dot and the action button are, in page pixels at 1100 x 700
# (tests/page/README.md): the dot's exact place depends on the font, so a square around it.
STATUS_DOT_AREA = (22, 623, 20, 20)
BUTTON_RIGHT_END = (1010, 640)
# The hero's title "SELVOR", light blue gradient text on the dark blue banner.
TITLE_AREA = (390, 85, 320, 60)


def status_dot_has(png, colour):
    return colour in pixels(png, *STATUS_DOT_AREA)


def button_near(png, colour, tolerance=12):
    return near(pixels(png, *BUTTON_RIGHT_END, 1, 1)[0], colour, tolerance)


def title_painted(png):
    """The engine paints in steps; the banner's gradient title comes last at times."""
    return any(g >= 150 and b >= 200 for _, g, b in pixels(png, *TITLE_AREA))


def colours_seen(png):
    """For failure messages: the brightest colours around the status dot and the button's."""
    dot = sorted(set(pixels(png, *STATUS_DOT_AREA)), key=sum, reverse=True)[:3]
    return (f"status dot area {dot}, button {pixels(png, *BUTTON_RIGHT_END, 1, 1)[0]}, "
            f"title painted: {title_painted(png)}")


class LauncherWindow:
    """The launcher under test in its real window, WebDriver attached for reading the page."""

    PAGE_STATE = """
        const text = (id) => { const e = document.getElementById(id); return e && e.textContent; };
        const container = document.getElementById('progress-container');
        return {status: text('status-text'), button: text('action-btn'),
                versionLine: text('version-info'), card: text('card-version'),
                progress: container && getComputedStyle(container).display !== 'none'
                          ? text('progress-text') : null};"""

    def __init__(self, scenario):
        self.scenario = scenario
        self.session = LauncherSession(scenario.config["launcher"], env=scenario.env)
        self.window = find_window(TITLE)
        self.exit_code = None

    def page(self):
        return self.session.run(self.PAGE_STATE)

    def wait_for_page(self, timeout=30, **expected):
        """Waits until the page shows the given texts (keys of page()); returns the page."""
        last = {}

        def matches():
            last.update(self.page())
            return all(last.get(key) == value for key, value in expected.items()) and dict(last)
        try:
            return wait_until(matches, timeout, f"the page to show {expected}")
        except AssertionError as error:
            raise AssertionError(f"{error}; it shows {last}") from None

    def click_action_button(self, element_id="action-btn"):
        """A real mouse click in the middle of the action button (or of another button)."""
        self.click(f"#{element_id}")

    def click(self, selector):
        """A real mouse click in the middle of the page's element that `selector` finds."""
        box = self.session.run("""
            const r = document.querySelector(arguments[0]).getBoundingClientRect();
            return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];""",
                               selector)
        xdotool("mousemove", "--window", self.window, str(box[0]), str(box[1]), "click", "1")

    def text_of(self, selector):
        return self.session.run(
            "const e = document.querySelector(arguments[0]); return e && e.textContent;", selector)

    def kill(self):
        """Ends the launcher as a crash or a power cut would: no chance to tidy up."""
        self.session.launcher.kill()
        self.session.launcher.wait()

    def rest_pointer(self):
        """The pointer onto the hero banner, where it changes nothing: a hovered button has other
        colours. (Moving it out of the window does not always end the hover.)"""
        xdotool("mousemove", "--window", self.window, "550", "60")

    def screenshot(self, name, whole_screen=False):
        """The window's content as the screen shows it (page coordinates), or the whole screen,
        saved for people to look at; returns its path."""
        path = self.scenario.shots / f"{name}.png"
        subprocess.run(["import", "-window", "root" if whole_screen else self.window, str(path)],
                       check=True)
        return path

    def screenshot_showing(self, name, shows, what, timeout=20):
        """Takes screenshots until `shows(path)` is true (the engine paints a moment after the
        page's state changes); returns the path of the one that shows it."""
        def shot():
            self.rest_pointer()
            path = self.screenshot(name)
            return shows(path) and path
        try:
            return wait_until(shot, timeout, f"{what} on screen")
        except AssertionError as error:
            path = self.scenario.shots / f"{name}.png"
            raise AssertionError(f"{error}; the last screenshot, {path}, has {colours_seen(path)}"
                                 f" and the page shows {self.page()}") from None

    def trace(self):
        return list(self.session.trace)

    def close_by_window_manager(self, timeout=15):
        subprocess.run(["wmctrl", "-c", TITLE], check=True)
        self.exit_code = self.session.wait_for_exit(timeout)
        return self.exit_code

    def close(self):
        self.session.close()


def choose_folder_in_dialog(path=None, timeout=15):
    """Answers the GTK folder dialog as a user does: types `path` into its location entry and
    confirms, or (path None) confirms the folder it shows."""
    dialog = find_window(DIALOG_TITLE, timeout)
    time.sleep(0.5)  # the dialog fills its folder view before it takes keys
    xdotool("windowfocus", "--sync", dialog)
    if path is not None:
        xdotool("key", "ctrl+l")
        time.sleep(0.3)
        xdotool("type", "--delay", "5", f"{path}/")
        time.sleep(0.3)
    xdotool("key", "Return")
    wait_until(lambda: not visible_windows(DIALOG_TITLE), 10, "the folder dialog to close")


def files_below(folder):
    """Relative paths of all files below `folder`, sorted."""
    folder = pathlib.Path(folder)
    return sorted(str(p.relative_to(folder)) for p in folder.rglob("*") if p.is_file())
