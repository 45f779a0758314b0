#!/usr/bin/env python3
"""End-to-end tests of installing and of the settings dialog: the setup window (first
install, update over an installed version, a failing install tried again, starting the
installed program), the settings dialog (saving, Stapelo not set up, "Verlauf
zurücksetzen") and the uninstall asked for from the dialog. Every run has its own HOME
and XDG folders; the only processes signalled are the ones a test started.
Same machinery as window_test.py; run under a display and a session bus:
    xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \\
        python3 e2e/window/install_test.py --build BUILD_DIR [-k NAME]
"""
import json
import os
import re
import shlex
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_test as wt  # noqa: E402
from window_test import Window, eq, text_of, visible, wait_checked  # noqa: E402

TESTS = []


def built_version(run):
    """The version text the build carries, generated from the top CMakeLists."""
    with open(os.path.join(run.build, "src", "app", "generated", "app", "version.h")) as f:
        return re.search(r'kAppVersion = "([^"]*)"', f.read()).group(1)


def test(fn):
    TESTS.append(fn)
    return fn


class Place:
    """Where an install in `home` puts things (the Linux forms of the install folder and
    the entries)."""

    def __init__(self, home):
        data = os.path.join(home, ".local", "share")
        self.home = home
        self.bin = os.path.join(data, "Pultwacht", "bin")
        self.program = os.path.join(self.bin, "pultwacht")
        self.data = os.path.join(data, "Pultwacht")
        self.menu = os.path.join(data, "applications", "pultwacht.desktop")
        self.desktop = os.path.join(home, "Desktop", "pultwacht.desktop")
        self.autostart = os.path.join(home, ".config", "autostart", "pultwacht.desktop")
        self.link = os.path.join(home, ".local", "bin", "pultwacht")
        self.settings = os.path.join(home, ".config", "Pultwacht")


def processes_running(exe, home):
    """Processes of the program file `exe` started with HOME=`home` (ours only)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.readlink(f"/proc/{entry}/exe") != exe:
                continue
            with open(f"/proc/{entry}/environ", "rb") as f:
                if f"HOME={home}".encode() in f.read().split(b"\0"):
                    found.append(int(entry))
        except OSError:
            pass
    return found


def wait_until(check, what, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError(f"timed out waiting for {what}")


def click_away(s, css):
    """Clicks a button that ends the window. The click's own answer may not arrive (the
    driver reports the window gone, or an unknown error); callers then wait for the
    program to end, which shows whether the click did its work."""
    try:
        s.click(css)
    except wt.WebDriverError as e:
        if "no such window" not in str(e) and "unknown error" not in str(e):
            raise


def checked(s, element_id):
    return s.execute("return document.getElementById(arguments[0]).checked", element_id)


def setup_ready(s):
    s.wait_for("return document.getElementById('installDir').textContent !== ''", what="setup information")


def exec_line(entry, section="[Desktop Entry]"):
    with open(entry, encoding="utf-8") as f:
        lines = f.read().splitlines()
    start = lines.index(section)
    return next(line for line in lines[start + 1:] if line.startswith("Exec="))


@test
def setup_installs_and_starts_the_installed_program(run):
    # A home with a blank and a quote in its name: the entries must still start the program.
    with Window(run, "Anna O'Brien", portable=False) as w:
        s = w.s
        place = Place(w.home)
        setup_ready(s)
        eq(s.title(), "Pultwacht Setup", "title")
        eq(text_of(s, "title"), "Pultwacht installieren", "heading")
        eq(text_of(s, "btnInstall"), "Installieren", "orange button")
        eq(text_of(s, "installDir"), place.bin, "install folder")
        eq((checked(s, "desktop"), checked(s, "autostart")), (True, True), "boxes on a clean account")
        if "Beim Anmelden starten" not in s.execute("return document.body.textContent"):
            raise AssertionError("the autostart box is not in the Linux wording")
        w.shot("setup-install")

        s.click("#btnInstall")
        s.wait_for("return !document.getElementById('doneView').hidden", what="done view")
        eq(text_of(s, "status"), "Installation abgeschlossen.", "status")
        eq(text_of(s, "doneLead"), "Sie finden es im Anwendungsmenü und auf dem Desktop.", "done lead")
        eq(text_of(s, "btnInstall"), "Pultwacht starten", "orange button after")
        eq(text_of(s, "btnClose"), "Schließen", "grey button after")
        w.shot("setup-done")

        eq(sorted(os.listdir(place.bin)), ["libpultwacht-gui.so", "pultwacht", "version.txt"], "install folder")
        with open(os.path.join(place.bin, "version.txt"), "rb") as f:
            eq(f.read(), built_version(run).encode(), "version file")
        with open(place.program, "rb") as a, open(run.binary, "rb") as b:
            eq(a.read() == b.read(), True, "program copied")
        for entry in (place.menu, place.desktop, place.autostart):
            if not os.path.isfile(entry):
                raise AssertionError(f"missing {entry}")
        eq(exec_line(place.menu), 'Exec="' + place.program + '"', "menu entry's Exec")
        eq(exec_line(place.autostart), 'Exec="' + place.program + '" --autostart', "autostart entry's Exec")
        eq(exec_line(place.menu, "[Desktop Action uninstall]"), 'Exec="' + place.program + '" --uninstall',
           "uninstall action")
        eq(os.readlink(place.link), place.program, "command link")

        # The first check at login, as the session starts it from the autostart entry:
        # with nothing new it stays quiet and ends without a window.
        v = run.view["version"]
        have = {p["key"]: v for p in run.view["packages"] if p["file"]}
        downloads = os.path.join(w.home, "Downloads", "grandMA3")
        for p in run.view["packages"]:
            if p["file"]:
                open(os.path.join(downloads, p["file"]), "wb").close()
        os.makedirs(place.settings, exist_ok=True)
        with open(os.path.join(place.settings, "einstellungen.json"), "w") as f:
            json.dump({"download_dir": downloads, "downloaded": have}, f)
        login = shlex.split(exec_line(place.autostart)[len("Exec="):])
        eq(login, [place.program, "--autostart"], "the login command as a desktop reads it")
        before = run.vendor.page_requests()
        out = subprocess.run(login, env=w.env, capture_output=True, timeout=60)
        eq((out.returncode, out.stderr.decode()), (0, ""), "quiet check at login")
        eq(run.vendor.page_requests() - before, 1, "checks at login")

        # "Pultwacht starten": the setup window goes, the installed program starts from
        # its folder without arguments.
        click_away(s, "#btnInstall")
        started = wait_until(lambda: processes_running(place.program, w.home), "the installed program")
        try:
            pid = started[0]
            eq(os.readlink(f"/proc/{pid}/cwd"), place.bin, "working folder")
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                eq(f.read().split(b"\0")[1:-1], [], "arguments")
            wait_until(lambda: not processes_running(run.binary, w.home), "the setup window to end")
        finally:
            for pid in started:
                os.kill(pid, signal.SIGTERM)


@test
def a_second_start_brings_the_main_window_forward_never_the_setup_window(run):
    # The setup window opens first, then the application in the same session (the order in
    # which a user who installs and starts the program meets them). Both are minimised; a
    # second start must raise the application's window and leave the setup window alone.
    with Window(run, "two-windows", portable=False) as setup:
        setup_ready(setup.s)
        with Window(run, "two-windows", settings={}) as main:
            wait_checked(main.s)
            for w in (setup, main):
                w.s.minimize()
                w.s.wait_for("return document.hidden", what="minimised")
            out = subprocess.run([run.binary, "--portable"], env=main.env, capture_output=True, timeout=20)
            eq((out.returncode, out.stderr.decode()), (0, ""), "second start")
            main.s.wait_for("return !document.hidden", what="the main window brought forward")
            time.sleep(0.7)
            eq(setup.s.execute("return document.hidden"), True, "setup window still minimised")
            eq(setup.s.title(), "Pultwacht Setup", "setup window")


@test
def setup_over_an_installation_offers_the_update(run):
    place = Place(os.path.join(run.tmp, "update-home"))
    os.makedirs(place.bin, exist_ok=True)
    with open(place.program, "wb") as f:
        f.write(b"old program")
    with open(os.path.join(place.bin, "version.txt"), "w") as f:
        f.write("0.95 Beta")
    os.makedirs(os.path.dirname(place.desktop), exist_ok=True)
    with open(place.desktop, "w") as f:
        f.write("[Desktop Entry]\n")
    os.makedirs(place.settings, exist_ok=True)
    settings_file = os.path.join(place.settings, "einstellungen.json")
    with open(settings_file, "w") as f:
        json.dump({"downloaded": {"software": "2.0.0.1"}}, f)
    with Window(run, "update-home", portable=False) as w:
        s = w.s
        s.wait_for("return document.getElementById('title').textContent === 'Pultwacht aktualisieren'",
                   what="update heading")
        eq(text_of(s, "lead"), "Installiert ist Version 0.95 Beta. Sie wird durch Version " + built_version(run) +
           " ersetzt, Ihre Einstellungen bleiben erhalten.", "lead")
        eq(text_of(s, "btnInstall"), "Aktualisieren", "orange button")
        eq((checked(s, "desktop"), checked(s, "autostart")), (True, False), "boxes as found")
        w.shot("setup-update")

        # Unticking the desktop box removes the entry the installation had.
        s.click("#desktop")
        s.click("#btnInstall")
        s.wait_for("return !document.getElementById('doneView').hidden", what="done view")
        eq(text_of(s, "doneLead"), "Sie finden es im Anwendungsmenü.", "done lead without the desktop")
        eq(os.path.exists(place.desktop), False, "desktop entry removed")
        eq(os.path.exists(place.autostart), False, "autostart still off")
        with open(place.program, "rb") as a, open(run.binary, "rb") as b:
            eq(a.read() == b.read(), True, "program replaced")
        with open(os.path.join(place.bin, "version.txt")) as f:
            eq(f.read(), built_version(run), "version file")
        with open(settings_file) as f:
            eq(json.load(f), {"downloaded": {"software": "2.0.0.1"}}, "settings untouched")

        # "Schließen" ends the window and starts nothing.
        click_away(s, "#btnClose")
        wait_until(lambda: not processes_running(run.binary, w.home), "the setup window to end")
        eq(processes_running(place.program, w.home), [], "nothing started")


@test
def a_failing_install_is_shown_and_can_be_tried_again(run):
    with Window(run, "failing", portable=False) as w:
        s = w.s
        place = Place(w.home)
        setup_ready(s)
        # A file where the desktop folder belongs: the desktop entry cannot be made.
        blocker = os.path.dirname(place.desktop)
        with open(blocker, "w") as f:
            f.write("kein Ordner")
        s.click("#btnInstall")
        s.wait_for("return document.getElementById('status').textContent === 'Installation fehlgeschlagen.'",
                   what="failure")
        msg = text_of(s, "msg")
        if not msg.startswith("Verknüpfung konnte nicht angelegt werden: "):
            raise AssertionError(f"message: {msg!r}")
        eq(s.execute("return getComputedStyle(document.getElementById('msg')).color"), "rgb(192, 57, 43)", "colour")
        eq(visible(s, "installView"), True, "install view stays")
        eq(s.execute("return [document.getElementById('btnInstall').disabled,"
                     " document.getElementById('btnClose').disabled]"), [False, False], "buttons usable")
        # The steps before the failure are done; the ones after it are not.
        eq(os.path.isfile(place.program) and os.path.isfile(place.menu), True, "program and menu entry")
        eq(os.path.exists(place.autostart), False, "no autostart yet")
        w.shot("setup-failed")

        os.remove(blocker)
        s.click("#btnInstall")
        s.wait_for("return !document.getElementById('doneView').hidden", what="done view on the second try")
        eq(os.path.isfile(place.desktop) and os.path.isfile(place.autostart), True, "entries on the second try")


def open_settings(s):
    s.click("#btnSettings")
    s.wait_for("return !document.getElementById('dlgSettings').hidden", what="settings dialog")


@test
def saving_the_settings_changes_rows_folder_line_and_entries(run):
    with Window(run, "settings-save", settings={}) as w:
        s = w.s
        place = Place(w.home)
        wait_checked(s)
        eq(s.execute("return document.querySelectorAll('#list [id^=\"pkg-\"]').length"), 5, "rows before")
        open_settings(s)
        s.click("#sPkgs input[data-key='onpc_mac']")
        new_dir = os.path.join(w.home, "Neuer Ordner")
        s.execute("const d = document.getElementById('sDir'); d.value = arguments[0];", "  " + new_dir + "  ")
        s.click("#sDesktop")
        s.click("#sAuto")
        s.click("#sSave")
        s.wait_for("return document.getElementById('status').textContent === 'Einstellungen gespeichert.'",
                   what="saved")
        eq(s.execute("return !!document.getElementById('pkg-onpc_mac')"), False, "row of the unticked package")
        eq(s.execute("return document.querySelectorAll('#list [id^=\"pkg-\"]').length"), 4, "rows after")
        eq(text_of(s, "path"), "Speicherort: " + new_dir, "folder line")
        with open(os.path.join(place.settings, "einstellungen.json")) as f:
            stored = json.load(f)
        eq(stored["download_dir"], new_dir, "stored folder, trimmed")
        eq(stored["enabled"]["onpc_mac"], False, "stored package list")
        eq(os.path.isfile(place.desktop) and os.path.isfile(place.autostart), True, "desktop and autostart entries")

        # The dialog opened again shows what was saved.
        open_settings(s)
        eq((checked(s, "sDesktop"), checked(s, "sAuto")), (True, True), "boxes read back")
        eq(s.execute("return document.getElementById('sDir').value"), new_dir, "folder read back")
        w.shot("settings-saved")

    # An entry deleted by hand shows as off at the next start; ticking it makes it again.
    os.remove(place.desktop)
    with Window(run, "settings-save") as w:
        s = w.s
        wait_checked(s)
        open_settings(s)
        eq(checked(s, "sDesktop"), False, "desktop entry deleted by hand")
        s.click("#sDesktop")
        s.click("#sSave")
        s.wait_for("return document.getElementById('status').textContent === 'Einstellungen gespeichert.'",
                   what="saved again")
        eq(os.path.isfile(place.desktop), True, "desktop entry made again")


@test
def stapelo_not_set_up_is_reported_and_stays_off(run):
    with Window(run, "settings-stapelo", settings={}) as w:
        s = w.s
        wait_checked(s)
        open_settings(s)
        eq(s.execute("return document.getElementById('sStapeloHint').className"), "hint err", "hint")
        s.click("#sStapelo")
        s.click("#sSave")
        s.wait_for("return !document.getElementById('dlgMsg').hidden", what="message")
        text = s.execute("return document.getElementById('dlgMsg').innerText")
        if "Stapelo-Updatestick: " not in text:
            raise AssertionError(f"message: {text!r}")
        w.shot("settings-stapelo-missing")
        s.click("#mOk")
        open_settings(s)
        eq(checked(s, "sStapelo"), False, "hand-off read back")


@test
def resetting_the_history_shows_packages_as_new_again(run):
    v = run.view["version"]
    have = {p["key"]: v for p in run.view["packages"] if p["file"]}
    files = [p["file"] for p in run.view["packages"] if p["file"]]
    with Window(run, "settings-reset", settings={"downloaded": have}, files=files) as w:
        s = w.s
        wait_checked(s)
        eq(text_of(s, "sub-software").startswith("\u2713  Aktueller Stand"), True, "current before")
        open_settings(s)
        s.click("#sMore")
        s.click("#sReset")
        s.wait_for("return document.getElementById('status').textContent === 'Verlauf zurückgesetzt.'",
                   what="reset")
        s.wait_for("return document.getElementById('sub-software').textContent === arguments[0]",
                   f"Version {v}  \u00b7  noch nicht geladen", what="new after the reset")
        with open(os.path.join(w.home, ".config", "Pultwacht", "einstellungen.json")) as f:
            eq(json.load(f).get("downloaded", {}), {}, "history in the file")


def install_into(run, name):
    """Installs through the setup window; returns the home folder."""
    with Window(run, name, portable=False) as w:
        setup_ready(w.s)
        w.s.click("#btnInstall")
        w.s.wait_for("return !document.getElementById('doneView').hidden", what="done view")
        click_away(w.s, "#btnClose")
        wait_until(lambda: not processes_running(run.binary, w.home), "the setup window to end")
        return w.home


def tree(path):
    out = {}
    for root, _, names in os.walk(path):
        for n in names:
            p = os.path.join(root, n)
            with open(p, "rb") as f:
                out[os.path.relpath(p, path)] = f.read()
    return out


@test
def uninstall_from_the_settings_dialog_closes_and_removes_the_installation(run):
    home = install_into(run, "uninstall-home")
    place = Place(home)
    # The user's own things, which must stay.
    downloads = os.path.join(home, "Downloads", "grandMA3")
    with open(os.path.join(downloads, "grandMA3_stick_v2.0.0.1.zip"), "wb") as f:
        f.write(b"PK\x03\x04 archive")
    groups = os.path.join(home, "Documents", "Stapelo", "Gruppen")
    for group, index in (("Wachtfirmware", "wachtfirmware.json"), ("Vielfalto", "vielfalto.json")):
        os.makedirs(os.path.join(groups, group), exist_ok=True)
        with open(os.path.join(groups, group, index), "w") as f:
            f.write('{"schema": 1}')
    before = {"downloads": tree(downloads), "groups": tree(groups)}

    # The installed program runs as the application from its folder.
    with Window(run, "uninstall-home", settings={}, binary=place.program, portable=False) as w:
        s = w.s
        wait_checked(s)
        open_settings(s)
        s.click("#sMore")
        s.click("#sUninstall")
        s.wait_for("return !document.getElementById('dlgConfirm').hidden", what="confirmation")
        click_away(s, "#cYes")
        wait_until(lambda: not processes_running(place.program, home), "the window to close")

    eq([line for line in w.shell_log() if line.startswith("message ")],
       ["message Pultwacht wurde entfernt.\\n\\nHeruntergeladene grandMA3-Dateien sind erhalten geblieben."],
       "final message")
    for gone in (place.menu, place.desktop, place.autostart, place.settings, place.link):
        eq(os.path.lexists(gone), False, f"{gone} removed")
    # The program's folders go a moment later, once the program has ended.
    wait_until(lambda: not os.path.exists(place.bin) and not os.path.exists(place.data), "the program's folders",
               timeout=15)
    eq({"downloads": tree(downloads), "groups": tree(groups)}, before, "the user's files")


def uninstall_on_a_terminal(program, env, answer):
    """Runs `program --uninstall` on a pseudo-terminal without a display, answers the
    question with `answer`; returns the exit status and everything shown."""
    import pty
    env = dict(env)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    pid, fd = pty.fork()
    if pid == 0:
        os.execve(program, [program, "--UNINSTALL"], env)
    shown = b""
    answered = False
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            break
        if not chunk:
            break
        shown += chunk
        if not answered and b"[j/N]" in shown:
            os.write(fd, answer.encode() + b"\n")
            answered = True
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return os.waitstatus_to_exitcode(status), shown.decode(errors="replace")


@test
def uninstall_on_the_command_line_asks_and_ends_the_open_copy(run):
    home = install_into(run, "cli-uninstall")
    place = Place(home)
    env = run.env(home, run.vendor.url)

    code, shown = uninstall_on_a_terminal(place.program, env, "n")
    eq(code, 0, "exit after no")
    if "Pultwacht wirklich deinstallieren?" not in shown:
        raise AssertionError(f"question: {shown!r}")
    eq(os.path.isfile(place.menu) and os.path.isfile(place.program), True, "nothing changed after no")

    # An open window of the installed program.
    app = subprocess.Popen([place.program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_until(lambda: processes_running(place.program, home), "the open copy")
        time.sleep(1.0)
        code, shown = uninstall_on_a_terminal(place.program, env, "j")
        eq(code, 0, "exit after yes")
        if "Pultwacht wurde entfernt." not in shown:
            raise AssertionError(f"output: {shown!r}")
        app.wait(timeout=10)
    finally:
        if app.poll() is None:
            app.kill()
            app.wait()
    for gone in (place.menu, place.desktop, place.autostart, place.settings):
        eq(os.path.lexists(gone), False, f"{gone} removed")
    wait_until(lambda: not os.path.exists(place.bin), "the program's folder", timeout=15)


if __name__ == "__main__":
    wt.TESTS[:] = TESTS
    sys.exit(wt.main())
