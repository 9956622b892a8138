#!/usr/bin/env python3
"""The script bridge in the real window: the page's calls, events, the folder picker, links and
navigation, zoom, and the exit while a task still runs.

Usage: bridge_test.py LAUNCHER_WITH_TEST_HOOKS LAUNCHER_VERSION
(needs an X display with a window manager; the version is the build's, given by CMake)

The launcher runs with its test hooks (WebDriver automation, traces, the "test:emit_burst" call)
and private XDG folders; a fake default browser records the addresses it is asked to open.
"""

import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from gui_support import find_window, visible_windows, wait_until, xdotool  # noqa: E402
from webdriver_session import LauncherSession  # noqa: E402

LAUNCHER = None
VERSION = None
TITLE = "Selvor Launcher"
DIALOG_TITLE = "Installationsort wählen"


class IsolatedHome:
    """Private XDG folders for one launcher, with a fake default handler for web, mail and phone
    addresses that appends each address it gets to a file."""

    def __init__(self):
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="selvor-shell-test-"))
        self.opened = self.root / "opened.txt"
        recorder = self.root / "record-address"
        recorder.write_text(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{self.opened}"\n')
        recorder.chmod(0o755)
        applications = self.root / "data" / "applications"
        applications.mkdir(parents=True)
        schemes = ["http", "https", "mailto", "tel"]
        (applications / "record-address.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Record address\n"
            f"Exec={recorder} %u\nMimeType="
            + "".join(f"x-scheme-handler/{s};" for s in schemes) + "\n")
        (self.root / "config").mkdir()
        (self.root / "config" / "mimeapps.list").write_text(
            "[Default Applications]\n"
            + "".join(f"x-scheme-handler/{s}=record-address.desktop\n" for s in schemes))
        # The cache folder stays shared: a fresh one means compiling shaders and font caches anew.
        self.env = dict(os.environ, XDG_DATA_HOME=str(self.root / "data"),
                        XDG_CONFIG_HOME=str(self.root / "config"))

    def opened_addresses(self):
        return self.opened.read_text().split() if self.opened.exists() else []

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class BridgeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = IsolatedHome()
        cls.session = LauncherSession(LAUNCHER, env=cls.home.env)
        cls.window = find_window(TITLE)

    @classmethod
    def tearDownClass(cls):
        cls.session.close()
        cls.home.remove()

    def rejection(self, script, *args):
        """What the page's promise rejected with: its type in the page and its value."""
        return self.session.run(
            "try { await (" + script + "); return ['resolved']; }"
            " catch (error) { return [typeof error, error]; }", *args)

    def test_commands_answer_with_values_and_error_texts(self):
        self.assertEqual(self.session.run(
            "return await window.selvorShell.invoke('get_launcher_version');"), VERSION)
        self.assertEqual(self.session.run(
            "return await window.selvorShell.invoke('get_launcher_version', {extra: 1});"),
            VERSION)
        cases = [
            ("window.selvorShell.invoke('Get_launcher_version')",
             "Command Get_launcher_version not found"),
            ("window.selvorShell.invoke(' get_launcher_version')",
             "Command  get_launcher_version not found"),
            ("window.selvorShell.invoke('change_install_path', {})",
             "command change_install_path missing required key newPath"),
            ("window.selvorShell.invoke('change_install_path', new Uint8Array([1, 2]))",
             "command change_install_path expected a value for key newPath but the IPC call "
             "used a bytes payload"),
            ("window.selvorShell.invoke('shell:process.spawn', {program: 'sh'})",
             "Command shell:process.spawn not allowed by ACL"),
            ("window.selvorShell.invoke('shell:dialog.message', {})",
             "Command shell:dialog.message not allowed by ACL"),
            ("window.selvorShell.invoke('shell:opener.open_url', {url: 'file:///etc/passwd'})",
             "Command shell:opener.open_url not allowed by ACL"),
            ("(() => { const loop = {}; loop.self = loop;"
             " return window.selvorShell.invoke('change_install_path', loop); })()", None),
        ]
        for script, expected in cases:
            with self.subTest(script=script):
                kind, text = self.rejection(script)
                self.assertEqual(kind, "string")  # the text itself, not an Error object
                if expected is not None:
                    self.assertEqual(text, expected)
        # Only JSON travels: a function among the arguments is left out.
        kind, text = self.rejection(
            "window.selvorShell.invoke('change_install_path', {newPath: () => 1})")
        self.assertEqual([kind, text], [
            "string", "command change_install_path missing required key newPath"])
        kind, text = self.rejection(
            "window.selvorShell.invoke('change_install_path', {newPath: 42})")
        self.assertEqual(kind, "string")
        self.assertTrue(text.startswith(
            "invalid args `newPath` for command `change_install_path`: "), text)

    def test_the_page_takes_the_calls_made_for_its_start(self):
        """The bridge makes the page's first calls as soon as the document starts; the page takes
        them instead of calling again, and its subscriptions made that way carry events."""
        trace = self.session.trace
        wait_until(lambda: any(line.startswith("first-state-shown ") for line in trace), 60,
                   "the page's first state on screen")
        answered = [line.split(" ")[1] for line in trace if line.startswith("answer ")]
        self.assertEqual(answered.count("check_launcher_update"), 1, answered)
        self.assertEqual(answered.count("check_game_installed"), 1, answered)
        self.session.run("await window.selvorShell.invoke('shell:event.emit',"
                         " {event: 'download-status', payload: 'Wird entpackt...'});")
        status = "return document.getElementById('status-text').textContent;"
        wait_until(lambda: self.session.run(status) == "Wird entpackt...", 10,
                   "the event's text on the page's status line")

    def test_system_font_names_draw_the_desktops_sans_serif_in_every_weight(self):
        """The names other systems give their interface font stand for the desktop's sans-serif
        font, with its own weights and obliques: text in them is drawn pixel for pixel alike."""
        differing = self.session.run("""
            const pixels = (font) => {
              const canvas = document.createElement('canvas');
              canvas.width = 480;
              canvas.height = 40;
              const context = canvas.getContext('2d');
              context.font = font;
              context.fillText('Spiel bereit — Launcher v1.0 WENDRATH', 4, 30);
              return context.getImageData(0, 0, canvas.width, canvas.height).data;
            };
            const differing = [];
            for (const family of ['-apple-system', 'BlinkMacSystemFont'])
              for (const weight of [300, 400, 700, 800])
                for (const style of ['normal', 'italic']) {
                  const named = pixels(`${style} ${weight} 20px ${family}`);
                  const sans = pixels(`${style} ${weight} 20px sans-serif`);
                  if (named.some((value, i) => value !== sans[i]))
                    differing.push(`${family} ${weight} ${style}`);
                }
            return differing;""")
        self.assertEqual(differing, [])

    def test_the_interface_cannot_be_replaced_by_the_page(self):
        result = self.session.run("""
            const before = window.selvorShell;
            try { window.selvorShell = {}; } catch (error) {}
            try { window.selvorShell.invoke = null; } catch (error) {}
            return [window.selvorShell === before, typeof window.selvorShell.invoke];""")
        self.assertEqual(result, [True, "function"])

    def test_events_reach_current_listeners_in_order(self):
        result = self.session.run("""
            const shell = window.selvorShell;
            const first = [], second = [];
            await shell.invoke('shell:event.emit', {event: 'ordered', payload: 'before'});
            const stopFirst = await shell.listen('ordered', (payload) => first.push(payload));
            await shell.listen('ordered', (payload) => second.push(payload));
            await shell.listen('other', () => first.push('wrong event'));
            for (let i = 0; i < 300; i++) {
              shell.invoke('shell:event.emit', {event: 'ordered', payload: {i, text: 'Ä—"\\n'}});
            }
            await shell.invoke('shell:event.emit', {event: 'ordered', payload: null});
            while (second.length < 301) await new Promise((r) => setTimeout(r, 10));
            await stopFirst();
            await stopFirst();  // a second call changes nothing
            await shell.invoke('shell:event.emit', {event: 'ordered', payload: 'after'});
            while (second.length < 302) await new Promise((r) => setTimeout(r, 10));
            return {first, second};""")
        expected = [{"i": i, "text": 'Ä—"\n'} for i in range(300)] + [None]
        self.assertEqual(result["first"], expected)
        self.assertEqual(result["second"], expected + ["after"])

    def test_event_bursts_from_worker_threads_arrive_whole_and_in_order(self):
        senders, each = 4, 25000
        result = self.session.run("""
            const [senders, each] = arguments;
            const got = [];
            await window.selvorShell.listen('burst', (payload) => got.push(payload));
            let frames = 0, running = true;
            const tick = () => { frames++; if (running) requestAnimationFrame(tick); };
            requestAnimationFrame(tick);
            // The frame rate without events, once the first frames (shader compiling) are done.
            let idleFps = 0;
            for (let i = 0; i < 20 && idleFps < 20; i++) {
              frames = 0;
              await new Promise((r) => setTimeout(r, 500));
              idleFps = frames * 2;
            }
            frames = 0;
            const start = performance.now();
            await window.selvorShell.invoke('test:emit_burst',
                                            {event: 'burst', count: each, senders});
            // The answer comes only after the events sent before it.
            const atAnswer = got.length;
            while (got.length < senders * each && performance.now() - start < 60000) {
              await new Promise((r) => setTimeout(r, 5));
            }
            const ms = performance.now() - start;
            running = false;
            const next = new Array(senders).fill(0);
            let inOrder = true;
            for (const {sender, seq} of got) inOrder = inOrder && seq === next[sender]++;
            return {count: got.length, atAnswer, inOrder, ms, fps: frames * 1000 / ms, idleFps};""",
                                   senders, each)
        self.assertEqual(result["count"], senders * each)
        self.assertEqual(result["atAnswer"], senders * each)
        self.assertTrue(result["inOrder"])
        print(f"\n  {senders * each} events from {senders} threads in {result['ms']:.0f} ms "
              f"({senders * each * 1000 / result['ms']:.0f}/s), page at {result['fps']:.0f} "
              f"frames/s (without events: {result['idleFps']})", file=sys.stderr)

    def test_only_the_embedded_top_frame_may_call(self):
        result = self.session.run("""
            const frame = document.createElement('iframe');
            frame.src = '/frame-test';
            const loaded = new Promise((resolve) => frame.addEventListener('load', resolve));
            document.body.appendChild(frame);
            await loaded;
            const inner = frame.contentWindow;
            const post = (message) => inner.webkit.messageHandlers.selvor.postMessage(message)
                .then(() => 'answered', (error) => error.message);
            const answers = [
              typeof inner.selvorShell,
              await post({command: 'get_launcher_version', args: {}}),
              await post({secret: 'guessed', command: 'get_launcher_version', args: {}}),
              await post({secret: 'guessed', command: 'shell:event.emit', args: {event: 'x'}}),
            ];
            frame.remove();
            return answers;""")
        self.assertEqual(result, [
            "undefined",
            "Command get_launcher_version not allowed by ACL",
            "Command get_launcher_version not allowed by ACL",
            "Command shell:event.emit not allowed by ACL",
        ])

    def test_links_open_outside_and_the_page_never_leaves_its_origin(self):
        session, home = self.session, self.home
        session.run("""
            for (const [id, href, target] of [['blank', 'https://example.com/blank', '_blank'],
                                              ['plain', 'https://example.com/plain', ''],
                                              ['mail', 'mailto:team@example.com', '_blank']]) {
              const link = document.createElement('a');
              Object.assign(link, {id, href, target, textContent: id});
              link.style.cssText = 'position:fixed;left:10px;z-index:99999;display:block';
              link.style.top = `${10 + 30 * document.querySelectorAll('a[id]').length}px`;
              document.body.appendChild(link);
            }
            return 1;""")
        self.assertIsNone(session.run(
            "return await window.selvorShell.invoke('shell:opener.open_url',"
            " {url: 'https://example.com/invoked'});"))
        for link in ("#blank", "#plain", "#mail"):
            session.click(link)
        session.run("""
            location.href = 'https://example.com/scripted';
            window.open('https://example.com/popup');
            location.href = 'file:///etc/hostname';
            await new Promise((r) => setTimeout(r, 1000));
            return 1;""")
        wait_until(lambda: len(home.opened_addresses()) >= 4, 10,
                   "four addresses at the fake browser")
        time.sleep(0.5)
        self.assertEqual(sorted(home.opened_addresses()), sorted([
            "https://example.com/invoked", "https://example.com/blank",
            "https://example.com/plain", "mailto:team@example.com"]))
        self.assertEqual(session.url(), "selvor://launcher/")
        self.assertEqual(session.run("return typeof window.selvorShell.invoke;"), "function")
        self.assertEqual(visible_windows(TITLE), [self.window])
        session.run("document.querySelectorAll('a[id]').forEach((a) => a.remove()); return 1;")

    def test_folder_dialog_answers_the_chosen_folder_or_null(self):
        folders = self.home.root / "folders"
        (folders / "Selvor Games" / "chosen").mkdir(parents=True)
        proposed = folders / "Selvor Games" / "SelvorLite"  # does not exist yet

        def dialog(start, answer):
            self.session.run(
                "window.dialogAnswer = window.selvorShell.openFolderDialog("
                "{title: arguments[0], defaultPath: arguments[1]}); return 1;",
                DIALOG_TITLE, str(start))
            window = find_window(DIALOG_TITLE)
            time.sleep(0.5)  # the dialog fills its folder view before it takes keys
            xdotool("windowfocus", "--sync", window)
            answer()
            return self.session.run("return await window.dialogAnswer;")

        def type_location(path):
            xdotool("key", "ctrl+l")
            time.sleep(0.3)
            xdotool("type", "--delay", "5", path)
            time.sleep(0.3)
            xdotool("key", "Return")

        self.assertIsNone(dialog(proposed, lambda: xdotool("key", "Escape")))
        self.assertIsNone(dialog(proposed, lambda: subprocess.run(
            ["wmctrl", "-c", DIALOG_TITLE], check=True)))
        # Accepted at once: the start folder, or the nearest one above it that exists.
        self.assertEqual(dialog(proposed, lambda: xdotool("key", "Return")),
                         str(folders / "Selvor Games"))
        chosen = folders / "Selvor Games" / "chosen"
        self.assertEqual(dialog(proposed, lambda: type_location(f"{chosen}/")), str(chosen))

    def test_ctrl_with_keys_or_wheel_does_not_zoom(self):
        measure = "return [window.innerWidth, window.devicePixelRatio];"
        before = self.session.run(measure)
        xdotool("windowfocus", "--sync", self.window)
        xdotool("mousemove", "--window", self.window, "550", "350")
        for key in ("ctrl+plus", "ctrl+equal", "ctrl+KP_Add", "ctrl+minus", "ctrl+KP_Subtract"):
            xdotool("key", key)
        xdotool("keydown", "ctrl")
        xdotool("click", "--repeat", "3", "4")
        xdotool("click", "--repeat", "5", "5")
        xdotool("keyup", "ctrl")
        time.sleep(0.5)
        self.assertEqual(self.session.run(measure), before)


class ExitTest(unittest.TestCase):
    def test_closing_the_window_ends_with_0_while_a_task_runs(self):
        home = IsolatedHome()
        session = LauncherSession(LAUNCHER, env=home.env)
        try:
            find_window(TITLE)
            # A task that would send events for minutes from a thread of its own.
            session.run("window.selvorShell.invoke('test:emit_burst',"
                        " {count: 1000000, pauseMicroseconds: 1000}); return 1;")
            time.sleep(0.5)
            subprocess.run(["wmctrl", "-c", TITLE], check=True)
            self.assertEqual(session.wait_for_exit(timeout=10), 0)
        finally:
            session.close()
            home.remove()


if __name__ == "__main__":
    LAUNCHER, VERSION = sys.argv.pop(1), sys.argv.pop(1)
    unittest.main(verbosity=2)
