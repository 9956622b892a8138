#!/usr/bin/env python3
"""The page's content security policy in the real engine: the page starts and talks to the back
end through the shell's injected bridge as before, while a script the page did not ship (inline,
or from another address) never runs and the page reaches no address on the network.

Usage: page_policy_test.py LAUNCHER_WITH_TEST_HOOKS
(needs an X display with a window manager)
"""

import http.server
import os
import pathlib
import shutil
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from gui_support import wait_until  # noqa: E402
from webdriver_session import LauncherSession  # noqa: E402

LAUNCHER = None


class RecordingServer:
    """A loopback HTTP server that notes every path asked for and answers each with a script that
    would mark the page, so that a request the policy let through shows either way."""

    def __init__(self):
        requested = self.requested = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                requested.append(self.path)
                body = b"window.foreignScriptRan = true;"
                self.send_response(200)
                self.send_header("Content-Type", "text/javascript")
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            do_POST = do_GET

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class PagePolicyTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = pathlib.Path(tempfile.mkdtemp(prefix="selvor-policy-test-"))
        cls.server = RecordingServer()
        env = dict(os.environ, XDG_DATA_HOME=str(cls.home / "data"),
                   XDG_CONFIG_HOME=str(cls.home / "config"))
        cls.session = LauncherSession(LAUNCHER, env=env)

    @classmethod
    def tearDownClass(cls):
        cls.session.close()
        cls.server.stop()
        shutil.rmtree(cls.home, ignore_errors=True)

    def test_the_page_starts_and_its_bridge_works(self):
        # The page's own module script built its markup and showed a state it got from the back
        # end through the injected bridge: the start calls and their answers passed.
        wait_until(lambda: self.session.run(
            "const b = document.getElementById('action-btn');"
            " return b !== null && b.textContent !== 'LADEN...';"), 30,
            "the page's first state")
        self.assertTrue(self.session.run(
            "return getComputedStyle(document.querySelector('.launcher')).display !== 'inline';"),
            "the page's own style sheet applies")
        # A call and an event batch, which the shell delivers by running script in the page.
        self.assertIsInstance(self.session.run(
            "return await window.selvorShell.invoke('get_launcher_version');"), str)
        got = self.session.run("""
            const got = [];
            await window.selvorShell.listen('policy-burst', (event) => got.push(event));
            await window.selvorShell.invoke('test:emit_burst', {event: 'policy-burst', count: 20});
            const start = performance.now();
            while (got.length < 20 && performance.now() - start < 20000) {
              await new Promise((r) => setTimeout(r, 10));
            }
            return got.length;""")
        self.assertEqual(got, 20)

    def test_scripts_the_page_did_not_ship_never_run(self):
        outcome = self.session.run("""
            const violations = [];
            document.addEventListener('securitypolicyviolation',
                                      (e) => violations.push(e.effectiveDirective));
            const inline = document.createElement('script');
            inline.textContent = 'window.inlineScriptRan = true;';
            document.head.appendChild(inline);
            const foreign = document.createElement('script');
            const foreignDone = new Promise((resolve) => {
              foreign.onload = () => resolve('loaded');
              foreign.onerror = () => resolve('refused');
            });
            foreign.src = arguments[0] + '/foreign.js';
            document.head.appendChild(foreign);
            const handler = document.createElement('div');
            handler.innerHTML = '<img src="x:" onerror="window.inlineHandlerRan = true">';
            document.body.appendChild(handler);
            let evalRan = false;
            try { window['ev' + 'al']('1'); evalRan = true; } catch (error) {}
            const foreignOutcome = await foreignDone;
            await new Promise((r) => setTimeout(r, 300));
            return {inline: window.inlineScriptRan === true, foreign: foreignOutcome,
                    foreignRan: window.foreignScriptRan === true,
                    handler: window.inlineHandlerRan === true, evalRan,
                    violations: [...new Set(violations)].sort()};""", self.server.url)
        self.assertEqual(outcome["inline"], False)
        self.assertEqual(outcome["foreign"], "refused")
        self.assertEqual(outcome["foreignRan"], False)
        self.assertEqual(outcome["handler"], False)
        self.assertEqual(outcome["evalRan"], False)
        self.assertIn("script-src", outcome["violations"])
        self.assertEqual(self.server.requested, [])

    def test_the_page_reaches_no_address(self):
        outcome = self.session.run("""
            const attempt = (promise) => promise.then(() => 'answered', () => 'refused');
            const image = new Promise((resolve) => {
              const img = new Image();
              img.onload = () => resolve('loaded');
              img.onerror = () => resolve('refused');
              img.src = arguments[0] + '/image.png';
            });
            return {
              fetch: await attempt(fetch(arguments[0] + '/fetch')),
              post: await attempt(fetch(arguments[0] + '/post', {method: 'POST', body: 'x'})),
              own: await attempt(fetch('/index.html')),
              image: await image,
            };""", self.server.url)
        self.assertEqual(outcome, {"fetch": "refused", "post": "refused", "own": "refused",
                                   "image": "refused"})
        self.assertEqual(self.server.requested, [])


if __name__ == "__main__":
    LAUNCHER = sys.argv.pop(1)
    unittest.main(verbosity=2)
