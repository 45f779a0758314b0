"""A small W3C WebDriver client for WebKitWebDriver and chromedriver, on the standard
library only.

Every request has a time-out; the driver process is killed when the client closes, also
when a test fails half-way.
"""
import base64
import json
import os
import signal
import socket
import subprocess
import time
import urllib.error
import urllib.request

KEY_ESCAPE = "\ue00c"
KEY_F5 = "\ue035"


class WebDriverError(Exception):
    pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Driver:
    """One driver process: WebKitWebDriver, or another driver (chromedriver) by name."""

    def __init__(self, env, log_path, program="WebKitWebDriver"):
        self.port = free_port()
        self.log = open(log_path, "ab")
        self.proc = subprocess.Popen(
            [program, f"--port={self.port}"],
            env=env, stdout=self.log, stderr=subprocess.STDOUT,
            start_new_session=True)
        self.base = f"http://127.0.0.1:{self.port}"
        deadline = time.monotonic() + 15
        while True:
            try:
                self.request("GET", "/status", timeout=2)
                return
            except (OSError, WebDriverError):
                if time.monotonic() > deadline or self.proc.poll() is not None:
                    self.close()
                    raise WebDriverError(f"{program} did not start")
                time.sleep(0.1)

    def request(self, method, path, body=None, timeout=30):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as resp:
                payload = json.loads(resp.read() or b"{}")
        except urllib.error.HTTPError as e:
            try:
                payload = json.loads(e.read() or b"{}")
            except ValueError:
                payload = {}
            value = payload.get("value", {})
            raise WebDriverError(f"{method} {path}: {e.code} {value}") from None
        return payload.get("value")

    def close(self):
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.proc.wait(timeout=10)
        self.log.close()


class Session:
    """One session: the program started by the driver in automation mode."""

    def __init__(self, driver, binary, args, timeout=40, caps=None):
        self.driver = driver
        caps = caps or {"capabilities": {"alwaysMatch": {
            "browserName": "Pultwacht",
            "webkitgtk:browserOptions": {"binary": binary, "args": ["--automation"] + list(args)},
        }}}
        value = driver.request("POST", "/session", caps, timeout=timeout)
        self.id = value["sessionId"]
        self.path = f"/session/{self.id}"

    def _req(self, method, path, body=None, timeout=30):
        return self.driver.request(method, self.path + path, body, timeout)

    def execute(self, script, *args, timeout=20):
        return self._req("POST", "/execute/sync", {"script": script, "args": list(args)}, timeout)

    def execute_async(self, script, *args, timeout=20):
        return self._req("POST", "/execute/async", {"script": script, "args": list(args)}, timeout)

    def find(self, css):
        value = self._req("POST", "/element", {"using": "css selector", "value": css})
        return next(iter(value.values()))

    def click(self, css):
        self._req("POST", f"/element/{self.find(css)}/click", {})

    def text(self, css):
        return self._req("GET", f"/element/{self.find(css)}/text")

    def title(self):
        return self._req("GET", "/title")

    def url(self):
        return self._req("GET", "/url")

    def window_handles(self):
        return self._req("GET", "/window/handles")

    def set_rect(self, width, height):
        return self._req("POST", "/window/rect", {"width": width, "height": height})

    def minimize(self):
        return self._req("POST", "/window/minimize", {})

    def rect(self):
        return self._req("GET", "/window/rect")

    def keys(self, *steps):
        """Keys in one action sequence: a key is pressed and released; ("down", k) and
        ("up", k) hold and release one (Shift around Tab)."""
        actions = []
        for step in steps:
            if isinstance(step, tuple):
                actions.append({"type": "keyDown" if step[0] == "down" else "keyUp", "value": step[1]})
            else:
                actions += [{"type": "keyDown", "value": step}, {"type": "keyUp", "value": step}]
        self._req("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})
        self._req("DELETE", "/actions")

    def navigate(self, url):
        return self._req("POST", "/url", {"url": url})

    def screenshot_png(self):
        return base64.b64decode(self._req("GET", "/screenshot", timeout=60))

    def cdp(self, cmd, params):
        """chromedriver only: a DevTools command."""
        return self._req("POST", "/goog/cdp/execute", {"cmd": cmd, "params": params})

    def press(self, key):
        actions = {"actions": [{"type": "key", "id": "keyboard", "actions": [
            {"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]}]}
        self._req("POST", "/actions", actions)
        self._req("DELETE", "/actions")

    def wait_for(self, script, *args, timeout=20, what=None):
        """Polls a script until it returns something truthy; returns that."""
        deadline = time.monotonic() + timeout
        last = None
        while time.monotonic() < deadline:
            last = self.execute(script, *args)
            if last:
                return last
            time.sleep(0.1)
        raise AssertionError(f"timed out waiting for {what or script!r} (last: {last!r})")

    def quit(self):
        try:
            self._req("DELETE", "", timeout=15)
        except (OSError, WebDriverError):
            pass
