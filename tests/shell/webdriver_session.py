"""A small WebDriver client for the window tests: drives the launcher's real window through
WebKitWebDriver (package webkit2gtk-driver). Only the standard library is used."""

import json
import os
import subprocess
import sys
import threading
import urllib.error
import urllib.request

from gui_support import free_port, wait_until


class WebDriverError(Exception):
    pass


class LauncherSession:
    """Starts the launcher with `--automation` as a child of this process (so its exit code can be
    read) and WebKitWebDriver attached to it; close() ends both."""

    def __init__(self, launcher, env=None, timeout=60):
        inspector = f"127.0.0.1:{free_port()}"
        self.launcher = subprocess.Popen(
            [os.path.abspath(launcher), "--automation"],
            env=dict(env or os.environ, WEBKIT_INSPECTOR_SERVER=inspector),
            stderr=subprocess.PIPE, text=True, errors="replace")
        self.trace = []  # the launcher's "selvor-trace: ..." lines, without the prefix
        self.log = []  # everything else it wrote to standard error
        threading.Thread(target=self._read_trace, daemon=True).start()
        self.port = free_port()
        self.driver = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.port}"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.base = f"http://127.0.0.1:{self.port}"
        last_error = None

        def new_session():
            # Refused or answered with an error until the driver and the launcher are both up.
            nonlocal last_error
            try:
                return self._request("POST", "/session", {"capabilities": {"alwaysMatch": {
                    "webkitgtk:browserOptions": {"targetAddress": inspector}}}})
            except (urllib.error.URLError, ConnectionError, WebDriverError) as error:
                last_error = error
                return None
        try:
            answer = wait_until(new_session, timeout, "a WebDriver session with the launcher",
                                interval=0.2)
        except AssertionError as error:
            self.close()
            raise AssertionError(f"{error}; the last attempt gave {last_error!r}") from None
        self.session = answer["sessionId"]

    def _read_trace(self):
        for line in self.launcher.stderr:
            if line.startswith("selvor-trace: "):
                self.trace.append(line[len("selvor-trace: "):].rstrip("\n"))
            else:
                self.log.append(line)

    def _request(self, method, path, body=None, timeout=120):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                return json.loads(response.read() or b"{}").get("value")
        except urllib.error.HTTPError as error:
            raise WebDriverError(error.read().decode(errors="replace")) from None

    def run(self, script, *args):
        """Runs `script` in the page as the body of an async function with `args` as `arguments`
        and returns its result; a rejection or exception raises WebDriverError with its text."""
        wrapped = ("const done = arguments[arguments.length - 1];"
                   "(async function () {" + script + "}).apply(null,"
                   " Array.from(arguments).slice(0, -1)).then(done, (error) => done({__thrown:"
                   " String(error && error.message !== undefined ? error.message : error)}));")
        value = self._request("POST", f"/session/{self.session}/execute/async",
                              {"script": wrapped, "args": list(args)})
        if isinstance(value, dict) and "__thrown" in value:
            raise WebDriverError(value["__thrown"])
        return value

    def click(self, css_selector):
        """Clicks the element as a user would (WebDriver's element click)."""
        element = self._request("POST", f"/session/{self.session}/element",
                                {"using": "css selector", "value": css_selector})
        element_id = next(iter(element.values()))
        self._request("POST", f"/session/{self.session}/element/{element_id}/click", {})

    def url(self):
        return self._request("GET", f"/session/{self.session}/url")

    def wait_for_exit(self, timeout):
        """The launcher's exit code, once it has ended (closed by the caller) within `timeout`."""
        return self.launcher.wait(timeout=timeout)

    def close(self):
        for process in (self.driver, self.launcher):
            if process.poll() is None:
                process.terminate()
                process.wait(timeout=30)
        if self.launcher.returncode not in (0, -15):  # ended by itself, or by terminate() above
            print(f"launcher ended with {self.launcher.returncode}:", "".join(self.log),
                  file=sys.stderr)
