#!/usr/bin/env python3
"""The pages in Chromium, the engine of WebView2 on Windows: the assembled main and setup
page, headless, with a stand-in for the host's window.chrome.webview (host_standin.js)
that answers the page's calls the way the program does.

    python3 e2e/a11y/chromium_test.py --build BUILD_DIR [-k NAME]

Checks: axe-core on every state of both pages with no serious or critical violation (the
described colours with every rule but colour contrast; with prefers-contrast: more and with
forced-colors: active, colour contrast included); the keyboard walk of page_checks.py; the
layout at device scale factors 1, 1.5 and 2, at the windows' minimum and default sizes (no
horizontal scrollbar, no text cut, nothing over anything else). Screenshots of the main page
at 1.5 go to BUILD_DIR/screenshots/. Needs /usr/bin/chromium and /usr/bin/chromedriver.
"""
import argparse
import base64
import json
import os
import re
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.normpath(os.path.join(HERE, "..", ".."))
WEB = os.path.join(TOP, "src", "web")
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(TOP, "e2e", "window"))
import page_checks as pc  # noqa: E402
from webdriver import Driver, Session  # noqa: E402
from test_loop import run_tests  # noqa: E402

BOUND = ["goInit", "goCheck", "goDownload", "goListOld", "goDownloadOld", "goCancel", "goOpenFolder",
         "goShowFile", "goOpenPage", "goSaveSettings", "goListSticks", "goToStick", "goEjectStick",
         "goResetHistory", "goChooseFolder", "goUninstall"]
SETUP_BOUND = ["goSetupInfo", "goInstall", "goLaunch", "goClose"]

# The host's shim from src/platform/webview_win.cpp: the bridge posts through WebView2.
SHIM = ("(function(){if(window.webkit&&window.webkit.messageHandlers)return;"
        "var w=window.chrome&&window.chrome.webview;if(!w)return;"
        "window.webkit={messageHandlers:{pultwacht:{postMessage:function(t){w.postMessage(t);}}}};})();")

VERSION = "2.1.1.5"
CATALOGUE = [("software", "grandMA3 Software", "SW", "grandMA3_stick_v%s.zip"),
             ("onpc_win", "grandMA3 onPC Software für Windows", "WIN", "grandMA3_onPC_win_v%s.zip"),
             ("full", "grandMA3 Full Package", "FULL", "grandMA3_v%s_full_package.zip"),
             ("onpc_mac", "grandMA3 onPC Software für macOS", "MAC", "grandMA3_onPC_mac_v%s.zip"),
             ("viz_key", "grandMA3 Software für viz-key und net duct", "VIZ", "grandMA3_viz_key_net_duct_v%s.zip")]
DIR = "C:\\Users\\Anna\\Downloads\\grandMA3"
STATES = {"software": ("new", "2.1.1.2"), "onpc_win": ("current", ""), "full": ("gone", ""),
          "onpc_mac": ("new", ""), "viz_key": ("missing", "")}


def init_answer():
    packages = []
    for key, name, badge, file in CATALOGUE:
        state, have = STATES[key]
        packages.append({"key": key, "name": name, "badge": badge, "state": state, "have": have,
                         "file": "" if state == "missing" else file % VERSION, "older": 0})
    view = {"version": VERSION, "checkedAt": "07.03.2025 14:05", "packages": packages,
            "newCount": sum(1 for p in packages if p["state"] == "new"), "downloadDir": DIR}
    settings = {"enabled": {k: True for k, *_ in CATALOGUE}, "downloadDir": DIR, "desktop": True,
                "autostart": False, "stapelo": False, "vielfalto": False, "stapeloAvailable": True}
    return {"appVersion": "0.96 Beta", "platform": "windows",
            "packages": [{"key": k, "name": n, "badge": b} for k, n, b, _ in CATALOGUE],
            "settings": settings, "view": view, "hasResult": True, "firstRun": False}


def data_uri(name):
    with open(os.path.join(WEB, name), "rb") as f:
        return "data:image/png;base64," + base64.b64encode(f.read()).decode()


def read(name):
    with open(os.path.join(WEB, name), encoding="utf-8") as f:
        return f.read()


def assemble(page, answers):
    """The page as the program builds it (embed.cmake, then app/page.cpp's markers in one
    pass), with the stand-in host, the shim and the bridge in the bridge's place."""
    own = read("page_base.js") + "\n" + read(page + ".js")
    html = read(page + ".html").replace(f"<!--INLINE:{page}.js-->", "<script>\n" + own + "</script>")
    names = BOUND if page == "main" else SETUP_BOUND
    standin = read_here("host_standin.js") + "".join(
        f"window.__host.answer({json.dumps(k)}, {json.dumps(v)});" for k, v in answers.items())
    bridge = "".join(f"<script>{js}</script>" for js in (
        standin, SHIM, read("bridge.js").replace("/*NAMES*/[]", json.dumps(names))))
    # The setup page has no marker: the host runs the bridge as a start script there.
    if "<!--BRIDGE-->" not in html:
        html = html.replace("<head>", "<head>\n<!--BRIDGE-->", 1)
    markers = {"{{CSS}}": read("style.css"), "{{MARK3}}": data_uri("mark3.png"), "{{MARKP}}": data_uri("markp.png"),
               "{{LOGO}}": data_uri("logo.png"), "{{VERSION}}": "0.96 Beta", "{{DOMAIN}}": "malighting.com",
               "<!--BRIDGE-->": bridge}
    return re.sub("|".join(re.escape(m) for m in markers), lambda m: markers[m.group(0)], html)


def read_here(name):
    with open(os.path.join(HERE, name), encoding="utf-8") as f:
        return f.read()


class Chromium:
    """One headless Chromium at one device scale factor, through chromedriver."""

    def __init__(self, tmp, scale=1, width=1180, height=760):
        self.tmp = tmp
        self.driver = Driver(dict(os.environ), os.path.join(tmp, "chromedriver.log"), program="chromedriver")
        profile = tempfile.mkdtemp(prefix="profile-", dir=tmp)
        args = ["--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-extensions",
                f"--user-data-dir={profile}", f"--force-device-scale-factor={scale}", "--lang=de",
                f"--window-size={width},{height}"]
        caps = {"capabilities": {"alwaysMatch": {"browserName": "chrome", "goog:chromeOptions": {
            "binary": "/usr/bin/chromium", "args": args}}}}
        try:
            self.s = Session(self.driver, None, (), caps=caps, timeout=60)
        except Exception:
            self.driver.close()
            raise
        self.size(width, height)

    def size(self, width, height):
        """The page's own area (the window's client area), whatever the browser's frame."""
        self.s.cdp("Emulation.setDeviceMetricsOverride",
                   {"width": width, "height": height, "deviceScaleFactor": 0, "mobile": False})

    def media(self, features):
        self.s.cdp("Emulation.setEmulatedMedia", {"features": [{"name": k, "value": v} for k, v in features]})

    def load(self, page, answers):
        path = os.path.join(self.tmp, page + "-" + str(time.monotonic_ns()) + ".html")
        with open(path, "w", encoding="utf-8") as f:
            f.write(assemble(page, answers))
        self.s.navigate("file://" + path)
        ready = "document.getElementById('list').children.length > 0" if page == "main" else \
            "document.getElementById('installDir').textContent !== ''"
        pc.wait_for(self.s, "return " + ready, what=page + " drawn")

    def close(self):
        try:
            self.s.quit()
        finally:
            self.driver.close()


SETUP_ANSWERS = {"goSetupInfo": {"version": "0.96 Beta", "installedVersion": "", "desktop": True, "autostart": True,
                                 "installDir": "C:\\Users\\Anna\\AppData\\Local\\Programs\\Pultwacht"}}
MODES = (("Standardfarben", (), False),
         ("prefers-contrast: more", (("prefers-contrast", "more"),), True),
         ("forced-colors: active", (("forced-colors", "active"),), True))

TESTS = []


def test(fn):
    TESTS.append(fn)
    return fn


@test
def audit_every_state_in_every_colour_mode(ctx):
    audit = pc.Audit("Chromium")
    c = Chromium(ctx.tmp)
    try:
        bad = 0
        for mode, features, contrast in MODES:
            print(f" Farbmodus: {mode}", flush=True)
            c.media(features)
            c.load("main", {"goInit": init_answer()})
            bad += len(pc.main_states(c.s, audit, contrast))
            c.load("setup", SETUP_ANSWERS)
            bad += len(pc.setup_states(c.s, audit, contrast))
        # What the described colours give under the contrast rule: a figure, not a fault.
        c.media(())
        c.load("main", {"goInit": init_answer()})
        below = pc.Audit("Chromium, Standardfarben mit Kontrastregel")
        found = [v for v in below.run(c.s, "Tabelle", True) if v["id"] == "color-contrast"]
        c.load("setup", SETUP_ANSWERS)
        found += [v for v in below.run(c.s, "Setup", True) if v["id"] == "color-contrast"]
        print(f" Standardfarben: {sum(len(v['targets']) for v in found)} Elemente unter dem Kontrastverhältnis "
              "(bleiben so, wie beschrieben)", flush=True)
    finally:
        c.close()
    pc.eq(audit.summary(), 0, "serious or critical violations")
    pc.eq(bad, 0, "serious or critical violations")


@test
def keyboard_walk(ctx):
    c = Chromium(ctx.tmp)
    try:
        c.load("main", {"goInit": init_answer()})
        for step in pc.walk_main(c.s):
            print("  Tastatur [Chromium]: " + step, flush=True)
        c.load("setup", SETUP_ANSWERS)
        for step in pc.walk_setup(c.s):
            print("  Tastatur [Chromium]: " + step, flush=True)
    finally:
        c.close()


@test
def layout_at_every_scale(ctx):
    problems = []
    for scale in (1, 1.5, 2):
        c = Chromium(ctx.tmp, scale=scale)
        try:
            for page, sizes in (("main", ((960, 640), (1180, 760))), ("setup", ((720, 600), (820, 640)))):
                for width, height in sizes:
                    c.size(width, height)
                    c.load(page, {"goInit": init_answer()} if page == "main" else SETUP_ANSWERS)
                    states = [("", None)]
                    if page == "main":
                        states.append((" +Einstellungen", "btnSettings"))
                    for label, opener in states:
                        if opener:
                            c.s.execute("document.getElementById(arguments[0]).click()", opener)
                        r = pc.layout(c.s)
                        pc.eq([r["width"], r["height"], r["dpr"]], [width, height, scale], "viewport")
                        what = f"{page}{label} {width}×{height} @{scale}"
                        print(f"  Layout [Chromium] {what}: {r['checked']} Elemente, "
                              f"{len(r['problems'])} Probleme", flush=True)
                        problems += [f"{what}: {p}" for p in r["problems"]]
                    if page == "main" and scale == 1.5 and (width, height) == (1180, 760):
                        c.s.execute("document.getElementById('dlgSettings').hidden = true;"
                                    "document.querySelectorAll('[inert]').forEach((e) => e.removeAttribute('inert'))")
                        path = os.path.join(ctx.shots, "chromium-main-1.5x.png")
                        with open(path, "wb") as f:
                            f.write(c.s.screenshot_png())
                        print(f"  Bildschirmfoto: {path}", flush=True)
        finally:
            c.close()
    for p in problems:
        print("   " + p, flush=True)
    pc.eq(problems, [], "layout problems")


class Context:
    def __init__(self, build):
        self.shots = os.path.join(os.path.abspath(build), "screenshots")
        os.makedirs(self.shots, exist_ok=True)
        self.tmp = tempfile.mkdtemp(prefix="pultwacht-chromium-")

    def close(self):
        shutil.rmtree(self.tmp, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("-k", default="", help="run only tests whose name contains this")
    opts = ap.parse_args()
    if not os.path.exists(pc.AXE):
        print("axe-core fehlt: erst e2e/page-unit/run.sh (npm ci) laufen lassen.", file=sys.stderr)
        return 1
    ctx = Context(opts.build)
    started = time.monotonic()
    try:
        passed, failed = run_tests(TESTS, ctx, opts.k)
    finally:
        ctx.close()
    print(f"Chromium-Prüfungen: {time.monotonic() - started:.1f} s")
    print(f"chromium: {passed} passed, {failed} failed")
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main())
