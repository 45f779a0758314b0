#!/usr/bin/env python3
"""End-to-end tests of the Windows program's window under Wine (Pultwacht.exe, in the prefix
WINDOWS_BUILD/wine-e2e that e2e/windows/cli_test.py makes):

- Wine has no WebView2 runtime, and a stand-in runtime folder without a usable browser DLL
  is no better: the main window and the setup window both end in the message that the
  runtime is missing (recorded through the shell's log, PULTWACHT_SHELL_LOG), the download
  page opens only on Yes (PULTWACHT_SHELL_ANSWER), and the program ends without a window.
- With the tests' stand-in runtime (WINDOWS_BUILD/fake-webview2, fake_webview2_runtime_win.cpp),
  which records what the program does with the browser and plays the page's part: the main
  window sets the browser up as it must, loads the assembled page, answers goInit, brings
  a check's result to the page as its event, refuses a navigation away and a new window
  (their web links go to the shell), brings a download's events to the page in order (its
  start, its rising progress, its end last), and a close during a download cancels and
  joins the job, so the program ends. The setup window keeps its own browser data folder.
  A second start restores the minimised main window and starts no browser; so does one
  from the autostart entry. The setup window is never brought forward: a start beside it
  opens the main window, and with both open a second start restores only the main one.

Wine runs without a display here: the prefix's graphics driver is Wine's null driver.

    python3 e2e/windows/window_test.py --windows build-windows [-k NAME]

Standard library only.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from cli_test import (STICK_NAME, WINE_RUN, Failure, Windows, check, eq, own_folder, remove_tree,  # noqa: E402
                      write)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools", "fake-vendor"))
from fake_vendor import RunningSite  # noqa: E402

RUNTIME_MISSING = ("message Für Pultwacht wird die Microsoft Edge WebView2 Runtime benötigt.\\n\\n"
                   "Sie ist normalerweise in Windows 10/11 schon enthalten. "
                   "Soll die Download-Seite von Microsoft geöffnet werden?")
RUNTIME_DOWNLOAD = "open https://go.microsoft.com/fwlink/p/?LinkId=2124703"
# An event the host sent to the page, as the runtime's log shows the script it ran.
EVENT = re.compile(r"evaluate window\.(on[A-Za-z]+) && window\.\1\((.*)\)$")

# The page's part up to a running download: goInit, a check, then the stick software.
START_A_DOWNLOAD = [
    'message {"id":1,"method":"goInit","params":[]}',
    "await window.__pultwachtBridge.settle(1, true",
    'message {"id":2,"method":"goCheck","params":[]}',
    'await window.onCheck && window.onCheck({"view"',
    'message {"id":3,"method":"goDownload","params":[["software"]]}',
]

TESTS = []


def test(fn):
    TESTS.append(fn)
    return fn


def wine_path(path):
    """A Linux path as Wine shows it (the Linux root is drive Z:)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Ctx:
    def __init__(self, windows, tmp, site):
        self.windows = windows
        self.tmp = tmp
        self.site = site
        self.runtime = os.path.join(os.path.dirname(windows.exe), "fake-webview2", "120.0.0.1")
        self.runs = 0

    def fake_env(self, base, steps):
        os.makedirs(base)
        write(os.path.join(base, "play.txt"), "\n".join(steps) + "\n")
        return {"PULTWACHT_WEBVIEW2_RUNTIME": wine_path(self.runtime),
                "PULTWACHT_FAKE_WEBVIEW2_LOG": wine_path(os.path.join(base, "fake.log")),
                "PULTWACHT_FAKE_WEBVIEW2_PLAY": wine_path(os.path.join(base, "play.txt")),
                "PULTWACHT_SHELL_LOG": wine_path(os.path.join(base, "shell.log")),
                "PULTWACHT_VENDOR_URL": self.site.url}

    def with_fake_runtime(self, args, steps, env=None):
        """Runs the program with the stand-in runtime playing `steps`; (result, the runtime's
        log lines, the shell's log lines, the document the program loaded)."""
        self.runs += 1
        base = os.path.join(self.tmp, f"fake-{self.runs}")
        e = self.fake_env(base, steps)
        e.update(env or {})
        r = self.windows.run(args, e)
        html = ""
        if os.path.exists(os.path.join(base, "fake.log.html")):
            with open(os.path.join(base, "fake.log.html"), encoding="utf-8") as f:
                html = f.read()
        return r, self.shell_log(os.path.join(base, "fake.log")), self.shell_log(os.path.join(base, "shell.log")), html

    def shell_log(self, path):
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as f:
            return f.read().splitlines()


@test
def runtime_missing_tells_the_user_and_ends(ctx):
    # Stand-in runtimes that cannot start: a version folder without the browser DLL, and
    # one whose DLL is no program at all.
    no_dll = os.path.join(ctx.tmp, "rt-leer", "120.0.2210.91")
    os.makedirs(no_dll, exist_ok=True)
    broken = os.path.join(ctx.tmp, "rt-kaputt", "120.0.2210.91")
    write(os.path.join(broken, "EBWebView", "x64", "EmbeddedBrowserWebView.dll"), b"kein Programm")
    cases = [
        # (what, arguments, stand-in runtime or None for Wine's registry, answer, log)
        ("main window, no runtime installed, No", ["--portable"], None, None, [RUNTIME_MISSING]),
        ("main window, no runtime installed, Yes", ["--portable"], None, "yes",
         [RUNTIME_MISSING, RUNTIME_DOWNLOAD]),
        ("setup window, no runtime installed, Yes", [], None, "yes", [RUNTIME_MISSING, RUNTIME_DOWNLOAD]),
        ("main window, runtime folder without its DLL", ["--portable"], no_dll, "no", [RUNTIME_MISSING]),
        ("main window, a DLL that is none", ["--portable"], broken, "yes", [RUNTIME_MISSING, RUNTIME_DOWNLOAD]),
    ]
    for i, (what, args, runtime, answer, want) in enumerate(cases):
        log = os.path.join(ctx.tmp, f"shell-{i}.log")
        env = {"PULTWACHT_SHELL_LOG": wine_path(log)}
        if runtime:
            env["PULTWACHT_WEBVIEW2_RUNTIME"] = wine_path(runtime)
        if answer:
            env["PULTWACHT_SHELL_ANSWER"] = answer
        r = ctx.windows.run(args, env)
        eq(ctx.shell_log(log), want, f"{what}: what the user was asked and what opened ({r!r})")
        eq(r.code, 1, f"{what}: the program ends without a window: {r!r}")


UNINSTALL_QUESTION = ("message Pultwacht wirklich deinstallieren?\\n\\n"
                      "Heruntergeladene grandMA3-Dateien bleiben erhalten.")


@test
def uninstall_asks_in_a_box_without_the_runtime(ctx):
    # Started from the list of installed programs: no console, and Wine has no WebView2
    # runtime. A message box needs none, so the question is asked all the same.
    archive = os.path.join(ctx.windows.downloads, STICK_NAME)
    cases = [
        # (answer, exit code, what the user sees, whether the settings stay)
        (None, 0, [UNINSTALL_QUESTION], True),
        ("yes", 0, [UNINSTALL_QUESTION, "message Pultwacht wurde entfernt."], False),
    ]
    for i, (answer, code, shown, kept) in enumerate(cases):
        write(ctx.windows.settings, "{}")
        write(archive, b"Archiv des Benutzers")
        log = os.path.join(ctx.tmp, f"uninstall-{i}.log")
        env = {"PULTWACHT_SHELL_LOG": wine_path(log)}
        if answer:
            env["PULTWACHT_SHELL_ANSWER"] = answer
        r = ctx.windows.run(["--uninstall"], env)
        what = f"answer {answer or 'no'}"
        eq(ctx.shell_log(log), shown, f"{what}: the boxes shown ({r!r})")
        eq(r.code, code, f"{what}: exit code: {r!r}")
        eq(os.path.exists(ctx.windows.settings), kept, f"{what}: the settings stay only after no")
        with open(archive, "rb") as f:
            eq(f.read(), b"Archiv des Benutzers", f"{what}: the download stays")


@test
def uninstall_never_goes_through_a_linux_link_at_the_settings_folder(ctx):
    # %APPDATA%\Pultwacht is a Linux link to someone else's folder; Wine shows it as a
    # reparse point by its name only. The uninstall removes nothing it leads to.
    outside = os.path.join(ctx.tmp, "fremde-einstellungen")
    write(os.path.join(outside, "einstellungen.json"), "{}")
    settings_dir = os.path.dirname(ctx.windows.settings)
    os.makedirs(os.path.dirname(settings_dir), exist_ok=True)
    os.symlink(outside, settings_dir)
    log = os.path.join(ctx.tmp, "uninstall-link.log")
    r = ctx.windows.run(["--uninstall"], {"PULTWACHT_SHELL_LOG": wine_path(log), "PULTWACHT_SHELL_ANSWER": "yes"})
    eq(os.listdir(outside), ["einstellungen.json"], f"what the link leads to stays: {r!r}\n{ctx.shell_log(log)}")
    check(ctx.shell_log(log)[:1] == [UNINSTALL_QUESTION], f"asked first: {ctx.shell_log(log)}")


def lines_starting(log, prefix):
    return [line for line in log if line.startswith(prefix)]


def in_order(log, wanted, what):
    """Each wanted line start appears in the log, in this order."""
    at = 0
    for want in wanted:
        while at < len(log) and not log[at].startswith(want):
            at += 1
        check(at < len(log), f"{what}: {want!r} (in this order) in the runtime's log:\n" + "\n".join(log))
        at += 1


@test
def main_window_runs_the_page_through_the_runtime(ctx):
    r, log, shell, html = ctx.with_fake_runtime(["--portable"], [
        'message {"id":1,"method":"goInit","params":[]}',
        "await window.__pultwachtBridge.settle(1, true",
        'message {"id":2,"method":"goCheck","params":[]}',
        'await window.onCheck && window.onCheck({"view"',
        "navigate https://example.invalid/weg",
        "newwindow https://example.invalid/neu",
        "navigate file:///C:/windows/win.ini",
        "close",
    ])
    eq(r.code, 0, f"the program ends with its window: {r!r}")
    data = ctx.windows.user_win + "\\AppData\\Local\\Pultwacht\\WebView2"
    eq(log[0], f"environment kind=0 target=86.0.616.0 data={data}", "the installed runtime, its own data folder")
    for setting in ("AreDevToolsEnabled 0", "AreDefaultContextMenusEnabled 0", "AreBrowserAcceleratorKeysEnabled 0",
                    "AreHostObjectsAllowed 0", "IsWebMessageEnabled 1"):
        check("setting " + setting in log, f"setting {setting}: {log}")
    scripts = lines_starting(log, "start-script ")
    eq(len(scripts), 2, f"the channel and the bridge as start scripts: {scripts}")
    check("chrome.webview" in scripts[0], "first the page's channel to WebView2")
    check("goInit" in scripts[1] and "goCheck" in scripts[1], "then the bridge with the bound names")
    in_order(log, ["controller", "start-script", "start-script", "navigation about:blank allowed", "document ",
                   "evaluate window.__pultwachtBridge.settle(1, true, {", "seen ",
                   "evaluate window.__pultwachtBridge.settle(2, true, null)",
                   'evaluate window.onCheck && window.onCheck({"view"',
                   "navigation https://example.invalid/weg refused",
                   "newwindow https://example.invalid/neu handled",
                   "navigation file:///C:/windows/win.ini refused", "close", "closed"], "the page's run")
    check("focus" in log, "the keyboard focus goes into the browser")
    check(not lines_starting(log, "timeout"), f"every awaited script came: {log}")
    # The assembled page: every marker replaced, its content security policy kept.
    check("{{" not in html and "<!--BRIDGE-->" not in html, "no marker left in the page")
    check("0.96 Beta" in html and "data:image/png;base64," in html, "version and images in the page")
    check("Content-Security-Policy" in html and "default-src 'none'" in html, "the page keeps its CSP")
    eq(shell, ["open https://example.invalid/weg", "open https://example.invalid/neu"],
       "web links go to the default browser, a file address nowhere")


@test
def setup_window_keeps_its_own_browser_data(ctx):
    r, log, shell, html = ctx.with_fake_runtime([], ["close"])
    eq(r.code, 0, f"the setup ends with its window: {r!r}")
    data = ctx.windows.user_win + "\\AppData\\Local\\Pultwacht\\WebView2-Setup"
    eq(log[0], f"environment kind=0 target=86.0.616.0 data={data}", "the setup window's data folder")
    check("Setup" in html, "the setup page is loaded")
    eq(shell, [], "nothing opened")


@test
def closing_during_a_download_cancels_and_joins_it(ctx):
    ctx.site.get("/_fault?reset=1")
    ctx.site.get(f"/_fault?name={STICK_NAME}&kind=stall&arg=65536")
    try:
        r, log, shell, html = ctx.with_fake_runtime(["--portable"], START_A_DOWNLOAD + [
            'await window.onProgress && window.onProgress({"key":"software"',
            "close",
        ])
        check(not lines_starting(log, "timeout"), f"the download was under way: {log}")
        eq(r.code, 0, f"the program ends although the site stalls: {r!r}")
        in_order(log, ['evaluate window.onJob && window.onJob({', "seen window.onProgress", "close", "closed"],
                 "download, then close")
        check(not os.path.exists(os.path.join(ctx.windows.downloads, STICK_NAME)), "no finished archive")
        stats = ctx.site.stats()
        eq(stats["stalls"]["open"], 0, f"the stalled transfer's connection is closed: {stats}")
    finally:
        ctx.site.get("/_fault?reset=1")


def page_events(log):
    """The events the host sent to the page, in the order it ran them: (name, payload)."""
    events = []
    for line in log:
        m = EVENT.match(line)
        if m:
            events.append((m.group(1), json.loads(m.group(2))))
    return events


@test
def a_downloads_events_reach_the_page_in_order(ctx):
    ctx.site.get("/_fault?reset=1")
    # Throttled, so that the transfer reports its progress more than once.
    ctx.site.get(f"/_fault?name={STICK_NAME}&kind=slow&arg=150000")
    try:
        r, log, shell, html = ctx.with_fake_runtime(["--portable"], START_A_DOWNLOAD + [
            "await window.onDone && window.onDone(",
            # A call answered after the end: whatever was queued for the page before its
            # answer has run by then.
            'message {"id":4,"method":"goInit","params":[]}',
            "await window.__pultwachtBridge.settle(4, true",
            "close",
        ])
    finally:
        ctx.site.get("/_fault?reset=1")
    check(not lines_starting(log, "timeout"), f"the download ended: {log}")
    eq(r.code, 0, f"the program ends with its window: {r!r}")
    events = [(name, p) for name, p in page_events(log) if name != "onCheck"]
    names = [name for name, _ in events]
    check(len(names) >= 4 and names[0] == "onJob" and names[-1] == "onDone"
          and set(names[1:-1]) == {"onProgress"},
          f"the download's start, its progress more than once, then its end: {names}")
    eq(events[0][1], {"key": "software", "index": 1, "count": 1, "name": "grandMA3 Software"},
       "the download's start")
    progress = [p for name, p in events if name == "onProgress"]
    size = os.path.getsize(os.path.join(ctx.windows.downloads, STICK_NAME))
    for p in progress:
        eq((p["key"], p["total"]), ("software", size), f"each progress names the file and its size: {p}")
    done = [p["done"] for p in progress]
    eq(done, sorted(done), "the bytes done only rise")
    check(done[0] < size, f"the first report comes before the end: {done}")
    eq(done[-1], size, "the last report is the whole file")
    end = events[-1][1]
    eq(end["errors"], None, f"no error: {end}")
    check(end["view"] is not None, f"the end brings the new state of the packages: {end}")
    in_order(log, ["evaluate window.onDone && window.onDone(", "evaluate window.__pultwachtBridge.settle(4, true",
                   "close", "closed"], "the end, then the page's next answer, then the close")


@test
def second_start_brings_the_main_window_forward(ctx):
    base = os.path.join(ctx.tmp, "first")
    done = os.path.join(ctx.tmp, "second-done")
    env = {k: v for k, v in os.environ.items() if not k.startswith("PULTWACHT_")}
    env.pop("DISPLAY", None)
    env.update(ctx.fake_env(base, ['message {"id":1,"method":"goInit","params":[]}',
                                   "await window.__pultwachtBridge.settle(1, true", "minimize",
                                   "awaitfile " + wine_path(done), "close"]))
    first = subprocess.Popen(["sh", WINE_RUN, f"--prefix={ctx.windows.prefix}", ctx.windows.exe, "--portable"],
                             env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        log_path = os.path.join(base, "fake.log")
        deadline = time.monotonic() + 120
        while "minimized" not in ctx.shell_log(log_path):
            check(first.poll() is None and time.monotonic() < deadline, "the first window shows its page")
            time.sleep(0.1)
        focus_before = ctx.shell_log(log_path).count("focus")
        # A second start, and one from the autostart entry: both end without a window of
        # their own (no browser is started for them).
        for args, what in ((["--portable"], "second start"), (["--portable", "--autostart"], "autostart start")):
            r, log, shell, html = ctx.with_fake_runtime(args, ["close"])
            eq(r.code, 0, f"{what} ends: {r!r}")
            eq(log, [], f"{what} starts no browser")
        focus_after = ctx.shell_log(log_path).count("focus")
        write(done, "")
        eq(first.wait(timeout=120), 0, "the first window closes as usual")
        first_log = ctx.shell_log(log_path)
        check("close" in first_log, f"the second start restored the minimised window: {first_log}")
        check(focus_after > focus_before, f"the second start brought the window forward ({focus_before} focus "
                                          f"moves before, {focus_after} after)")
    finally:
        if first.poll() is None:
            first.kill()
            first.wait()


class OpenWindow:
    """The program started in the background with the stand-in runtime: it plays `steps`
    (the last one minimises the window), then keeps its window open until finish()."""

    def __init__(self, ctx, name, args, steps):
        self.ctx = ctx
        base = os.path.join(ctx.tmp, name)
        self.done = os.path.join(ctx.tmp, name + "-done")
        self.log_path = os.path.join(base, "fake.log")
        env = {k: v for k, v in os.environ.items() if not k.startswith("PULTWACHT_")}
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        env.update(ctx.fake_env(base, steps + ["awaitfile " + wine_path(self.done), "close"]))
        self.proc = subprocess.Popen(["sh", WINE_RUN, f"--prefix={ctx.windows.prefix}", ctx.windows.exe, *args],
                                     env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 120
        while "minimized" not in self.log():
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.kill()
                raise Failure(f"{name}: the window did not show its page: {self.log()}")
            time.sleep(0.1)

    def log(self):
        return self.ctx.shell_log(self.log_path)

    def finish(self, what):
        """Lets the window close; its runtime's log."""
        write(self.done, "")
        eq(self.proc.wait(timeout=120), 0, f"{what} closes as usual")
        return self.log()

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


@test
def a_second_start_never_brings_the_setup_window_forward(ctx):
    setup = OpenWindow(ctx, "setup", [], ["minimize"])
    main = None
    try:
        # The setup window holds no instance: a second start opens the main window itself.
        r, log, shell, html = ctx.with_fake_runtime(["--portable"], ["close"])
        eq(r.code, 0, f"the second start ends with its own window: {r!r}")
        data = ctx.windows.user_win + "\\AppData\\Local\\Pultwacht\\WebView2"
        check(log and log[0] == f"environment kind=0 target=86.0.616.0 data={data}",
              f"the second start opens the main window with its own browser: {log}")
        in_order(log, ["document ", "close", "closed"], "the main window's page, then its close")
        check("<title>Pultwacht</title>" in html, "the main page, not the setup's")
        # The main window and the setup window open, both minimised: a second start brings
        # the main window forward, and only it.
        main = OpenWindow(ctx, "main", ["--portable"], ['message {"id":1,"method":"goInit","params":[]}',
                                                        "await window.__pultwachtBridge.settle(1, true",
                                                        "minimize"])
        # (Windows may activate the minimised setup window when another window closes; the
        # third start closes none.)
        focus = setup.log().count("focus")
        r, log, shell, html = ctx.with_fake_runtime(["--portable"], ["close"])
        eq(r.code, 0, f"the third start ends: {r!r}")
        eq(log, [], "the third start starts no browser")
        eq(setup.log().count("focus"), focus,
           f"the third start moved no focus into the setup window: {setup.log()[-6:]}")
        main_log = main.finish("the main window")
        check("close" in main_log, f"the main window was restored: {main_log[-6:]}")
        setup_log = setup.finish("the setup window")
        check("close minimized" in setup_log, f"the setup window stayed minimised: {setup_log[-6:]}")
    finally:
        setup.kill()
        if main:
            main.kill()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--windows", required=True, help="the Windows build folder (holds Pultwacht.exe)")
    parser.add_argument("-k", help="run only the tests whose name contains this")
    opts = parser.parse_args()
    exe = os.path.join(opts.windows, "Pultwacht.exe")
    if not os.path.isfile(exe):
        print(f"fehlt: {exe}", file=sys.stderr)
        return 2
    tmp = own_folder(tempfile.mkdtemp(prefix="pw-e2e-window-", dir=os.path.abspath(opts.windows)))
    failed = []
    windows = ctx = None
    try:
        windows = Windows(os.path.abspath(opts.windows), tmp)
        # No display: Wine's null driver makes the windows (the tests never look at them).
        windows.wine(["reg", "add", "HKCU\\Software\\Wine\\Drivers", "/v", "Graphics", "/t", "REG_SZ", "/d",
                      "null", "/f"], check=True)
        # Wine's desktop reads its driver when it starts, and "reg" itself started one with
        # the old driver: end it, so the first test's start reads the null driver. Without
        # this only a prefix that already had the value (a second run) makes windows.
        windows.stop()
        site = RunningSite(log_path=os.path.join(tmp, "site.log"))
        ctx = Ctx(windows, tmp, site)
        for fn in TESTS:
            if opts.k and opts.k not in fn.__name__:
                continue
            windows.reset()
            try:
                fn(ctx)
                print(f"ok    {fn.__name__}", flush=True)
            except (Failure, Exception):
                failed.append(fn.__name__)
                print(f"FAIL  {fn.__name__}\n{traceback.format_exc()}", flush=True)
    finally:
        if ctx:
            ctx.site.close()
        if windows:
            windows.stop()
        remove_tree(tmp)
    if failed:
        print(f"{len(failed)} window test(s) under Wine failed: {', '.join(failed)}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
