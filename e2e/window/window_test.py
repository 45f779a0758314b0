#!/usr/bin/env python3
"""End-to-end tests of Pultwacht's window: the real program in WebKit's automation mode,
driven through WebKitWebDriver, against the local fake vendor site.

Run under a display and a session bus, as e2e/window/run.sh does:
    xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
        python3 e2e/window/window_test.py --build BUILD_DIR
Screenshots of the main states go to BUILD_DIR/screenshots/.
"""
import argparse
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "fake-vendor"))
from fake_vendor import RunningSite  # noqa: E402
from webdriver import KEY_ESCAPE, KEY_F5, Driver, Session, WebDriverError  # noqa: E402,F401
from test_loop import run_tests  # noqa: E402

DOMAIN = "malighting.com"
TESTS = []


def test(fn):
    TESTS.append(fn)
    return fn


class FakeVendor(RunningSite):
    """The fake vendor site of the whole run (tools/fake-vendor), with the counter the
    tests read most."""

    def page_requests(self):
        return self.stats()["requests"]["page"]


def closed_port_url():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    return f"http://127.0.0.1:{port}"


def isolated_env(home, vendor_url):
    """The environment for one run of the program: its own HOME and XDG folders under
    `home`, the demo vendor site, and shell calls recorded instead of launched."""
    os.makedirs(os.path.join(home, "run"), mode=0o700, exist_ok=True)
    env = {k: v for k, v in os.environ.items() if not k.startswith("PULTWACHT_")}
    env.update({
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_RUNTIME_DIR": os.path.join(home, "run"),
        "PULTWACHT_VENDOR_URL": vendor_url,
        "PULTWACHT_SHELL_LOG": os.path.join(home, "shell.log"),
        "NO_AT_BRIDGE": "1",
    })
    return env


class Run:
    """Shared for the whole run: the build, the fake vendor and the current file names."""

    def __init__(self, build):
        self.build = os.path.abspath(build)
        self.binary = os.path.join(self.build, "pultwacht")
        self.shots = os.path.join(self.build, "screenshots")
        os.makedirs(self.shots, exist_ok=True)
        self.tmp = tempfile.mkdtemp(prefix="pultwacht-e2e-")
        self.vendor = FakeVendor(log_path=os.path.join(self.tmp, "fake-vendor.log"))
        # The names the page offers, read through the program's own command line.
        env = self.env(os.path.join(self.tmp, "probe"), self.vendor.url)
        out = subprocess.run([self.binary, "--check", "--json"], env=env, capture_output=True,
                             timeout=60, check=True)
        self.view = json.loads(out.stdout)

    def env(self, home, vendor_url):
        env = isolated_env(home, vendor_url)
        env["PULTWACHT_STAPELO_SETTINGS"] = os.path.join(home, "no-stapelo.json")
        return env

    def close(self):
        self.vendor.close()
        shutil.rmtree(self.tmp, ignore_errors=True)


class Window:
    """One start of the program with its own home folder and settings file."""

    def __init__(self, run, name, settings=None, files=(), args=(), vendor_url=None, extra_env=None,
                 binary=None, portable=True):
        self.run = run
        self.home = os.path.join(run.tmp, name)
        self.download_dir = os.path.join(self.home, "Downloads", "grandMA3")
        os.makedirs(self.download_dir, exist_ok=True)
        for f in files:
            with open(os.path.join(self.download_dir, f), "wb") as out:
                out.write(b"PK\x03\x04")
        if settings is not None:
            settings = dict(settings)
            settings.setdefault("download_dir", self.download_dir)
            cfg_dir = os.path.join(self.home, ".config", "Pultwacht")
            os.makedirs(cfg_dir, exist_ok=True)
            with open(os.path.join(cfg_dir, "einstellungen.json"), "w", encoding="utf-8") as out:
                json.dump(settings, out)
        self.env = run.env(self.home, vendor_url or run.vendor.url)
        self.env.update(extra_env or {})
        self.driver = Driver(self.env, os.path.join(self.home, "webdriver.log"))
        try:
            # Run from the build, the program would offer to install itself; --portable
            # runs the application from where it is.
            self.s = Session(self.driver, binary or run.binary, (["--portable"] if portable else []) + list(args))
        except Exception:
            self.driver.close()
            raise

    def shot(self, name):
        time.sleep(0.3)  # let the last change reach the screen
        r = self.s.rect()
        subprocess.run(["/usr/bin/python3", os.path.join(HERE, "xshot.py"), os.path.join(self.run.shots, name + ".png"),
                        str(r["x"]), str(r["y"]), str(r["width"]), str(r["height"])], check=True, timeout=30)

    def shell_log(self):
        try:
            with open(self.env["PULTWACHT_SHELL_LOG"], encoding="utf-8") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def close(self):
        try:
            self.s.quit()
        finally:
            self.driver.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


# ---- page helpers ---------------------------------------------------------------------

def text_of(s, element_id):
    return s.execute("const e = document.getElementById(arguments[0]); return e ? e.textContent : null;",
                     element_id)


def visible(s, element_id):
    return s.execute("const e = document.getElementById(arguments[0]);"
                     "return !!e && !e.hidden && getComputedStyle(e).display !== 'none';", element_id)


def wait_checked(s):
    """Waits until the first check has drawn its result or its failure."""
    return s.wait_for("const v = document.getElementById('ver').textContent;"
                      "return v !== '\u2026' && document.getElementById('status').textContent !== "
                      "'Suche aktuelle Version \u2026' ? v : null;", what="the first check")


def file_of(run, key):
    return next(p["file"] for p in run.view["packages"] if p["key"] == key)


def eq(got, want, what=""):
    if got != want:
        raise AssertionError(f"{what}: got {got!r}, want {want!r}")


# ---- tests ----------------------------------------------------------------------------

@test
def first_start_draws_one_row_per_state(run):
    v = run.view["version"]
    settings = {"downloaded": {"software": "2.1.1.2", "onpc_win": v, "full": v}}
    with Window(run, "states", settings=settings, files=[file_of(run, "onpc_win")]) as w:
        s = w.s
        eq(s.title(), "Pultwacht", "title")
        eq(wait_checked(s), v, "version")
        s.wait_for("return document.querySelectorAll('#list [id^=\"pkg-\"]').length === 5", what="five rows")
        dot = "  \u00b7  "
        rows = {
            "software": f"Neu: Version {v}{dot}Sie haben 2.1.1.2",
            "onpc_mac": f"Version {v}{dot}noch nicht geladen",
            "onpc_win": f"\u2713  Aktueller Stand{dot}Version {v}",
            "full": f"\u2713  Aktueller Stand{dot}Version {v}{dot}Datei fehlt im Ordner",
            "viz_key": "Nicht auf der Seite gefunden",
        }
        for key, want in rows.items():
            eq(text_of(s, "sub-" + key), want, "sub line of " + key)
        buttons = s.execute("const out = {}; for (const row of document.querySelectorAll('#list [id^=\"pkg-\"]'))"
                            " out[row.id.slice(4)] = [...row.querySelectorAll('button')].map(b => b.textContent);"
                            " return out;")
        eq(buttons["software"], ["Herunterladen", "Auf Stick entpacken"], "software buttons")
        eq(buttons["onpc_mac"], ["Herunterladen"], "new package button")
        eq(buttons["onpc_win"], ["Im Ordner zeigen"], "current package button")
        eq(buttons["full"], ["Erneut herunterladen"], "gone package button")
        eq(buttons["viz_key"], [], "missing package buttons")
        eq(text_of(s, "state"), "2 Pakete sind neu", "state line")
        eq(text_of(s, "status"), "Bereit.", "status")
        eq(s.execute("return document.getElementById('btnAll').disabled"), False, "Alle herunterladen enabled")
        eq(s.execute("return document.getElementById('btnOld').disabled"), False, "older versions enabled")
        w.shot("main-states")
        # "Im Ordner zeigen" goes to the file manager with the file selected.
        s.click("#pkg-onpc_win button")
        s.wait_for("return true")
        deadline = time.monotonic() + 5
        while not w.shell_log() and time.monotonic() < deadline:
            time.sleep(0.1)
        eq(w.shell_log(), ["reveal " + os.path.join(w.download_dir, file_of(run, "onpc_win"))], "reveal")


@test
def failed_check_with_the_site_down(run):
    with Window(run, "down", settings={}, vendor_url=closed_port_url()) as w:
        s = w.s
        eq(wait_checked(s), "\u2013", "version field")
        eq(text_of(s, "state"), "Prüfung fehlgeschlagen", "state line")
        color = s.execute("return getComputedStyle(document.getElementById('state')).color")
        eq(color, "rgb(192, 57, 43)", "state colour")
        eq(text_of(s, "status"), DOMAIN + " nicht erreichbar.", "status")
        s.wait_for("return !document.getElementById('dlgMsg').hidden", what="message dialog")
        eq(text_of(s, "mTitle"), "Prüfung fehlgeschlagen", "dialog title")
        eq(text_of(s, "mBody"), DOMAIN + " ist nicht erreichbar. Bitte Internetverbindung prüfen.", "dialog body")
        eq(s.execute("return [document.getElementById('btnAll').disabled, document.getElementById('btnOld').disabled]"),
           [True, True], "buttons after a failed first check")
        w.shot("check-failed")
        s.click("#mOk")
        eq(visible(s, "dlgMsg"), False, "OK hides the dialog")


@test
def autostart_with_something_new_opens_without_checking_again(run):
    before = run.vendor.page_requests()
    with Window(run, "autostart", settings={}, args=["--autostart"]) as w:
        s = w.s
        s.wait_for("return document.querySelectorAll('#list [id^=\"pkg-\"]').length === 5", what="rows")
        eq(text_of(s, "status"), "Neue Version gefunden.", "status")
        eq(text_of(s, "ver"), run.view["version"], "version")
        time.sleep(1.0)  # a check the page started by mistake would show up by now
        eq(run.vendor.page_requests() - before, 1, "page requests (the quiet check only)")
        w.shot("autostart-found")


@test
def f5_checks_again_instead_of_reloading(run):
    with Window(run, "f5", settings={}) as w:
        s = w.s
        wait_checked(s)
        s.execute("window.__marker = 42;")
        before = run.vendor.page_requests()
        s.press(KEY_F5)
        deadline = time.monotonic() + 10
        while run.vendor.page_requests() == before and time.monotonic() < deadline:
            time.sleep(0.1)
        eq(run.vendor.page_requests() - before, 1, "checks after F5")
        eq(s.execute("return window.__marker"), 42, "the page was not reloaded")
        s.wait_for("return document.getElementById('status').textContent === 'Bereit.'", what="check done")


@test
def escape_hides_dialogs_without_running_callbacks(run):
    with Window(run, "escape", settings={}) as w:
        s = w.s
        wait_checked(s)
        # Stand in for the download call so its use can be seen.
        s.execute("window.__calls = []; window.goDownload = (keys) => { window.__calls.push(keys);"
                  " return Promise.resolve(null); };")
        s.click("#btnAll")
        s.wait_for("return !document.getElementById('dlgConfirm').hidden", what="confirm dialog")
        eq(text_of(s, "cYes"), "Herunterladen", "yes button")
        w.shot("confirm-dialog")
        s.press(KEY_ESCAPE)
        s.wait_for("return document.getElementById('dlgConfirm').hidden", what="confirm hidden")
        s.click("#btnSettings")
        s.wait_for("return !document.getElementById('dlgSettings').hidden", what="settings dialog")
        w.shot("settings-dialog")
        s.press(KEY_ESCAPE)
        s.wait_for("return document.getElementById('dlgSettings').hidden", what="settings hidden")
        time.sleep(0.3)
        eq(s.execute("return window.__calls"), [], "calls after Escape")
        eq(text_of(s, "btnAll"), "Alle herunterladen", "not busy")
        # The same dialog's yes button does run the callback: the check above can fail.
        s.click("#btnAll")
        s.wait_for("return !document.getElementById('dlgConfirm').hidden", what="confirm again")
        s.click("#cYes")
        s.wait_for("return window.__calls.length === 1", what="download call")


@test
def older_versions_dialog_keeps_only_the_last_selected_answer(run):
    with Window(run, "older", settings={}) as w:
        s = w.s
        wait_checked(s)
        # Answers that arrive out of order: the first package's answer comes last.
        s.execute("""
            window.__asked = [];
            window.goListOld = (key) => { window.__asked.push(key); return new Promise((resolve) => {
              const slow = window.__asked.length === 2;
              setTimeout(() => resolve([{version: key === 'software' ? '9.9.9.9' : '1.1.1.1',
                                         file: key + '.zip', have: false}]), slow ? 800 : 50);
            }); };""")
        s.click("#btnOld")
        s.wait_for("return !document.getElementById('dlgOld').hidden", what="older dialog")
        s.wait_for("return window.__asked.length === 1")
        # Select the first package (slow answer), then at once the second (fast answer).
        s.execute("const sel = document.getElementById('oPkg'); sel.value = 'software';"
                  " sel.dispatchEvent(new Event('change'));"
                  " sel.value = 'onpc_win'; sel.dispatchEvent(new Event('change'));")
        s.wait_for("return window.__asked.length === 3")
        time.sleep(1.2)  # both answers are in now
        list_text = text_of(s, "oList")
        if "9.9.9.9" in list_text or "1.1.1.1" not in list_text:
            raise AssertionError(f"older-versions list shows {list_text!r}")
        eq(text_of(s, "oCount"), "(1)", "count")
        w.shot("older-versions")
        s.click("#oCancel")
        eq(visible(s, "dlgOld"), False, "Abbrechen hides")


@test
def at_the_minimum_size_only_the_package_list_scrolls(run):
    with Window(run, "minsize", settings={}) as w:
        s = w.s
        wait_checked(s)
        s.set_rect(600, 400)  # smaller than allowed: the window stops at its minimum
        s.wait_for("return window.innerWidth <= 1000", what="resize")
        time.sleep(0.5)
        size = s.execute("return [window.innerWidth, window.innerHeight]")
        if size[0] < 960 or size[1] < 640 or size[0] > 1000 or size[1] > 680:
            raise AssertionError(f"inner size at minimum: {size}")
        m = s.execute("""
            const se = document.scrollingElement, list = document.getElementById('list');
            const q = (sel) => document.querySelector(sel).getBoundingClientRect();
            return {bodyScrolls: se.scrollHeight > se.clientHeight + 1 || se.scrollWidth > se.clientWidth + 1,
                    listScrolls: list.scrollHeight > list.clientHeight,
                    overflowY: getComputedStyle(list).overflowY,
                    header: q('header').height, footer: q('footer').height,
                    footerBottom: q('footer').bottom, side: q('.side').width,
                    innerHeight: window.innerHeight};""")
        eq(m["bodyScrolls"], False, "body scrolls")
        eq(m["listScrolls"], True, "list scrolls")
        eq(m["overflowY"] in ("auto", "scroll"), True, "list overflow")
        eq(round(m["header"]), 140, "header height")
        eq(round(m["footer"]), 58, "footer height")
        eq(round(m["side"]), 320, "side card width")
        eq(round(m["footerBottom"]), m["innerHeight"], "footer at the bottom")
        w.shot("minimum-size")


@test
def hostile_values_show_as_text(run):
    # Absolute, as a download folder must be; a relative one is refused (tested below).
    hostile = '/srv/<img src=x onerror="window.__pwned=1">"&amp;'
    with Window(run, "hostile", settings={"download_dir": hostile}) as w:
        s = w.s
        wait_checked(s)
        eq(text_of(s, "path"), "Speicherort: " + hostile, "folder line")
        s.click("#btnSettings")
        s.wait_for("return !document.getElementById('dlgSettings').hidden", what="settings")
        eq(s.execute("return document.getElementById('sDir').value"), hostile, "folder field")
        time.sleep(0.3)
        eq(s.execute("return [window.__pwned === undefined, document.querySelectorAll('img:not([src^=\"data:\"])').length]"),
           [True, 0], "nothing ran, no foreign image")
        w.shot("hostile-folder")
    # The same text as a relative folder: not used, and the notice names it as text.
    relative = hostile[len("/srv/"):]
    with Window(run, "hostile-relative", settings={"download_dir": relative}) as w:
        s = w.s
        wait_checked(s)
        eq(text_of(s, "path").startswith("Speicherort: /"), True, "the default folder, absolute")
        eq(visible(s, "notice"), True, "notice shown")
        eq(relative in text_of(s, "notice"), True, "the notice names the refused folder")
        time.sleep(0.3)
        eq(s.execute("return [window.__pwned === undefined, document.querySelectorAll('img:not([src^=\"data:\"])').length]"),
           [True, 0], "nothing ran, no foreign image")


@test
def navigation_away_is_refused(run):
    with Window(run, "navigate", settings={}) as w:
        s = w.s
        wait_checked(s)
        s.execute("window.__marker = 'ours';")
        before = run.vendor.page_requests()
        # A script navigation to a page that would load: refused, nothing fetched.
        s.execute("location.href = arguments[0];", run.vendor.url + "/de/downloads/produkt/grandma3/")
        time.sleep(1.0)
        eq(s.execute("return window.__marker"), "ours", "document after location change")
        eq(run.vendor.page_requests(), before, "requests to the site")
        # A clicked web link opens in the default browser instead, and the page stays.
        s.execute("const a = document.createElement('a'); a.id = 'ext'; a.href = 'https://example.invalid/x';"
                  " a.textContent = 'ext'; document.body.appendChild(a);")
        s.click("#ext")
        time.sleep(1.0)
        eq(s.execute("return window.__marker"), "ours", "document after link click")
        eq(w.shell_log(), ["open https://example.invalid/x"], "handed to the browser")
        # New windows are refused.
        s.execute("window.open(arguments[0]);", run.vendor.url + "/")
        time.sleep(0.5)
        eq(len(s.window_handles()), 1, "windows")
        eq(run.vendor.page_requests(), before, "requests to the site")
        # The vendor link of the page goes to the browser with the download page.
        s.click("#lnkPage")
        time.sleep(0.5)
        eq(w.shell_log()[-1], "open " + run.vendor.url + "/de/downloads/produkt/grandma3/", "vendor link")


def descendants_named(pid, prefix):
    """Processes below pid whose command name starts with prefix."""
    parent = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    stat = f.read()
            except OSError:
                continue
            parent[int(entry)] = int(stat[stat.rindex(")") + 2:].split()[1])
    found = []
    for p in parent:
        q = p
        while q in parent and q != pid:
            q = parent[q]
        if q == pid and p != pid:
            try:
                with open(f"/proc/{p}/comm") as f:
                    if f.read().startswith(prefix):
                        found.append(p)
            except OSError:
                pass
    return found


@test
def one_instance_per_session(run):
    with Window(run, "single", settings={}) as w:
        s = w.s
        wait_checked(s)
        checks = run.vendor.page_requests()
        s.minimize()
        s.wait_for("return document.hidden", what="minimised")
        # A second autostart ends silently and leaves the window where it is; a second
        # normal start brings it forward.
        for args, shown in ((["--autostart"], False), (["--AUTOSTART"], False), ([], True)):
            out = subprocess.run([run.binary, "--portable"] + args, env=w.env, capture_output=True, timeout=20)
            eq(out.returncode, 0, f"exit of a second start {args}")
            eq(out.stderr.decode(), "", f"stderr of a second start {args}")
            time.sleep(0.7)
            eq(s.execute("return !document.hidden"), shown, f"window shown after a second start {args}")
        eq(run.vendor.page_requests(), checks, "checks by the second starts")
        eq(len(s.window_handles()), 1, "windows")
        eq(s.execute("return document.getElementById('status').textContent"), "Bereit.", "first window still there")


@test
def quiet_autostart_with_nothing_new_opens_nothing(run):
    v = run.view["version"]
    have = {p["key"]: v for p in run.view["packages"] if p["file"]}
    home = os.path.join(run.tmp, "quiet")
    downloads = os.path.join(home, "Downloads", "grandMA3")
    os.makedirs(downloads)
    for p in run.view["packages"]:
        if p["file"]:
            open(os.path.join(downloads, p["file"]), "wb").close()
    os.makedirs(os.path.join(home, ".config", "Pultwacht"))
    with open(os.path.join(home, ".config", "Pultwacht", "einstellungen.json"), "w") as f:
        json.dump({"download_dir": downloads, "downloaded": have}, f)
    before = run.vendor.page_requests()
    proc = subprocess.Popen([run.binary, "--portable", "--autostart"], env=run.env(home, run.vendor.url),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    web = set()
    deadline = time.monotonic() + 20
    while proc.poll() is None and time.monotonic() < deadline:
        web.update(descendants_named(proc.pid, "WebKit"))
        time.sleep(0.01)
    out, err = proc.communicate(timeout=10)
    eq(proc.returncode, 0, "exit")
    eq(err.decode(), "", "stderr")
    eq(sorted(web), [], "web processes")
    eq(run.vendor.page_requests() - before, 1, "checks")


@test
def without_a_display_the_user_is_told(run):
    env = run.env(os.path.join(run.tmp, "nodisplay"), run.vendor.url)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    # The application and the setup window alike.
    for args in (["--portable"], []):
        out = subprocess.run([run.binary] + args, env=env, capture_output=True, timeout=20)
        eq(out.returncode, 1, f"exit {args}")
        if "grafische Sitzung" not in out.stderr.decode():
            raise AssertionError(f"stderr {args}: {out.stderr.decode()!r}")


@test
def closing_while_a_check_runs_ends_cleanly(run):
    # A site that accepts the connection and never answers keeps the check running.
    with socket.socket() as silent:
        silent.bind(("127.0.0.1", 0))
        silent.listen(4)
        exit_file = os.path.join(run.tmp, "closing.exit")
        wrapper = os.path.join(run.tmp, "closing.sh")
        with open(wrapper, "w") as f:
            f.write(f'#!/bin/sh\n"{run.binary}" "$@"\necho $? > "{exit_file}"\n')
        os.chmod(wrapper, 0o755)
        binary, run.binary = run.binary, wrapper
        try:
            w = Window(run, "closing", settings={}, vendor_url=f"http://127.0.0.1:{silent.getsockname()[1]}")
        finally:
            run.binary = binary
        try:
            w.s.wait_for("return document.getElementById('status').textContent === 'Suche aktuelle Version \u2026'",
                         what="check running")
            time.sleep(0.5)
            w.s.quit()  # closes the window
            deadline = time.monotonic() + 10
            while not os.path.exists(exit_file) and time.monotonic() < deadline:
                time.sleep(0.1)
            with open(exit_file) as f:
                eq(f.read().strip(), "0", "exit status after closing mid-check")
        finally:
            w.driver.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("-k", default="", help="run only tests whose name contains this")
    opts = ap.parse_args()
    run = Run(opts.build)
    try:
        passed, failed = run_tests(TESTS, run, opts.k)
    finally:
        run.close()
    print(f"Screenshots: {run.shots}")
    print(f"e2e: {passed} passed, {failed} failed")
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main())
