#!/usr/bin/env python3
"""End-to-end tests of downloading from the window: one package's button, "Alle
herunterladen" with its confirmation, cancelling, an older version, and a run in which one
package fails. Same machinery as window_test.py (the real program under WebKitWebDriver,
against the local fake vendor site); run under a display and a session bus:
    xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
        python3 e2e/window/download_test.py --build BUILD_DIR [-k NAME]
"""
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_test as wt  # noqa: E402
from window_test import Window, eq, file_of, text_of, wait_checked  # noqa: E402

TESTS = []


def test(fn):
    TESTS.append(fn)
    return fn


def fault(run, name, query):
    reply = run.vendor.get(f"/_fault?name={name}&{query}")
    if '"ok": true' not in reply:
        raise AssertionError(f"fault not set: {reply}")


def reset_faults(run):
    run.vendor.get("/_fault?reset=1")


def all_but(run, *keys):
    """Settings in which every package but `keys` is recorded at the newest version."""
    v = run.view["version"]
    return {"downloaded": {p["key"]: v for p in run.view["packages"] if p["key"] not in keys}}


def wait_message(s, title, what):
    s.wait_for("return !document.getElementById('dlgMsg').hidden && "
               "document.getElementById('mTitle').textContent === arguments[0]", title, timeout=60, what=what)
    return text_of(s, "mBody")


def wait_status(s, status, what):
    s.wait_for("return document.getElementById('status').textContent === arguments[0]", status,
               timeout=60, what=what)


@test
def one_packages_button_fetches_it(run):
    reset_faults(run)
    with Window(run, "dl-one", settings=all_but(run, "onpc_mac")) as w:
        s = w.s
        wait_checked(s)
        s.click("#pkg-onpc_mac button")
        wait_status(s, "Download fertig.", "download done")
        path = os.path.join(w.download_dir, file_of(run, "onpc_mac"))
        eq(os.path.exists(path), True, "file in the download folder")
        eq(os.path.exists(path + ".part"), False, "no part file")
        eq(text_of(s, "sub-onpc_mac").startswith("\u2713  Aktueller Stand"), True, "row is current")
        eq(text_of(s, "state"), "\u2713  Sie sind auf dem aktuellen Stand", "state line")
        w.shot("download-one")


@test
def download_all_confirms_and_names_the_package_in_each_row(run):
    reset_faults(run)
    # Slow enough to watch the rows while they load.
    for key in ("software", "onpc_win"):
        fault(run, file_of(run, key), "kind=slow&arg=150000")
    try:
        with Window(run, "dl-all", settings=all_but(run, "software", "onpc_win")) as w:
            s = w.s
            wait_checked(s)
            s.click("#btnAll")
            s.wait_for("return !document.getElementById('dlgConfirm').hidden", what="confirm dialog")
            body = text_of(s, "cBody")
            for key in ("software", "onpc_win"):
                name = run.view["packages"][[p["key"] for p in run.view["packages"]].index(key)]["name"]
                eq(name in body, True, f"confirmation lists {name}: {body!r}")
            s.click("#cYes")
            s.wait_for("return document.getElementById('sub-software').textContent"
                       ".startsWith('grandMA3 Software  \u00b7  Wird geladen')", what="first row loading")
            eq(text_of(s, "status").startswith("Lade 1/2: grandMA3 Software"), True, "status line")
            eq(text_of(s, "btnAll"), "Abbrechen", "the all button cancels while busy")
            w.shot("download-all-running")
            s.wait_for("return document.getElementById('sub-onpc_win').textContent"
                       ".startsWith('grandMA3 onPC Software f\u00fcr Windows  \u00b7  Wird geladen')",
                       timeout=30, what="second row loading")
            wait_status(s, "Download fertig.", "both done")
            for key in ("software", "onpc_win"):
                eq(os.path.exists(os.path.join(w.download_dir, file_of(run, key))), True, key + " file")
    finally:
        reset_faults(run)


@test
def cancelling_mid_download(run):
    reset_faults(run)
    name = file_of(run, "software")
    fault(run, name, "kind=stall&arg=65536")
    try:
        with Window(run, "dl-cancel", settings=all_but(run, "software")) as w:
            s = w.s
            wait_checked(s)
            s.click("#pkg-software button")
            s.wait_for("return document.getElementById('sub-software').textContent.includes('Wird geladen')",
                       what="transfer started")
            s.click("#btnAll")  # "Abbrechen" while a job runs
            body = wait_message(s, "Nicht alles hat geklappt", "cancel message")
            eq("Download abgebrochen." in body, True, f"message body {body!r}")
            w.shot("download-cancelled")
            eq(os.path.exists(os.path.join(w.download_dir, name)), False, "no file")
            eq(os.path.exists(os.path.join(w.download_dir, name + ".part")), False, "no part file")
            eq(text_of(s, "btnAll"), "Alle herunterladen", "idle again")
    finally:
        reset_faults(run)


@test
def a_cut_download_continues_from_its_part(run):
    reset_faults(run)
    name = file_of(run, "software")
    fault(run, name, "where=direct&kind=truncate&arg=100000&times=1")
    fault(run, name, "where=forced&kind=drop")
    try:
        with Window(run, "dl-resume", settings=all_but(run, "software")) as w:
            s = w.s
            wait_checked(s)
            s.click("#pkg-software button")
            wait_message(s, "Nicht alles hat geklappt", "the cut download's message")
            path = os.path.join(w.download_dir, name)
            eq(os.path.getsize(path + ".part"), 100000, "the part stays")
            eq(os.path.exists(path + ".part.json"), True, "with its note")
            s.click("#mOk")
            # The rest slowly, to watch the row start at the part.
            reset_faults(run)
            fault(run, name, "kind=slow&arg=40000")
            s.click("#pkg-software button")
            s.wait_for("return document.getElementById('sub-software').textContent.startsWith("
                       "'Wird fortgesetzt  \u00b7  0 / 0 MB  (')", what="the row starts at the part")
            pct = int(text_of(s, "sub-software").split("(")[1].split(" ")[0])
            eq(32 <= pct < 100, True, f"the bar starts at the part, not at 0 ({pct} %)")
            w.shot("download-resumed")
            wait_status(s, "Download fertig.", "download done")
            eq(os.path.getsize(path), 300 * 1024, "the whole archive")
            eq(os.path.exists(path + ".part") or os.path.exists(path + ".part.json"), False, "no part, no note")
    finally:
        reset_faults(run)


@test
def an_older_version_from_the_dialog(run):
    reset_faults(run)
    with Window(run, "dl-old", settings=all_but(run)) as w:
        s = w.s
        wait_checked(s)
        s.click("#btnOld")
        s.wait_for("return !document.getElementById('dlgOld').hidden", what="older dialog")
        s.execute("const sel = document.getElementById('oPkg'); sel.value = 'software';"
                  " sel.dispatchEvent(new Event('change'));")
        s.wait_for("return document.querySelectorAll('#oList .orow').length > 1", what="older list")
        oldest = s.execute("const rows = document.querySelectorAll('#oList .orow');"
                           " return rows[rows.length - 1].dataset.version;")
        s.click(f"#oList .orow[data-version='{oldest}'] input")
        s.click("#oGo")
        body = wait_message(s, "Ältere Version geladen", "older version message")
        eq(f"grandMA3 Software {oldest}" in body, True, f"message body {body!r}")
        w.shot("download-older")
        eq(os.path.exists(os.path.join(w.download_dir, f"grandMA3_stick_v{oldest}.zip")), True, "older file")
        # An older version never changes what the row says was downloaded.
        eq(text_of(s, "sub-software").startswith("\u2713  Aktueller Stand"), True, "row unchanged")


@test
def two_packages_of_which_one_fails(run):
    reset_faults(run)
    fault(run, file_of(run, "onpc_win"), "kind=status&arg=404")
    try:
        with Window(run, "dl-fail", settings=all_but(run, "software", "onpc_win")) as w:
            s = w.s
            wait_checked(s)
            s.click("#btnAll")
            s.wait_for("return !document.getElementById('dlgConfirm').hidden", what="confirm dialog")
            s.click("#cYes")
            body = wait_message(s, "Nicht alles hat geklappt", "failure message")
            want = "grandMA3 onPC Software f\u00fcr Windows: Server antwortet mit Fehler 404"
            eq(want in body, True, f"message body {body!r}")
            w.shot("download-partly-failed")
            eq(os.path.exists(os.path.join(w.download_dir, file_of(run, "software"))), True, "the other file")
            eq(text_of(s, "status"), "Fertig mit Fehlern.", "status")
    finally:
        reset_faults(run)


def stapelo_env(w_home_parent, name, storage):
    """A Stapelo settings file whose groups folder is `storage`, and the variable naming it."""
    path = os.path.join(w_home_parent, name + "-stapelo.json")
    with open(path, "w", encoding="utf-8") as out:
        json.dump({"StoragePath": storage}, out)
    return {"PULTWACHT_STAPELO_SETTINGS": path}


def watch_texts(s, element_id):
    """Keeps every text the element shows from now on in window.__seen."""
    # The rows are redrawn now and then, so the whole list is watched and the element
    # looked up afresh at each change.
    s.execute("window.__seen = []; const id = arguments[0];"
              " new MutationObserver(() => { const el = document.getElementById(id);"
              " if (el) window.__seen.push(el.textContent); })"
              ".observe(document.getElementById('list'), {childList: true, characterData: true, subtree: true});",
              element_id)


@test
def a_stick_download_is_handed_to_stapelo(run):
    reset_faults(run)
    groups = os.path.join(run.tmp, "stapelo-groups")
    env = stapelo_env(run.tmp, "handoff", groups)
    settings = dict(all_but(run, "software"), stapelo=True)
    with Window(run, "dl-stapelo", settings=settings, extra_env=env) as w:
        s = w.s
        wait_checked(s)
        watch_texts(s, "sub-software")
        s.click("#pkg-software button")
        wait_status(s, "Download fertig.", "download done")
        seen = s.execute("return window.__seen;")
        eq("Wird an den Stapelo \u00fcbergeben \u2026" in seen, True, f"the row said so: {seen!r}")
        group = os.path.join(groups, "Wachtfirmware")
        name = file_of(run, "software")
        eq(os.path.isfile(os.path.join(group, name)), True, "archive in the group")
        with open(os.path.join(group, "wachtfirmware.json"), encoding="utf-8") as f:
            index = json.load(f)
        eq(index["latest"], run.view["version"], "the active version")
        eq([v["file"] for v in index["versions"]], [name], "the index lists the archive")
        eq(index["versions"][0]["size"], os.path.getsize(os.path.join(w.download_dir, name)), "its size")
        w.shot("download-stapelo")


@test
def a_failing_hand_off_is_reported_while_the_download_counts(run):
    reset_faults(run)
    blocker = os.path.join(run.tmp, "stapelo-blocker")
    with open(blocker, "w") as out:
        out.write("kein Ordner")
    env = stapelo_env(run.tmp, "handoff-fails", os.path.join(blocker, "Gruppen"))
    settings = dict(all_but(run, "software"), stapelo=True)
    with Window(run, "dl-stapelo-fails", settings=settings, extra_env=env) as w:
        s = w.s
        wait_checked(s)
        s.click("#pkg-software button")
        body = wait_message(s, "Nicht alles hat geklappt", "hand-off failure")
        eq("Stapelo: " in body, True, f"message body {body!r}")
        w.shot("download-stapelo-failed")
        eq(os.path.isfile(os.path.join(w.download_dir, file_of(run, "software"))), True, "the download counts")
        eq(text_of(s, "sub-software").startswith("\u2713  Aktueller Stand"), True, "row is current")



@test
def the_window_starts_with_hostile_files_of_stapelo(run):
    """Each of Stapelo's files nested 400,000 levels deep (more than the page tasks' stack held
    before the depth limit): the window starts, checks and shows the settings."""
    deep = '{"a": ' + "[" * 400000 + "]" * 400000 + ', "b": 1}'
    for which in ("settings", "index", "vielfalto"):
        groups = os.path.join(run.tmp, "hostile-stapelo-" + which)
        env = stapelo_env(run.tmp, "hostile-" + which, groups)
        os.makedirs(os.path.join(groups, "Wachtfirmware"), exist_ok=True)
        os.makedirs(os.path.join(groups, "Vielfalto"), exist_ok=True)
        target = {"settings": env["PULTWACHT_STAPELO_SETTINGS"],
                  "index": os.path.join(groups, "Wachtfirmware", "wachtfirmware.json"),
                  "vielfalto": os.path.join(groups, "Vielfalto", "vielfalto.json")}[which]
        with open(target, "w", encoding="utf-8") as out:
            out.write(deep)
        settings = dict(all_but(run, "software"), stapelo=True)
        with Window(run, "hostile-stapelo-" + which, settings=settings, extra_env=env) as w:
            s = w.s
            wait_checked(s)
            eq(run.view["version"] in text_of(s, "ver"), True, f"{which}: the check drew the version")
            s.click("#btnSettings")
            s.wait_for("return !document.getElementById('dlgSettings').hidden", what=f"{which}: settings")
            eq(s.execute("return document.getElementById('sDir').value"), w.download_dir,
               f"{which}: the settings record came")

if __name__ == "__main__":
    wt.TESTS[:] = TESTS
    sys.exit(wt.main())
