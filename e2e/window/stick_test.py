#!/usr/bin/env python3
"""End-to-end tests of the stick from the window: the stick dialog with no stick, one and two
sticks, the confirmation when the software must be downloaded first, a whole job onto a test
stick folder (whose "Stick auswerfen" says a test folder cannot be ejected), and cancelling
while unpacking. Test folders stand in for the sticks
(PULTWACHT_TEST_STICKS). Same machinery as window_test.py; run under a display and a
session bus:
    xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \\
        python3 e2e/window/stick_test.py --build BUILD_DIR [-k NAME]
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_test as wt  # noqa: E402
from window_test import Window, eq, file_of, text_of, wait_checked  # noqa: E402

TESTS = []
STICK_BUTTON = "[title='Laden und direkt auf einen USB-Stick entpacken']"


def test(fn):
    TESTS.append(fn)
    return fn


def sticks(run, name, *labels):
    """Fresh folders presented as sticks, and the environment that presents them."""
    roots = []
    for label in labels:
        root = os.path.join(run.tmp, name + "-media", label)
        os.makedirs(root, exist_ok=True)
        roots.append(root)
    return roots, {"PULTWACHT_TEST_STICKS": ":".join(roots)}


def open_dialog(s):
    s.click(STICK_BUTTON)
    s.wait_for("return !document.getElementById('dlgStick').hidden && "
               "!document.getElementById('kList').textContent.includes('Suche')", what="stick dialog")


def drive_rows(s):
    return s.execute("return Array.from(document.querySelectorAll('#kList .drive'))"
                     ".map(r => [r.dataset.root, r.classList.contains('on')]);")


def wait_message(s, title, what, timeout=60):
    s.wait_for("return !document.getElementById('dlgMsg').hidden && "
               "document.getElementById('mTitle').textContent === arguments[0]", title, timeout=timeout, what=what)
    return text_of(s, "mBody")


@test
def the_dialog_with_none_one_and_two_sticks(run):
    _, none_env = sticks(run, "k0")
    none_env["PULTWACHT_TEST_STICKS"] = os.path.join(run.tmp, "k0-nothing-here")
    with Window(run, "stick-none", settings={}, extra_env=none_env) as w:
        s = w.s
        wait_checked(s)
        open_dialog(s)
        eq(text_of(s, "kList").startswith("Kein USB-Stick gefunden."), True, "no stick text")
        eq(s.execute("return document.getElementById('kGo').disabled;"), True, "Weiter stays off")
        w.shot("stick-dialog-none")

    roots, env = sticks(run, "k1", "STICK")
    with Window(run, "stick-one", settings={}, extra_env=env) as w:
        s = w.s
        wait_checked(s)
        open_dialog(s)
        eq(drive_rows(s), [[roots[0], True]], "the only stick is chosen by itself")
        eq("STICK (Testordner)" in text_of(s, "kList"), True, "its name")
        eq(s.execute("return document.getElementById('kGo').disabled;"), False, "Weiter is on")
        w.shot("stick-dialog-one")

    roots, env = sticks(run, "k2", "ERSTER", "ZWEITER")
    with Window(run, "stick-two", settings={}, extra_env=env) as w:
        s = w.s
        wait_checked(s)
        open_dialog(s)
        eq(drive_rows(s), [[roots[0], False], [roots[1], False]], "two sticks, none chosen")
        eq(s.execute("return document.getElementById('kGo').disabled;"), True, "Weiter waits for a choice")
        s.click(f"#kList .drive[data-root='{roots[1]}'] input")
        eq(drive_rows(s), [[roots[0], False], [roots[1], True]], "the clicked one is chosen")
        w.shot("stick-dialog-two")


@test
def a_whole_job_downloads_first_and_ends_with_the_stick_ready(run):
    roots, env = sticks(run, "kjob", "STICK")
    with Window(run, "stick-job", settings={}, extra_env=env) as w:
        s = w.s
        wait_checked(s)
        open_dialog(s)
        s.click("#kGo")
        s.wait_for("return !document.getElementById('dlgConfirm').hidden", what="confirmation")
        body = text_of(s, "cBody")
        eq("Die grandMA3 Software wird vorher heruntergeladen." in body, True, f"download first: {body!r}")
        eq(f"Die grandMA3 Software {run.view['version']} wird direkt ins Hauptverzeichnis von "
           "STICK (Testordner) entpackt." in body, True, f"what happens: {body!r}")
        w.shot("stick-confirm-download-first")
        s.click("#cYes")
        body = wait_message(s, "Stick ist fertig", "stick done")
        eq(f"grandMA3 Software {run.view['version']} ist auf STICK (Testordner) entpackt." in body, True,
           f"done message {body!r}")
        eq("Dateimanager" in body, True, f"the eject hint in this platform's words: {body!r}")
        w.shot("stick-done")
        eq(os.path.isfile(os.path.join(roots[0], "grandMA3", "version.txt")), True, "unpacked onto the stick")
        eq(os.path.isfile(os.path.join(w.download_dir, file_of(run, "software"))), True, "archive kept")
        eq(text_of(s, "status"), "Stick fertig.", "status line")
        # A test folder is no device: "Stick auswerfen" says so and leaves it as it is.
        s.click("#mEject")
        s.wait_for("return document.getElementById('mEjectText').textContent === arguments[0]",
                   "Das ist ein Testordner, kein Stick; er kann nicht ausgeworfen werden.", what="eject refused")
        eq(s.execute("return document.getElementById('mEject').disabled;"), False, "the button stays for another try")
        w.shot("stick-eject-refused")


@test
def cancelling_while_unpacking(run):
    roots, env = sticks(run, "kcancel", "STICK")
    # A large archive, so the unpacking is still running when "Abbrechen" arrives.
    big = wt.FakeVendor(log_path=os.path.join(run.tmp, "big-vendor.log"),
                        args=["--size", f"{file_of(run, 'software')}=400M"])
    try:
        with Window(run, "stick-cancel", settings={}, extra_env=env, vendor_url=big.url) as w:
            s = w.s
            wait_checked(s)
            open_dialog(s)
            s.click("#kGo")
            s.wait_for("return !document.getElementById('dlgConfirm').hidden", what="confirmation")
            # "Abbrechen" (the job's button) is pressed by the page itself the moment the
            # status says the unpacking runs: writing 400 MB into the page cache takes well
            # under a second, and a click polled from here could land in the flush that
            # follows, which nothing interrupts, and the stick would be finished.
            s.execute("""
                const status = document.getElementById('status');
                new MutationObserver((_, watch) => {
                  if (!status.textContent.startsWith('Entpacke auf')) return;
                  watch.disconnect();
                  document.getElementById('btnAll').click();
                }).observe(status, {childList: true, characterData: true, subtree: true});""")
            s.click("#cYes")
            body = wait_message(s, "Nicht alles hat geklappt", "cancel message", timeout=120)
            eq("Abgebrochen. Die grandMA3 Software ist auf dem Stick unvollständig." in body, True,
               f"message body {body!r}")
            w.shot("stick-cancelled")
    finally:
        big.close()


if __name__ == "__main__":
    wt.TESTS[:] = TESTS
    sys.exit(wt.main())
