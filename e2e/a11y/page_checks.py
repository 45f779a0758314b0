"""Accessibility checks of Pultwacht's pages that run in any browser a WebDriver session
drives: the real window on WebKitGTK (e2e/window/a11y_test.py), the assembled page in
Chromium (e2e/a11y/chromium_test.py), the real Windows program in Chromium.

Every function takes a session with execute(script, *args), execute_async(script, *args,
timeout=) and keys(*steps) (e2e/window/webdriver.py). The page must show the main page with
a check's result that has a new package with the stick button ("software") and a current
one; the functions stand in for the calls that would start real work (window.goDownload,
goSaveSettings, …), the way the window's tests do, so nothing is downloaded or installed.

axe-core comes from e2e/page-unit/node_modules (pinned by its package-lock.json).
"""
import os
import time

HERE = os.path.dirname(os.path.abspath(__file__))
AXE = os.path.join(HERE, "..", "page-unit", "node_modules", "axe-core", "axe.min.js")

KEY_TAB = "\ue004"
KEY_ENTER = "\ue007"
KEY_SHIFT = "\ue008"
KEY_ESCAPE = "\ue00c"
KEY_SPACE = " "

FAILING_IMPACTS = ("serious", "critical")


class CheckFailed(AssertionError):
    pass


def eq(got, want, what):
    if got != want:
        raise CheckFailed(f"{what}: got {got!r}, want {want!r}")


def wait_for(s, script, *args, timeout=10, what=None):
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        last = s.execute(script, *args)
        if last:
            return last
        time.sleep(0.05)
    raise CheckFailed(f"timed out waiting for {what or script!r} (last: {last!r})")


# ---- the audit ------------------------------------------------------------------------

def inject_axe(s):
    if not s.execute("return !!window.axe"):
        with open(AXE, encoding="utf-8") as f:
            s.execute(f.read())
    eq(s.execute("return typeof window.axe.run"), "function", "axe loaded")


class Audit:
    """The audits of one run: what was checked, what was found."""

    def __init__(self, engine):
        self.engine = engine
        self.reports = []

    def run(self, s, state, contrast):
        """axe's default rules on the page as it is now; colour contrast only when asked."""
        inject_axe(s)
        r = s.execute_async("""
            const done = arguments[arguments.length - 1];
            axe.run(document, {rules: {'color-contrast': {enabled: arguments[0]}}}).then((r) => done({
              rules: [].concat(r.passes, r.violations, r.incomplete, r.inapplicable).map((x) => x.id).sort(),
              violations: r.violations.map((v) => ({id: v.id, impact: v.impact,
                targets: v.nodes.slice(0, 12).map((n) => n.target.join(' '))}))
            }), (e) => done({error: String(e)}));""", contrast, timeout=90)
        if "error" in r:
            raise CheckFailed(f"axe failed in {state}: {r['error']}")
        report = {"state": state, "contrast": contrast, **r}
        self.reports.append(report)
        bad = [v for v in r["violations"] if v["impact"] in FAILING_IMPACTS]
        mode = "mit Kontrastregel" if contrast else "ohne Kontrastregel"
        print(f"  axe [{self.engine}] {state} ({mode}): {len(r['rules'])} Regeln, "
              f"{len(r['violations'])} Verstöße, davon {len(bad)} ernst/kritisch", flush=True)
        for v in r["violations"]:
            print(f"    {v['impact']}: {v['id']} {v['targets']}", flush=True)
        return bad

    def summary(self):
        rules = sorted({rule for r in self.reports for rule in r["rules"]})
        states = [f"{r['state']}{' +Kontrast' if r['contrast'] else ''}" for r in self.reports]
        bad = sum(1 for r in self.reports for v in r["violations"] if v["impact"] in FAILING_IMPACTS)
        print(f"axe [{self.engine}]: {len(self.reports)} Prüfungen ({', '.join(states)}); "
              f"{len(rules)} Regeln liefen: {' '.join(rules)}; {bad} ernste/kritische Verstöße", flush=True)
        return bad


def close_dialogs(s):
    s.keys(KEY_ESCAPE)
    wait_for(s, "return [...document.querySelectorAll('.dlg')].every((d) => d.hidden)", what="dialogs closed")


# Calls that would start real work answer from the page itself; each call is recorded.
STAND_INS = """
    window.__calls = [];
    const record = (name, answer) => { window[name] = (...args) => {
      window.__calls.push([name, JSON.parse(JSON.stringify(args))]); return answer(...args); }; };
    record('goDownload', () => new Promise(() => {}));
    record('goDownloadOld', () => new Promise(() => {}));
    record('goToStick', () => new Promise(() => {}));
    record('goCancel', () => Promise.resolve(null));
    record('goSaveSettings', () => Promise.resolve(null));
    record('goOpenFolder', () => Promise.resolve(null));
    record('goOpenPage', () => Promise.resolve(null));
    record('goShowFile', () => Promise.resolve(null));
    record('goUninstall', () => Promise.resolve(null));
    record('goResetHistory', () => Promise.resolve(null));
    record('goChooseFolder', () => Promise.resolve(null));
    record('goListOld', () => Promise.resolve([
      {version: '2.0.2.0', file: 'grandMA3_stick_v2.0.2.0.zip', have: true},
      {version: '2.0.0.1', file: 'grandMA3_stick_v2.0.0.1.zip', have: false}]));
    record('goListSticks', () => Promise.resolve([
      {root: '/media/anna/STICK', name: 'STICK (sdb1)', size: 16e9, free: 12e9},
      {root: '/media/anna/ZWEI', name: 'ZWEI (sdc1)', size: 8e9, free: 1e9}]));
"""


def stand_in(s):
    s.execute(STAND_INS)


def calls(s, name):
    return [args for n, args in s.execute("return window.__calls") if n == name]


def main_states(s, audit, contrast=False):
    """Every state of the main page, each audited: the table, each dialog, a running
    download, a failed check. Returns the serious and critical violations found."""
    stand_in(s)
    bad = []
    bad += audit.run(s, "Tabelle", contrast)
    for opener, dialog, extra in (("#btnAll", "dlgConfirm", None), ("#btnOld", "dlgOld", None),
                                  ("#stick-software", "dlgStick", None), ("#btnSettings", "dlgSettings", "#sMore")):
        s.execute("document.querySelector(arguments[0]).click()", opener)
        wait_for(s, "return !document.getElementById(arguments[0]).hidden", dialog, what=dialog)
        if extra:
            s.execute("document.querySelector(arguments[0]).click()", extra)
        # Let the dialog's list arrive before the audit.
        wait_for(s, "return !document.querySelector('#' + arguments[0] + ' .muted')", dialog, what=dialog + " filled")
        bad += audit.run(s, "Dialog " + dialog, contrast)
        close_dialogs(s)
    # A running download: the row's button starts it, the program's events move it.
    s.execute("document.getElementById('dl-software').click()")
    wait_for(s, "return document.getElementById('btnAll').textContent === 'Abbrechen'", what="busy")
    s.execute("window.onJob({key: 'software', name: 'grandMA3 Software', index: 1, count: 1});"
              "window.onProgress({key: 'software', done: 440401920, total: 1101004800});")
    eq(s.execute("return document.getElementById('bar-software').parentElement.getAttribute('aria-valuenow')"),
       "40", "progress bar value")
    bad += audit.run(s, "Download läuft", contrast)
    s.execute("window.onDone({})")
    # A failed check: the state line and the message.
    s.execute("window.onCheck({error: 'malighting.com ist nicht erreichbar. Bitte Internetverbindung prüfen.'})")
    wait_for(s, "return !document.getElementById('dlgMsg').hidden", what="message")
    bad += audit.run(s, "Fehler", contrast)
    close_dialogs(s)
    return bad


def setup_states(s, audit, contrast=False):
    bad = audit.run(s, "Setup", contrast)
    s.execute("window.onInstalled({ok: false, error: 'Der Ordner ist schreibgeschützt.'})")
    bad += audit.run(s, "Setup-Fehler", contrast)
    return bad


# ---- the keyboard walk ----------------------------------------------------------------

FOCUS_STATE = """
    const e = document.activeElement;
    if (!e || e === document.body) return {id: null, ring: false, dialog: null};
    const cs = getComputedStyle(e);
    const ring = (cs.outlineStyle !== 'none' && parseFloat(cs.outlineWidth) > 0) || cs.boxShadow !== 'none';
    const dlg = e.closest('.dlg');
    return {id: e.id || e.tagName.toLowerCase() + ':' + (e.closest('label') || e).textContent.trim().slice(0, 30),
            ring, dialog: dlg ? dlg.id : null};"""

# What Tab should reach on the page outside the dialogs: the enabled controls in document
# order, which is also their order on the screen.
TAB_STOPS = """
    return [...document.querySelectorAll('button, [tabindex="0"], input, select')]
      .filter((e) => !e.closest('.dlg') && !e.disabled && e.getClientRects().length > 0)
      .map((e) => e.id);"""


def focus(s):
    return s.execute(FOCUS_STATE)


def tab(s, shift=False):
    if shift:
        s.keys(("down", KEY_SHIFT), KEY_TAB, ("up", KEY_SHIFT))
    else:
        s.keys(KEY_TAB)
    f = focus(s)
    if f["id"] is not None and not f["ring"]:
        raise CheckFailed(f"focus on {f['id']} is not visible")
    return f


def tab_to(s, element_id, limit=40):
    for _ in range(limit):
        if focus(s)["id"] == element_id:
            return
        tab(s)
    raise CheckFailed(f"Tab never reached #{element_id}")


def walk_main(s):
    """The main paths by keys only. Prints each step; raises on the first fault."""
    stand_in(s)
    steps = []

    # Tab from the top reaches every control in order, each with its focus ring.
    s.execute("document.activeElement && document.activeElement.blur(); window.focus();")
    want = s.execute(TAB_STOPS)
    got = [tab(s)["id"] for _ in want]
    eq(got, want, "Tab order")
    steps.append(f"Tab-Reihenfolge ({len(want)} Stellen)")

    # Every dialog opens by Enter or Space on its control, takes the focus, keeps it under
    # Tab and Shift+Tab, and Escape gives it back.
    for opener, dialog, key in (("btnSettings", "dlgSettings", KEY_ENTER), ("btnOld", "dlgOld", KEY_SPACE),
                                ("btnAll", "dlgConfirm", KEY_ENTER), ("stick-software", "dlgStick", KEY_SPACE)):
        tab_to(s, opener)
        s.keys(key)
        wait_for(s, "return !document.getElementById(arguments[0]).hidden", dialog, what=dialog)
        eq(focus(s)["dialog"], dialog, f"focus after opening {dialog}")
        for i in range(14):
            eq(tab(s, shift=i % 4 == 3)["dialog"], dialog, f"focus after Tab {i + 1} in {dialog}")
        s.keys(KEY_ESCAPE)
        wait_for(s, "return document.getElementById(arguments[0]).hidden", dialog, what=dialog + " closed")
        eq(focus(s)["id"], opener, f"focus after Escape in {dialog}")
        steps.append(f"{dialog}: öffnen, Tab bleibt drin, Escape zurück auf #{opener}")

    # A download of everything new: Space opens the question, Tab to its yes, Enter.
    tab_to(s, "btnAll")
    s.keys(KEY_SPACE)
    wait_for(s, "return !document.getElementById('dlgConfirm').hidden", what="confirm")
    tab_to(s, "cYes")
    s.keys(KEY_ENTER)
    wait_for(s, "return window.__calls.some((c) => c[0] === 'goDownload')", what="download started")
    eq(focus(s)["id"], "btnAll", "focus while the download runs")
    s.keys(KEY_ENTER)
    wait_for(s, "return window.__calls.some((c) => c[0] === 'goCancel')", what="cancel")
    s.execute("window.onDone({})")
    steps.append("Alle herunterladen: Leertaste, Tab, Enter; Abbrechen mit Enter")

    # A row's own button.
    tab_to(s, "dl-software")
    s.keys(KEY_SPACE)
    wait_for(s, "return window.__calls.filter((c) => c[0] === 'goDownload').length === 2", what="row download")
    s.execute("window.onDone({})")
    steps.append("Zeile: Herunterladen mit Leertaste")

    # Settings: a box switched by Space, saved with Enter on "Speichern".
    tab_to(s, "btnSettings")
    s.keys(KEY_ENTER)
    wait_for(s, "return !document.getElementById('dlgSettings').hidden", what="settings")
    s.keys(KEY_SPACE)
    tab_to(s, "sSave")
    s.keys(KEY_ENTER)
    wait_for(s, "return window.__calls.some((c) => c[0] === 'goSaveSettings')", what="settings saved")
    saved = calls(s, "goSaveSettings")[0][0]
    eq(saved["enabled"]["software"], False, "the first box, switched by Space")
    wait_for(s, "return document.getElementById('dlgSettings').hidden", what="settings closed")
    eq(focus(s)["id"], "btnSettings", "focus after saving")
    steps.append("Einstellungen: Leertaste schaltet, Enter speichert, Fokus zurück")

    # A link by Enter.
    tab_to(s, "lnkFolder")
    s.keys(KEY_ENTER)
    wait_for(s, "return window.__calls.some((c) => c[0] === 'goOpenFolder')", what="folder link")
    steps.append("Link Download-Ordner mit Enter")

    # A message: OK by Enter, the focus back on the page.
    s.execute("window.onCheck({error: 'Netz weg'})")
    wait_for(s, "return !document.getElementById('dlgMsg').hidden", what="message")
    eq(focus(s)["id"], "mOk", "focus in the message")
    s.keys(KEY_ENTER)
    wait_for(s, "return document.getElementById('dlgMsg').hidden", what="message closed")
    if focus(s)["id"] is None:
        raise CheckFailed("focus lost after the message")
    steps.append("Meldung: Enter schließt, Fokus bleibt auf der Seite")
    return steps


def walk_setup(s):
    s.execute("window.__calls = []; window.goInstall = (o) => { window.__calls.push(['goInstall', o]);"
              " return new Promise(() => {}); };")
    s.execute("document.activeElement && document.activeElement.blur(); window.focus();")
    want = s.execute(TAB_STOPS)
    got = [tab(s)["id"] for _ in want]
    eq(got, want, "Tab order of the setup page")
    was = s.execute("return document.getElementById('desktop').checked")
    tab_to(s, "desktop")
    s.keys(KEY_SPACE)
    eq(s.execute("return document.getElementById('desktop').checked"), not was, "Space on the desktop box")
    tab_to(s, "btnInstall")
    s.keys(KEY_ENTER)
    wait_for(s, "return window.__calls.length === 1", what="install")
    eq(s.execute("return window.__calls[0][1].desktop"), not was, "the install's desktop choice")
    return [f"Setup: Tab-Reihenfolge ({len(want)} Stellen), Leertaste, Enter installiert"]


# ---- the layout -----------------------------------------------------------------------

LAYOUT = """
    const out = [];
    const se = document.scrollingElement;
    if (se.scrollWidth > se.clientWidth + 1) out.push('horizontal scrollbar: ' + se.scrollWidth + ' > ' + se.clientWidth);
    // The part of an element not cut away by its scrolling or clipping ancestors.
    const seen = (e) => {
      let r = e.getBoundingClientRect();
      let box = {l: r.left, t: r.top, r: r.right, b: r.bottom};
      for (let a = e.parentElement; a; a = a.parentElement) {
        const cs = getComputedStyle(a);
        if (cs.overflowX === 'visible' && cs.overflowY === 'visible') continue;
        const c = a.getBoundingClientRect();
        box = {l: Math.max(box.l, c.left), t: Math.max(box.t, c.top), r: Math.min(box.r, c.right), b: Math.min(box.b, c.bottom)};
      }
      box.l = Math.max(box.l, 0); box.t = Math.max(box.t, 0);
      box.r = Math.min(box.r, innerWidth); box.b = Math.min(box.b, innerHeight);
      return box.r - box.l > 0.5 && box.b - box.t > 0.5 ? box : null;
    };
    const name = (e) => (e.id ? '#' + e.id : e.className ? '.' + String(e.className).split(' ')[0] : e.tagName) +
      ' "' + e.textContent.trim().slice(0, 24) + '"';
    const shown = (e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden' &&
      !e.closest('.sr-only');
    // Text that is cut: an element holding text directly whose content is wider or taller
    // than its box while it clips.
    // With a dialog open, the page behind it lies under its backdrop: only the dialog counts.
    const scope = [...document.querySelectorAll('.dlg')].find((d) => !d.hidden) || document.body;
    const texts = [...scope.querySelectorAll('*')].filter((e) => shown(e) &&
      [...e.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim()));
    for (const e of texts) {
      const cs = getComputedStyle(e);
      if (cs.overflowX !== 'visible' && e.scrollWidth > e.clientWidth + 1) out.push('text cut: ' + name(e));
      if (cs.overflowY === 'hidden' && e.scrollHeight > e.clientHeight + 1) out.push('text cut below: ' + name(e));
      const r = e.getBoundingClientRect();
      if (r.right > innerWidth + 0.5 || r.left < -0.5) out.push('text outside the window: ' + name(e));
    }
    // No control and no text over another.
    const parts = [...scope.querySelectorAll('button, a, input, select')].filter(shown).concat(texts)
      .filter((e, i, all) => all.indexOf(e) === i);
    const boxes = parts.map((e) => [e, seen(e)]).filter(([, b]) => b);
    for (let i = 0; i < boxes.length; i++) {
      for (let j = i + 1; j < boxes.length; j++) {
        const [a, p] = boxes[i], [b, q] = boxes[j];
        if (a.contains(b) || b.contains(a)) continue;
        const w = Math.min(p.r, q.r) - Math.max(p.l, q.l), h = Math.min(p.b, q.b) - Math.max(p.t, q.t);
        if (w > 1 && h > 1) out.push('overlap: ' + name(a) + ' / ' + name(b));
      }
    }
    return {problems: out, checked: boxes.length, width: innerWidth, height: innerHeight, dpr: devicePixelRatio};"""


def layout(s):
    return s.execute(LAYOUT)
