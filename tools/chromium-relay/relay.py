"""The Chromium relay: the page of the Windows program, run under Wine with the stand-in
WebView2 runtime in its relay mode, lives in a real headless Chromium on the Linux side.

The runtime DLL (src/platform/fake_webview2_relay_win.h) connects to this relay over
loopback TCP and writes one JSON object per line; each connection is one web view and
gets a page of its own in a fresh browser context, driven through the DevTools protocol
(cdp.py):

    from the runtime ({"do": …})          here
    hello {data}                           the web view's data folder, to tell windows apart
    script {text}                          Page.addScriptToEvaluateOnNewDocument, in order,
                                           after our own window.chrome.webview
    load {html}                            a navigation to LOAD_URL, answered with the text
    run {id, script}                       Runtime.evaluate; {"on":"result"} with its JSON
    post {json}                            a "message" event on window.chrome.webview
    answer {id, cancel | handled}          the host's word on a navigation or a new window
    bounds {width, height}, focus, closed  the view's size, focus, end

    to the runtime ({"on": …})
    message {json}                         the page's chrome.webview.postMessage(value)
    navigation {id, uri, user}             a navigation the page or a click starts (held in
                                           Fetch until the answer; a refused one fails
                                           with "Aborted", so the page stays)
    newwindow {id, uri, user}              window.open or a link to another window (the
                                           new page is held and closed: no second window)
    result {id, json}, close, minimize,    a script's result; the test's acts as the user
    resize {width, height}

`user` is the page's transient user activation at that moment, as WebView2's
IsUserInitiated. The test acts in the page through Page (execute, click, press, …),
modelled on e2e/window/webdriver.py's Session so the window tests' steps serve both.

Every wait is bounded and every line read is bounded in length and nesting. The browser
has a profile of its own in a private temporary folder (removed at the end), its
background services (updates, safe browsing, metrics, sync, translation, …) switched off,
a resolver that answers only 127.0.0.1 and, for everything but loopback, a proxy on a
loopback port that refuses every connection: no page and no part of the browser reaches
the internet. Standard library only.
"""
import base64
import collections
import json
import os
import queue
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time

from cdp import CdpError, Connection, loads_bounded

CHROMIUM = "/usr/bin/chromium"
LOAD_URL = "http://pultwacht.invalid/"
BINDING = "__pultwachtRelayPost"
DELIVER = "__pultwachtRelayDeliver"
MAX_LINE = 64 * 1024 * 1024
TIMEOUT = 30

# window.chrome.webview as WebView2 publishes it, over the relay's binding. Runs before any
# script of the host's and of the page.
WEBVIEW_SHIM = r"""(function () {
  var post = window[BINDING];
  try { delete window[BINDING]; } catch (e) {}
  if (typeof post !== 'function') return;
  var target = new EventTarget();
  var webview = {
    postMessage: function (value) {
      var json = JSON.stringify(value);
      if (json === undefined) throw new TypeError('postMessage: value is not serializable');
      post(json);
    },
    addEventListener: function (type, fn, opts) { target.addEventListener(type, fn, opts); },
    removeEventListener: function (type, fn, opts) { target.removeEventListener(type, fn, opts); }
  };
  if (!window.chrome) window.chrome = {};
  Object.defineProperty(window.chrome, 'webview', {value: webview, enumerable: true});
  Object.defineProperty(window, DELIVER, {value: function (json) {
    target.dispatchEvent(new MessageEvent('message', {data: JSON.parse(json), source: webview}));
  }});
})();""".replace("BINDING", json.dumps(BINDING)).replace("DELIVER", json.dumps(DELIVER))

KEYS = {  # WebDriver's key codes (webdriver.py) as DevTools key events
    "\ue00c": ("Escape", "Escape", 27),
    "\ue035": ("F5", "F5", 116),
    "\ue004": ("Tab", "Tab", 9),
    "\ue007": ("Enter", "Enter", 13),
    "\ue00d": (" ", "Space", 32),
}


class RelayError(Exception):
    pass


class Chromium:
    """One headless Chromium with its own profile folder, ended with close()."""

    def __init__(self, log_path):
        self.proc = self.cdp = None
        # The lines each way and the relay's troubles, the latest kept, for a failing test.
        self.notes = collections.deque(maxlen=2000)
        self.started = time.monotonic()
        self.profile = tempfile.mkdtemp(prefix="pw-chromium-")
        self.log = open(log_path, "ab")
        # Bound and never listening: a connection to it is refused at once. Everything that
        # is not loopback goes to this proxy, so nothing leaves the machine, IP literals included.
        self.nowhere = socket.socket()
        self.nowhere.bind(("127.0.0.1", 0))
        try:
            self._start(log_path)
        except BaseException:
            self.close()
            raise

    def _start(self, log_path):
        args = [CHROMIUM, "--headless=new", "--remote-debugging-port=0", f"--user-data-dir={self.profile}",
                "--no-first-run", "--no-default-browser-check", "--disable-gpu", "--disable-extensions",
                "--disable-background-networking", "--disable-component-update", "--disable-default-apps",
                "--disable-component-extensions-with-background-pages", "--disable-sync",
                "--disable-domain-reliability", "--disable-client-side-phishing-detection",
                "--safebrowsing-disable-auto-update", "--disable-breakpad", "--disable-crash-reporter",
                "--metrics-recording-only", "--no-pings", "--password-store=basic",
                "--disable-features=Translate,OptimizationHints,MediaRouter,DialMediaRouteProvider,"
                "AutofillServerCommunication,CertificateTransparencyComponentUpdater,InterestFeedContentSuggestions",
                "--force-webrtc-ip-handling-policy=disable_non_proxied_udp",
                "--proxy-server=http://127.0.0.1:%d" % self.nowhere.getsockname()[1],
                "--mute-audio", "--lang=de-DE",
                "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1", "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")  # Chromium's sandbox refuses to run as root
        # Whatever Chromium keeps outside its profile (the crash handler's database, caches,
        # the configuration folder) lands in the private folder too.
        env = dict(os.environ, HOME=self.profile, XDG_CONFIG_HOME=os.path.join(self.profile, "config"),
                   XDG_CACHE_HOME=os.path.join(self.profile, "cache"))
        self.proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT,
                                     env=env, start_new_session=True)
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        deadline = time.monotonic() + TIMEOUT
        while not (os.path.exists(port_file) and len(open(port_file).read().splitlines()) >= 2):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise RelayError(f"Chromium did not start (log: {log_path})")
            time.sleep(0.05)
        port, path = open(port_file).read().splitlines()[:2]
        self.endpoint = f"ws://127.0.0.1:{int(port)}"
        self.pages = {}  # session id -> Page, for the events
        self.contexts = {}  # browser context id -> Page: a new page there is its new window
        self.cdp = Connection(self.endpoint + path, on_event=self._event)
        # Every new target is held at its start and shown here: a page's new windows are
        # caught before their first request; anything else runs on at once.
        self.cdp.call("Target.setAutoAttach", {"autoAttach": True, "waitForDebuggerOnStart": True,
                                               "flatten": True})

    def note(self, text):
        self.notes.append(f"{time.monotonic() - self.started:9.3f} {text[:300]}")

    def _event(self, method, params, session):
        if method == "Target.attachedToTarget" and session is None:
            info = params["targetInfo"]
            page = self.contexts.get(info.get("browserContextId"))
            if page and info["type"] == "page" and info["targetId"] != page.target:
                page.inbox.put(("event", method, params, page.session))
            else:
                self.cdp.send("Runtime.runIfWaitingForDebugger", {}, params["sessionId"])
            return
        page = self.pages.get(session)
        if page:
            page.inbox.put(("event", method, params, session))

    def close(self):
        """Ends the browser and every process of its group, removes its profile."""
        if self.cdp:
            self.cdp.close()
        if self.proc:
            # The whole group: renderers and helpers outlive a browser process killed alone.
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.proc.wait(timeout=10)
        self.nowhere.close()
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)


class Relay:
    """The listening end for the runtime DLL and the browser behind it. The pages come in
    the order their web views connect (next_page)."""

    def __init__(self, log_path):
        self.chromium = Chromium(log_path)
        self.server = socket.socket()
        try:
            self.server.bind(("127.0.0.1", 0))
            self.server.listen(8)
        except OSError:
            self.server.close()
            self.chromium.close()
            raise
        self.address = "127.0.0.1:%d" % self.server.getsockname()[1]
        self.new_pages = queue.Queue()
        self.all_pages = []
        self.accepter = threading.Thread(target=self._accept, daemon=True)
        self.accepter.start()

    def _accept(self):
        while True:
            try:
                conn, peer = self.server.accept()
            except OSError:
                return
            if peer[0] != "127.0.0.1":
                conn.close()
                continue
            try:
                page = Page(self.chromium, conn)
            except (CdpError, OSError) as e:
                conn.close()
                self.chromium.note(f"no page for a web view: {e}")
                print(f"relay: no page for a web view: {e}", flush=True)
                continue
            self.all_pages.append(page)
            self.new_pages.put(page)

    def next_page(self, timeout=120):
        """The page of the next web view that connects, once its document has loaded."""
        try:
            page = self.new_pages.get(timeout=timeout)
        except queue.Empty:
            raise RelayError(f"no web view connected within {timeout} s") from None
        page.loaded.wait(timeout)
        if not page.loaded.is_set():
            raise RelayError("the web view's document did not load")
        return page

    def log_lines(self):
        return list(self.chromium.notes)

    def close(self):
        self.server.close()
        for page in self.all_pages:
            page.close()
        self.chromium.close()


class Page:
    """One web view's page: a browser context, a target and its session, the runtime's
    socket and the worker thread that does all of it in order."""

    def __init__(self, chromium, conn):
        self.chromium = chromium
        self.cdp = chromium.cdp
        self.conn = conn
        self.send_lock = threading.Lock()
        self.inbox = queue.Queue()
        self.loaded = threading.Event()
        self.gone = threading.Event()
        self.data = None
        self.html = None
        self.pending = {}  # answer id -> (session, request id, target id or None)
        self.next_id = 0
        self.windows_refused = 0
        self.gestures = {}  # network request id -> whether a user's gesture started it
        # Sends never wait longer than TIMEOUT on a runtime that stopped reading.
        conn.settimeout(TIMEOUT)
        self.context = self.cdp.call("Target.createBrowserContext", {"disposeOnDetach": True})["browserContextId"]
        self.target = self.cdp.call("Target.createTarget", {"url": "about:blank",
                                                             "browserContextId": self.context})["targetId"]
        self.session = self.cdp.call("Target.attachToTarget", {"targetId": self.target, "flatten": True})["sessionId"]
        chromium.pages[self.session] = self
        chromium.contexts[self.context] = self
        for method, params in (
                ("Page.enable", {}), ("Runtime.enable", {}), ("Network.enable", {}),
                ("Runtime.addBinding", {"name": BINDING}),
                ("Page.addScriptToEvaluateOnNewDocument", {"source": WEBVIEW_SHIM}),
                ("Fetch.enable", {"patterns": [{"urlPattern": "*", "resourceType": "Document"}]}),
                ("Emulation.setFocusEmulationEnabled", {"enabled": True})):
            self.call(method, params)
        threading.Thread(target=self._read_runtime, daemon=True).start()
        threading.Thread(target=self._work, daemon=True).start()

    def call(self, method, params=None, session=None, timeout=TIMEOUT):
        return self.cdp.call(method, params, session or self.session, timeout)

    # -- the runtime's side --------------------------------------------------------------

    def to_runtime(self, message):
        line = json.dumps(message).encode() + b"\n"
        self.note("-> " + line.decode().strip()[:200])
        with self.send_lock:
            try:
                self.conn.sendall(line)
            except OSError:
                pass

    def _read_runtime(self):
        """Hands each line to the worker; a line too long, too deep or no JSON object ends
        the connection, as the runtime's end does (the worker then ends the page)."""
        pending = b""
        try:
            while True:
                try:
                    chunk = self.conn.recv(1 << 20)
                except socket.timeout:
                    continue  # a quiet window; close() ends the wait
                if not chunk:
                    break
                pending += chunk
                while b"\n" in pending:
                    line, pending = pending.split(b"\n", 1)
                    message = loads_bounded(line)
                    if not isinstance(message, dict):
                        raise ValueError("a line that is no JSON object")
                    self.inbox.put(("runtime", message))
                if len(pending) > MAX_LINE:
                    raise ValueError(f"a line longer than {MAX_LINE} bytes")
        except (OSError, ValueError) as e:
            if not isinstance(e, OSError):
                self.note(f"runtime connection ended: {e}")
                print(f"relay: runtime connection ended: {e}", flush=True)
        self.inbox.put(("runtime", {"do": "closed"}))

    # -- the worker ----------------------------------------------------------------------

    def _work(self):
        while True:
            item = self.inbox.get()
            try:
                if item[0] == "runtime":
                    if not self._from_runtime(item[1]):
                        break
                else:
                    self._from_browser(*item[1:])
            except (CdpError, RelayError, LookupError, TypeError, ValueError, AttributeError) as e:
                self.note(f"{item[0]} {str(item)[:200]}: {e}")
                print(f"relay: {item[0]} {str(item)[:200]}: {e}", flush=True)
        self.gone.set()

    def note(self, text):
        self.chromium.note(f"{self.session[:6]} {text}")

    def _from_runtime(self, m):
        what = m.get("do")
        self.note("<- " + json.dumps(m)[:200])
        if what == "hello":
            self.data = m.get("data")
        elif what == "script":
            self.call("Page.addScriptToEvaluateOnNewDocument", {"source": m["text"]})
        elif what == "load":
            self.html = m["html"]
            # Not waited for: its answer comes after the request the worker fulfils itself.
            self.cdp.send("Page.navigate", {"url": LOAD_URL}, self.session)
        elif what == "run":
            value = self.evaluate_json(m["script"])
            if m.get("id"):
                self.to_runtime({"on": "result", "id": m["id"], "json": value})
        elif what == "post":
            self.call("Runtime.evaluate", {"expression": f"window[{json.dumps(DELIVER)}]({json.dumps(m['json'])})"})
        elif what == "answer":
            self._answered(m)
        elif what == "bounds":
            if m["width"] > 0 and m["height"] > 0:
                self.call("Emulation.setDeviceMetricsOverride", {"width": m["width"], "height": m["height"],
                                                                 "deviceScaleFactor": 1, "mobile": False})
        elif what == "focus":
            self.call("Page.bringToFront")
        elif what == "closed":
            return False
        return True

    def evaluate_json(self, script):
        """A script's result as WebView2 gives it: its JSON, "null" for undefined or a throw."""
        r = self.call("Runtime.evaluate", {"expression": script, "returnByValue": True})
        if "exceptionDetails" in r:
            return "null"
        value = r.get("result", {})
        return json.dumps(value["value"]) if "value" in value else "null"

    def _user_gesture(self, params, session):
        """Whether a user's gesture started the request, as the network events say; the
        page's transient activation when they said nothing (a new window's first load)."""
        gesture = self.gestures.pop(params.get("networkId"), None)
        if gesture is not None:
            return gesture
        try:
            r = self.call("Runtime.evaluate", {"expression": "navigator.userActivation.isActive",
                                               "returnByValue": True}, timeout=5)
            return bool(r.get("result", {}).get("value"))
        except CdpError:
            return False

    def _from_browser(self, method, params, session):
        if method == "Runtime.bindingCalled" and session == self.session and params.get("name") == BINDING:
            self.to_runtime({"on": "message", "json": params["payload"]})
        elif method == "Network.requestWillBeSent" and params.get("type") == "Document":
            if len(self.gestures) > 1000:
                self.gestures.clear()
            self.gestures[params["requestId"]] = bool(params.get("hasUserGesture"))
        elif method == "Fetch.requestPaused":
            self._paused(params, session)
        elif method == "Target.attachedToTarget":
            # A new window of the page: held at its start, its first request caught.
            child = params["sessionId"]
            self.chromium.pages[child] = self
            self.popups = getattr(self, "popups", {})
            self.popups[child] = params["targetInfo"]["targetId"]
            self.cdp.send("Network.enable", {}, child)
            self.cdp.send("Fetch.enable", {"patterns": [{"urlPattern": "*", "resourceType": "Document"}]}, child)
            self.cdp.send("Runtime.runIfWaitingForDebugger", {}, child)

    def _paused(self, params, session):
        request = params["requestId"]
        url = params["request"]["url"]
        if session == self.session and url == LOAD_URL and self.html is not None:
            html, self.html = self.html, None
            self.call("Fetch.fulfillRequest", {
                "requestId": request, "responseCode": 200,
                "responseHeaders": [{"name": "Content-Type", "value": "text/html; charset=utf-8"}],
                "body": base64.b64encode(html.encode()).decode()})
            self._mark_loaded()
            return
        self.next_id += 1
        popup = getattr(self, "popups", {}).get(session)
        self.pending[self.next_id] = (session, request, popup)
        kind = "newwindow" if popup else "navigation"
        self.to_runtime({"on": kind, "id": self.next_id, "uri": url, "user": self._user_gesture(params, session)})

    def _mark_loaded(self):
        def wait_load():
            deadline = time.monotonic() + TIMEOUT
            while time.monotonic() < deadline and not self.gone.is_set():
                try:
                    r = self.call("Runtime.evaluate", {"expression": f"location.href === {json.dumps(LOAD_URL)} && "
                                                                     "document.readyState === 'complete'",
                                                       "returnByValue": True}, timeout=5)
                    if r.get("result", {}).get("value"):
                        self.loaded.set()
                        return
                except CdpError:
                    pass
                time.sleep(0.05)
        threading.Thread(target=wait_load, daemon=True).start()

    def _answered(self, m):
        session, request, popup = self.pending.pop(m["id"])
        if popup:
            # No second window, whatever the host said: this program shows none.
            self.windows_refused += 1
            self.cdp.send("Fetch.failRequest", {"requestId": request, "errorReason": "Aborted"}, session)
            self.cdp.send("Target.closeTarget", {"targetId": popup})
        elif m.get("cancel"):
            self.cdp.send("Fetch.failRequest", {"requestId": request, "errorReason": "Aborted"}, session)
        else:
            self.cdp.send("Fetch.continueRequest", {"requestId": request}, session)

    def close(self):
        try:
            self.conn.shutdown(socket.SHUT_RDWR)  # wakes the reader at once
        except OSError:
            pass
        self.conn.close()
        self.chromium.pages.pop(self.session, None)
        self.chromium.contexts.pop(self.context, None)
        try:
            self.cdp.call("Target.disposeBrowserContext", {"browserContextId": self.context}, timeout=5)
        except CdpError:
            pass

    # -- the test's acts: WebDriver's Session, spoken through DevTools --------------------

    def execute(self, script, *args, timeout=20):
        """Runs a function body with `arguments`, as WebDriver's execute/sync; its value."""
        expression = f"(function(){{{script}\n}}).apply(null, {json.dumps(list(args))})"
        r = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                           "awaitPromise": True, "userGesture": False}, timeout=timeout)
        if "exceptionDetails" in r:
            raise RelayError(f"script failed: {r['exceptionDetails']}")
        return r.get("result", {}).get("value")

    def execute_async(self, script, *args, timeout=20):
        """WebDriver's execute/async: the last argument is the callback."""
        expression = (f"new Promise(function(done){{(function(){{{script}\n}}).apply(null, "
                      f"{json.dumps(list(args))}.concat([done]));}})")
        r = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                           "awaitPromise": True}, timeout=timeout)
        if "exceptionDetails" in r:
            raise RelayError(f"script failed: {r['exceptionDetails']}")
        return r.get("result", {}).get("value")

    def click(self, css):
        """A real mouse click in the middle of the element (scrolled into view first)."""
        box = self.execute("const e = document.querySelector(arguments[0]); if (!e) return null;"
                           "e.scrollIntoView({block: 'center'}); const r = e.getBoundingClientRect();"
                           "return [r.left + r.width / 2, r.top + r.height / 2];", css)
        if not box:
            raise RelayError(f"no element {css}")
        self.note(f"test clicks {css} at {box}")
        for kind in ("mouseMoved", "mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent", {"type": kind, "x": box[0], "y": box[1], "button": "left",
                                                   "clickCount": 0 if kind == "mouseMoved" else 1})

    def press(self, key):
        if key in KEYS:
            name, code, vk = KEYS[key]
            text = name if len(name) == 1 else ""
        else:
            name, code, vk, text = key, "", ord(key.upper()), key
        for kind in ("keyDown", "keyUp"):
            params = {"type": kind, "key": name, "code": code, "windowsVirtualKeyCode": vk}
            if kind == "keyDown" and text:
                params["text"] = text
            self.call("Input.dispatchKeyEvent", params)

    def text(self, css):
        return self.execute("const e = document.querySelector(arguments[0]); return e ? e.innerText : null;", css)

    def title(self):
        return self.execute("return document.title")

    def url(self):
        return self.execute("return location.href")

    def window_handles(self):
        """The context's page targets: one unless a second window stayed open."""
        infos = self.cdp.call("Target.getTargets")["targetInfos"]
        return [t["targetId"] for t in infos if t.get("browserContextId") == self.context and t["type"] == "page"]

    def screenshot(self, path):
        data = self.call("Page.captureScreenshot", {"format": "png"})["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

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

    def minimize(self):
        self.to_runtime({"on": "minimize"})

    def set_rect(self, width, height):
        """WebDriver's window size: the user drags the window's frame to this outer size
        (the window's limits apply)."""
        self.to_runtime({"on": "resize", "width": width, "height": height})

    def close_window(self):
        """The user closes the window; the runtime says when the view is gone."""
        self.to_runtime({"on": "close"})
        return self.gone.wait(TIMEOUT)
