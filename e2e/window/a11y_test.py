#!/usr/bin/env python3
"""Keyboard and screen-reader checks of the real window on WebKitGTK: axe-core injected
into the running page through WebDriver on every state of the main and the setup page, and
the keyboard walk (e2e/a11y/page_checks.py, the same checks Chromium runs).

    xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \\
        python3 e2e/window/a11y_test.py --build BUILD_DIR

WebKitGTK has no way to ask for more contrast from outside (no setting for
prefers-contrast), so the audit with the colour-contrast rule on runs in Chromium only
(e2e/a11y/chromium_test.py); here every other rule runs.
"""
import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "a11y"))
import page_checks as pc  # noqa: E402
import window_test as wt  # noqa: E402
from window_test import Window, wait_checked  # noqa: E402
from test_loop import run_tests  # noqa: E402

TESTS = []


def test(fn):
    TESTS.append(fn)
    return fn


def main_window(run, name):
    """The main window with a new package (the stick software) and a current one."""
    v = run.view["version"]
    settings = {"downloaded": {"software": "2.1.1.2", "onpc_win": v}}
    w = Window(run, name, settings=settings, files=[wt.file_of(run, "onpc_win")])
    wait_checked(w.s)
    w.s.wait_for("return !!document.getElementById('dl-software') && !!document.getElementById('show-onpc_win')",
                 what="rows")
    return w


@test
def audit_every_state(run):
    audit = pc.Audit("WebKitGTK")
    with main_window(run, "a11y-audit") as w:
        bad = pc.main_states(w.s, audit)
    with Window(run, "a11y-setup", portable=False) as w:
        w.s.wait_for("return document.getElementById('installDir').textContent !== ''", what="setup information")
        bad += pc.setup_states(w.s, audit)
    pc.eq(audit.summary(), 0, "serious or critical violations")
    pc.eq(len(bad), 0, "serious or critical violations")


@test
def keyboard_walk(run):
    with main_window(run, "a11y-keys") as w:
        for step in pc.walk_main(w.s):
            print("  Tastatur [WebKitGTK]: " + step, flush=True)
    with Window(run, "a11y-setup-keys", portable=False) as w:
        w.s.wait_for("return document.getElementById('installDir').textContent !== ''", what="setup information")
        for step in pc.walk_setup(w.s):
            print("  Tastatur [WebKitGTK]: " + step, flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("-k", default="", help="run only tests whose name contains this")
    opts = ap.parse_args()
    if not os.path.exists(pc.AXE):
        print("axe-core fehlt: erst e2e/page-unit/run.sh (npm ci) laufen lassen.", file=sys.stderr)
        return 1
    run = wt.Run(opts.build)
    try:
        passed, failed = run_tests(TESTS, run, opts.k)
    finally:
        run.close()
    print(f"a11y: {passed} passed, {failed} failed")
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main())
