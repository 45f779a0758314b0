#!/usr/bin/env python3
"""The Windows program's window with its page in a real Chromium: Pultwacht.exe runs under
Wine with the stand-in WebView2 runtime in its relay mode, and the page runs in a headless
Chromium on the Linux side (tools/chromium-relay/relay.py). The tests act in the page
through the relay's DevTools session (clicks and keys as input events), so the page's
script, layout and keyboard run in Blink while the host is the real Windows program.

The window tests of the Linux build (e2e/window) run here as they are, with Window standing
for a start under Wine; where the two systems differ (paths, drives, the setup's places),
the steps are this file's own and reuse the Linux tests' helpers.

    python3 e2e/windows/blink_test.py --windows build-windows [-k NAME]

Prints how long the suite took. Standard library only.
"""
import argparse
import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(TOP, "e2e", "window"))
sys.path.insert(0, os.path.join(TOP, "tools", "chromium-relay"))
from cli_test import STICK_LABEL, WINE_RUN, Windows, own_folder, remove_name, remove_tree, write  # noqa: E402
from relay import Relay  # noqa: E402
import download_test  # noqa: E402
import install_test  # noqa: E402
import stick_test  # noqa: E402
import window_test as wt  # noqa: E402
from window_test import eq, file_of, text_of, visible, wait_checked  # noqa: E402

TESTS = []


def test(fn):
    TESTS.append(fn)
    return fn


def wine_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class WineRun:
    """Shared for the whole run, with the face of the Linux tests' Run: the fake vendor,
    the view the program's command line prints, the screenshots' folder."""

    def __init__(self, windows, tmp):
        self.windows = windows
        self.tmp = tmp
        self.shots = os.path.join(os.path.dirname(windows.exe), "screenshots-blink")
        os.makedirs(self.shots, exist_ok=True)
        self.relay = None
        self.homes = []  # the folders of the windows started, for a failing test's logs
        self.vendor = wt.FakeVendor(log_path=os.path.join(tmp, "fake-vendor.log"))
        try:
            self.relay = Relay(os.path.join(tmp, "chromium.log"))
            r = windows.run(["--check", "--json"], {"PULTWACHT_VENDOR_URL": self.vendor.url})
            self.view = json.loads(r.out)
        except BaseException:
            self.close()
            raise
        self.runtime = os.path.join(os.path.dirname(windows.exe), "fake-webview2", "120.0.0.1")
        self.starts = 0

    def env(self, shell_log, vendor_url=None):
        e = {k: v for k, v in os.environ.items() if not k.startswith("PULTWACHT_")}
        e.pop("DISPLAY", None)
        e.pop("WAYLAND_DISPLAY", None)
        e.update({"PULTWACHT_WEBVIEW2_RUNTIME": wine_path(self.runtime),
                  "PULTWACHT_WEBVIEW2_RELAY": self.relay.address,
                  "PULTWACHT_VENDOR_URL": vendor_url or self.vendor.url,
                  "PULTWACHT_SHELL_LOG": wine_path(shell_log),
                  "PULTWACHT_STAPELO_SETTINGS": wine_path(os.path.join(self.tmp, "no-stapelo.json"))})
        return e

    def print_logs(self, since):
        """What the host did and what the relay and the page said, for a failing test: the
        runtime's log of each window started since `since`, and the relay's own lines."""
        for home in self.homes[since:]:
            for name in ("runtime.log", "shell.log"):
                path = os.path.join(home, name)
                if os.path.isfile(path):
                    with open(path, encoding="utf-8", errors="replace") as f:
                        lines = f.read().splitlines()
                    print(f"--- {os.path.basename(home)}/{name} (last {min(len(lines), 60)} of {len(lines)} lines)")
                    for line in lines[-60:]:
                        print("    " + line[:300])
        for line in self.relay.log_lines()[-40:]:
            print("    relay: " + line[:300])

    def close(self):
        if self.relay:
            self.relay.close()
        self.vendor.close()


class Window:
    """One start of Pultwacht.exe under Wine, its page in Chromium; the Linux tests' Window
    (download_dir is the download folder's Linux path inside the Wine prefix)."""

    def __init__(self, run, name, settings=None, files=(), args=(), vendor_url=None, extra_env=None,
                 binary=None, portable=True):
        if binary is not None:
            raise AssertionError("another program than Pultwacht.exe is not started here")
        self.run = run
        win = run.windows
        win.reset()
        # The settings test's desktop link would show in the next start's settings.
        link = os.path.join(win.user_dir, "Desktop", "Pultwacht.lnk")
        if os.path.exists(link):
            remove_name(link)
        self.home = os.path.join(run.tmp, name)
        os.makedirs(self.home, exist_ok=True)
        run.homes.append(self.home)
        self.download_dir = win.downloads
        os.makedirs(self.download_dir, exist_ok=True)
        for f in files:
            write(os.path.join(self.download_dir, f), b"PK\x03\x04")
        if settings is not None:
            settings = dict(settings)
            settings.setdefault("download_dir", win.downloads_win)
            write(win.settings, json.dumps(settings))
        self.log_path = os.path.join(self.home, "shell.log")
        self.env = run.env(self.log_path, vendor_url)
        # The runtime's log of what the host did, for a failing test's reader.
        self.env["PULTWACHT_FAKE_WEBVIEW2_LOG"] = wine_path(os.path.join(self.home, "runtime.log"))
        self.env.update(extra_env or {})
        self.proc = subprocess.Popen(["sh", WINE_RUN, f"--prefix={win.prefix}", win.exe,
                                      *(["--portable"] if portable else []), *args],
                                     env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            self.s = run.relay.next_page()
        except Exception:
            self.kill()
            raise

    def shot(self, name):
        time.sleep(0.3)  # let the last change reach the picture
        self.s.screenshot(os.path.join(self.run.shots, name + ".png"))

    def shell_log(self):
        try:
            with open(self.log_path, encoding="utf-8") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def runtime_log(self):
        try:
            with open(os.path.join(self.home, "runtime.log"), encoding="utf-8") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    def close(self):
        """The user closes the window: the program ends with status 0."""
        try:
            if self.proc.poll() is None:
                self.s.close_window()
            code = self.proc.wait(timeout=60)
            eq(code, 0, f"the program ends with its window ({self.proc.stderr.read().decode(errors='replace')})")
        finally:
            self.kill()

    def __enter__(self):
        return self

    def __exit__(self, kind, *exc):
        if kind is not None and issubclass(kind, KeyboardInterrupt):
            self.kill()  # interrupted: no waiting for a clean end
        else:
            self.close()


# The Linux tests that run here unchanged. Left out: those that start the Linux program
# itself or look at X11 windows, processes, Linux paths or Desktop Entry files (the second
# start, quiet autostart, no display, a close during a check through a shell wrapper, the
# hostile folder's Linux path, the install tests); their Windows counterparts are below (the
# second start) or in window_test.py against the stand-in runtime.
SHARED = [
    (wt, "failed_check_with_the_site_down"),
    (wt, "autostart_with_something_new_opens_without_checking_again"),
    (wt, "f5_checks_again_instead_of_reloading"),
    (wt, "escape_hides_dialogs_without_running_callbacks"),
    (wt, "older_versions_dialog_keeps_only_the_last_selected_answer"),
    (wt, "navigation_away_is_refused"),
    (wt, "at_the_minimum_size_only_the_package_list_scrolls"),
    (download_test, "one_packages_button_fetches_it"),
    (download_test, "download_all_confirms_and_names_the_package_in_each_row"),
    (download_test, "cancelling_mid_download"),
    (download_test, "an_older_version_from_the_dialog"),
    (download_test, "two_packages_of_which_one_fails"),
]


@test
def first_start_draws_one_row_per_state(run):
    # The Linux test's rows, with the file shown through Explorer at its Windows path.
    v = run.view["version"]
    settings = {"downloaded": {"software": "2.1.1.2", "onpc_win": v, "full": v}}
    with Window(run, "states", settings=settings, files=[file_of(run, "onpc_win")]) as w:
        s = w.s
        eq(s.title(), "Pultwacht", "title")
        eq(wait_checked(s), v, "version")
        dot = "  \u00b7  "
        rows = {"software": f"Neu: Version {v}{dot}Sie haben 2.1.1.2",
                "onpc_mac": f"Version {v}{dot}noch nicht geladen",
                "onpc_win": f"\u2713  Aktueller Stand{dot}Version {v}",
                "full": f"\u2713  Aktueller Stand{dot}Version {v}{dot}Datei fehlt im Ordner",
                "viz_key": "Nicht auf der Seite gefunden"}
        for key, want in rows.items():
            eq(text_of(s, "sub-" + key), want, "sub line of " + key)
        eq(text_of(s, "path"), "Speicherort: " + run.windows.downloads_win, "the folder line")
        w.shot("main-states")
        s.click("#pkg-onpc_win button")
        wt_wait(lambda: w.shell_log(), "the reveal")
        eq(w.shell_log(), ["reveal " + run.windows.downloads_win + "\\" + file_of(run, "onpc_win")], "reveal")


def wt_wait(fn, what, timeout=10):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = fn()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError(f"timed out waiting for {what}")


@test
def the_page_talks_to_the_host_as_webview2_publishes_it(run):
    with Window(run, "channel", settings={}) as w:
        s = w.s
        wait_checked(s)
        # The channel as WebView2 publishes it, and the page's calls through it.
        eq(s.execute("const w = window.chrome.webview; return [typeof w.postMessage, typeof w.addEventListener,"
                     " typeof w.removeEventListener, window.__pultwachtRelayPost === undefined];"),
           ["function", "function", "function", True], "window.chrome.webview, nothing else of the relay")
        eq(s.execute_async("const done = arguments[arguments.length - 1];"
                           "goInit().then(r => done([r.platform, r.appVersion]), e => done('error ' + e));"),
           ["windows", "0.96 Beta"], "a call's answer from the host")
        # A value that is no text is refused by the host (TryGetWebMessageAsString fails), a
        # text that is no call is answered with nothing: the page goes on either way.
        s.execute("window.chrome.webview.postMessage({id: 77, method: 'goInit', params: []});"
                  "window.chrome.webview.postMessage('kein JSON');")
        eq(s.execute_async("const done = arguments[arguments.length - 1];"
                           "goInit().then(r => done(r.platform), e => done('error ' + e));"),
           "windows", "the channel still works")
        eq([line for line in w.runtime_log() if "settle(77," in line], [],
           "a posted object never reaches the host as a call")
        # A link to another window and window.open from a click: each reaches the host as a
        # new window, whose web address goes to the default browser; no second window stays.
        s.execute("const a = document.createElement('a'); a.id = 'neu'; a.target = '_blank';"
                  " a.href = 'https://example.invalid/neu'; a.textContent = 'neu'; document.body.appendChild(a);"
                  "const b = document.createElement('button'); b.id = 'auf'; b.textContent = 'auf';"
                  " b.onclick = () => window.open('https://example.invalid/auf'); document.body.appendChild(b);")
        s.click("#neu")
        wt_wait(lambda: w.shell_log(), "the new window's address")
        s.click("#auf")
        wt_wait(lambda: len(w.shell_log()) == 2, "the second new window's address")
        eq(w.shell_log(), ["open https://example.invalid/neu", "open https://example.invalid/auf"],
           "new windows go to the default browser")
        wt_wait(lambda: len(s.window_handles()) == 1, "no second window")
        eq(s.execute("return window.__pultwachtBridge !== undefined"), True, "the bridge came before the page")


@test
def the_settings_dialog_saves_through_the_host(run):
    # The Linux test's steps, with the Windows folder and the Windows desktop link and Run
    # value read back through the settings dialog.
    with Window(run, "settings", settings={}) as w:
        s = w.s
        wait_checked(s)
        install_test.open_settings(s)
        w.shot("settings-dialog")
        s.click("#sPkgs input[data-key='onpc_mac']")
        new_dir = run.windows.user_win + "\\Neuer Ordner"
        s.execute("const d = document.getElementById('sDir'); d.value = arguments[0];", "  " + new_dir + "  ")
        s.click("#sDesktop")
        s.click("#sSave")
        s.wait_for("return document.getElementById('status').textContent === 'Einstellungen gespeichert.'",
                   what="saved")
        eq(s.execute("return document.querySelectorAll('#list [id^=\"pkg-\"]').length"), 4, "rows after")
        eq(text_of(s, "path"), "Speicherort: " + new_dir, "folder line")
        with open(run.windows.settings, encoding="utf-8") as f:
            stored = json.load(f)
        eq((stored["download_dir"], stored["enabled"]["onpc_mac"]), (new_dir, False), "stored folder and packages")
        desktop = os.path.join(run.windows.user_dir, "Desktop", "Pultwacht.lnk")
        eq(os.path.isfile(desktop), True, "the desktop link")
        install_test.open_settings(s)
        eq(install_test.checked(s, "sDesktop"), True, "the box read back")
        w.shot("settings-saved")


@test
def the_stick_dialog_lists_the_removable_drive_and_unpacks_onto_it(run):
    with Window(run, "stick", settings={}) as w:
        s = w.s
        wait_checked(s)
        stick_test.open_dialog(s)
        rows = stick_test.drive_rows(s)
        eq([root for root, _ in rows], ["E:\\"], "the Wine removable drive, and only it")
        check_text = text_of(s, "kList")
        eq(STICK_LABEL in check_text, True, f"the drive's label: {check_text!r}")
        w.shot("stick-dialog")
        s.click("#kGo")
        s.wait_for("return !document.getElementById('dlgConfirm').hidden", what="confirmation")
        s.click("#cYes")
        body = stick_test.wait_message(s, "Stick ist fertig", "stick done", timeout=120)
        eq(run.view["version"] in body, True, f"done message {body!r}")
        eq(os.path.isfile(os.path.join(run.windows.stick, "grandMA3", "version.txt")), True, "unpacked")


@test
def the_setup_window_installs_for_the_user(run):
    with Window(run, "setup", portable=False) as w:
        s = w.s
        eq(s.execute("return document.title").endswith("Setup"), True, "the setup page")
        eq(w.s.data.endswith("WebView2-Setup"), True, f"its own data folder: {w.s.data}")
        s.wait_for("return document.getElementById('btnInstall') && !document.getElementById('btnInstall').disabled",
                   what="install button")
        w.shot("setup-install")
        s.click("#btnInstall")
        installed = os.path.join(run.windows.user_dir, "AppData", "Local", "Programs", "Pultwacht", "Pultwacht.exe")
        wt_wait(lambda: os.path.isfile(installed), "the installed program", timeout=60)
        s.wait_for("return document.body.textContent.includes('Pultwacht starten')", what="the done view")
        w.shot("setup-done")


def interrupted(signum, _frame):
    # As Ctrl-C: the finally blocks end the program under Wine, the browser and the site.
    raise KeyboardInterrupt(f"signal {signum}")


@test
def a_second_start_brings_the_minimised_window_forward(run):
    # The Linux test's steps with Windows' means: the window is minimised through the relay,
    # a second Pultwacht.exe ends at once without a browser of its own, and the first
    # window is restored (its close is no longer that of a minimised window) and takes the
    # focus, which reaches the page in Chromium.
    with Window(run, "second", settings={}) as w:
        s = w.s
        wait_checked(s)
        s.minimize()
        wt_wait(lambda: "minimized" in w.runtime_log(), "the minimised window")
        focus_before = w.runtime_log().count("focus")
        second_log = os.path.join(w.home, "second-runtime.log")
        env = dict(w.env, PULTWACHT_FAKE_WEBVIEW2_LOG=wine_path(second_log))
        second = subprocess.run(["sh", WINE_RUN, f"--prefix={run.windows.prefix}", run.windows.exe, "--portable"],
                                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=120)
        eq(second.returncode, 0, f"the second start ends ({second.stderr.decode(errors='replace')})")
        eq(os.path.exists(second_log), False, "the second start loads no browser of its own")
        wt_wait(lambda: w.runtime_log().count("focus") > focus_before, "the focus back in the first window")
        eq(s.execute("return document.getElementById('dlgMsg').hidden && document.title"), "Pultwacht",
           "the page goes on as it was")
        s.close_window()
        eq(w.proc.wait(timeout=60), 0, "the first window closes as usual")
        log = w.runtime_log()
        eq(("close" in log, "close minimized" in log), (True, False), f"closed as a restored window: {log[-5:]}")


def main():
    signal.signal(signal.SIGTERM, interrupted)
    signal.signal(signal.SIGHUP, interrupted)
    parser = argparse.ArgumentParser()
    parser.add_argument("--windows", required=True, help="the Windows build folder (holds Pultwacht.exe)")
    parser.add_argument("-k", help="run only the tests whose name contains this")
    opts = parser.parse_args()
    started = time.monotonic()
    exe = os.path.join(opts.windows, "Pultwacht.exe")
    if not os.path.isfile(exe):
        print(f"fehlt: {exe}", file=sys.stderr)
        return 2
    # The Linux tests' steps, with this file's Window.
    for module in (wt, download_test, stick_test):
        module.Window = Window
    tests = [getattr(module, name) for module, name in SHARED] + TESTS
    tmp = own_folder(tempfile.mkdtemp(prefix="pw-e2e-blink-", dir=os.path.abspath(opts.windows)))
    failed = []
    windows = run = None
    try:
        windows = Windows(os.path.abspath(opts.windows), tmp)
        windows.wine(["reg", "add", "HKCU\\Software\\Wine\\Drivers", "/v", "Graphics", "/t", "REG_SZ", "/d",
                      "null", "/f"], check=True)
        windows.stop()  # Wine's desktop reads the driver when it starts (window_test.py says why)
        run = WineRun(windows, tmp)
        for fn in tests:
            if opts.k and opts.k not in fn.__name__:
                continue
            since = len(run.homes)
            try:
                fn(run)
                print(f"ok    {fn.__name__}", flush=True)
            except Exception:
                failed.append(fn.__name__)
                print(f"FAIL  {fn.__name__}\n{traceback.format_exc()}", flush=True)
                run.print_logs(since)
    finally:
        if run:
            run.close()
        if windows:
            windows.stop()
        try:
            remove_tree(tmp)
        except OSError as e:
            print(f"Der Testordner {tmp} blieb zum Teil: {e}", flush=True)
    took = time.monotonic() - started
    print(f"== Windows-Fenster in Chromium: {int(took // 60)} min {int(took % 60)} s", flush=True)
    if failed:
        print(f"{len(failed)} window test(s) in Chromium failed: {', '.join(failed)}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
