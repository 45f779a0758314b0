// Behaviour of Pultwacht's main page.
//
// The page keeps nothing of its own beyond what the program last sent: the package
// catalogue, the settings record and the last view. It asks the program through the
// go* functions the host defines before this script runs (each returns a promise) and
// redraws itself whenever an on* event or an answer brings a new view.
//
// Values from the program never go through innerHTML: every text is put in with
// textContent or as a text node, so a folder or file name full of markup stays text.
(function () {
  'use strict';

  const APP_VERSION = '{{VERSION}}';
  const DOMAIN = '{{DOMAIN}}';

  const DOT = '  \u00b7  ';          // two blanks, middle dot, two blanks
  const TICK = '\u2713  ';           // check mark and two blanks
  const EULA = 'Mit dem Download akzeptieren Sie die EULA von MA Lighting.';

  const $ = (id) => document.getElementById(id);

  // ---------- page state ----------
  let packages = [];         // catalogue from goInit: {key, name, badge}
  let settings = null;       // settings record
  let view = null;           // last View
  let busy = false;          // a download or stick job started by this page is running
  let checking = false;      // a check started by this page has not reported yet
  let confirmYes = null;
  let confirmNo = null;
  const jobPrefix = new Map();   // key -> package name shown in front of progress texts
  const resumed = new Set();     // keys whose running file continues a part left earlier

  let oldKey = '';           // package chosen last in the older-versions dialog
  let oldList = [];          // versions shown there
  let oldAsked = 0;          // number of the last listing asked for; only its answer is drawn
  const oldTicked = new Set();

  let chosenDrive = null;    // root of the drive chosen in the stick dialog
  let drives = [];
  let stickSearch = 0;       // number of the latest drive listing; older answers are dropped
  let stickRoot = null;      // root of the stick the last stick job was started for

  let saving = false;        // a settings save has been sent and not answered yet

  // ---------- small helpers ----------

  // From page_base.js, which the build puts in front of this script.
  const call = pageCall;
  const errText = pageErrText;

  // Builds an element; children are nodes or texts (texts become text nodes).
  function el(tag, props, ...children) {
    const node = document.createElement(tag);
    if (props) {
      for (const [k, v] of Object.entries(props)) {
        if (v === undefined || v === null) continue;
        if (k === 'className') node.className = v;
        else if (k === 'text') node.textContent = v;
        else node.setAttribute(k, String(v));
      }
    }
    for (const c of children) {
      if (c === null || c === undefined || c === false) continue;
      node.append(typeof c === 'string' ? document.createTextNode(c) : c);
    }
    return node;
  }

  // A paragraph whose line feeds become line breaks.
  function para(text, className) {
    const p = el('p', className ? { className } : null);
    String(text).split('\n').forEach((line, i) => {
      if (i > 0) p.append(el('br'));
      p.append(document.createTextNode(line));
    });
    return p;
  }

  // Several lines in one element, separated by line breaks.
  function lines(tag, className, parts) {
    const node = el(tag, className ? { className } : null);
    parts.forEach((part, i) => {
      if (i > 0) node.append(el('br'));
      node.append(document.createTextNode(part));
    });
    return node;
  }

  function groupThousands(digits) {
    return digits.replace(/\B(?=(\d{3})+(?!\d))/g, '.');
  }

  // Whole megabytes, German style: 1.234
  function mb(bytes) {
    const n = Math.round(Math.max(0, Number(bytes) || 0) / 1048576);
    return groupThousands(String(n));
  }

  // Gigabytes with at most one decimal, decimal comma: 14,9 or 16
  function gb(bytes) {
    const tenths = Math.round(Math.max(0, Number(bytes) || 0) / 1073741824 * 10);
    const whole = Math.floor(tenths / 10);
    const frac = tenths % 10;
    return groupThousands(String(whole)) + (frac ? ',' + frac : '');
  }

  function percent(done, total) {
    if (!(total > 0)) return 0;
    return Math.min(100, Math.floor(done * 100 / total));
  }

  function pkgName(key) {
    const p = packages.find((x) => x.key === key);
    return p ? p.name : key;
  }

  function downloadDir() {
    if (view && view.downloadDir) return view.downloadDir;
    if (settings && settings.downloadDir) return settings.downloadDir;
    return '';
  }

  function viewVersion() {
    return view && view.version ? view.version : '';
  }

  function viewPackages() {
    return view && Array.isArray(view.packages) ? view.packages : [];
  }

  function setStatus(text) {
    $('status').textContent = text;
  }

  // ---------- dialogs ----------
  //
  // A dialog is an overlay of the page (role dialog, aria-modal) shown and hidden through
  // its hidden attribute. While one is shown, everything else on the page is inert, Tab
  // and Shift+Tab go round inside it, and when it closes the focus goes back to the control
  // that opened it (or, when that one is gone or switched off, to the next sensible one).

  const FOCUSABLE = 'button, input, select, textarea, [tabindex="0"]';
  const openers = new Map();   // dialog id -> element that had the focus when it opened
  let dialogOrder = [];        // ids of the shown dialogs, the one on top last

  function isShown(node) {
    for (let n = node; n; n = n.parentElement) {
      if (n.hidden) return false;
    }
    return true;
  }

  function usable(node) {
    return !!node && node !== document.body && node.isConnected && !node.disabled && isShown(node);
  }

  // What Tab reaches inside `root`: of a group of radio buttons only the ticked one (or
  // the first when none is), as the browser does.
  function focusables(root) {
    return [...root.querySelectorAll(FOCUSABLE)].filter((n) => {
      if (!usable(n)) return false;
      if (n.type !== 'radio' || !n.name) return true;
      const group = [...root.querySelectorAll('input[type="radio"]')].filter((r) => r.name === n.name && usable(r));
      const ticked = group.find((r) => r.checked);
      return ticked ? ticked === n : group[0] === n;
    });
  }

  function topDialog() {
    for (let i = dialogOrder.length - 1; i >= 0; i--) {
      const d = $(dialogOrder[i]);
      if (!d.hidden) return d;
    }
    return [...document.querySelectorAll('.dlg')].find((d) => !d.hidden) || null;
  }

  // Only the dialog on top can be reached; the page behind it and other dialogs cannot.
  function updateInert() {
    const top = topDialog();
    for (const part of document.body.children) {
      if (part.tagName === 'SCRIPT') continue;
      part.toggleAttribute('inert', top !== null && part !== top);
    }
  }

  // Where the focus goes when the control that had it is gone: the first of these that
  // can take it.
  function fallbackFocus() {
    return ['btnRefresh', 'btnAll', 'btnSettings'].map($).find(usable) || null;
  }

  function focusInto(dialog) {
    if (dialog.contains(document.activeElement) && document.activeElement !== dialog) return;
    const first = focusables(dialog)[0];
    if (first) first.focus();
  }

  function show(id) {
    const dialog = $(id);
    if (dialog.hidden) {
      const active = document.activeElement;
      openers.set(id, active && !active.closest('.dlg') ? active : openers.get(id) || null);
    }
    dialogOrder = dialogOrder.filter((x) => x !== id).concat(id);
    dialog.hidden = false;
    updateInert();
    focusInto(dialog);
  }

  function hide(id) {
    const dialog = $(id);
    const wasShown = !dialog.hidden;
    const hadFocus = dialog.contains(document.activeElement);
    dialog.hidden = true;
    dialogOrder = dialogOrder.filter((x) => x !== id);
    const opener = openers.get(id);
    openers.delete(id);
    updateInert();
    if (!wasShown || (!hadFocus && document.activeElement !== document.body)) return;
    const top = topDialog();
    if (top) {
      focusInto(top);
      return;
    }
    returnFocus(opener);
  }

  // A control redrawn meanwhile (the package rows are) is found again by its id.
  function returnFocus(node) {
    let target = node;
    if (target && !target.isConnected && target.id) target = document.getElementById(target.id);
    if (!usable(target)) target = fallbackFocus();
    if (target) target.focus();
  }

  // Tab and Shift+Tab wrap round inside the dialog on top.
  function keepTabInDialog(e) {
    const top = topDialog();
    if (!top) return;
    const items = focusables(top);
    e.preventDefault();
    if (items.length === 0) return;
    const at = items.indexOf(document.activeElement);
    const step = e.shiftKey ? -1 : 1;
    const next = at < 0 ? (e.shiftKey ? items.length - 1 : 0) : (at + step + items.length) % items.length;
    items[next].focus();
  }

  function fill(node, children) {
    node.replaceChildren();
    for (const c of children) {
      if (c === null || c === undefined || c === false) continue;
      node.append(typeof c === 'string' ? para(c) : c);
    }
  }

  // The message dialog; body parts are nodes, or texts that become paragraphs.
  function message(title, body) {
    $('mTitle').textContent = title;
    fill($('mBody'), Array.isArray(body) ? body : [body]);
    show('dlgMsg');
  }

  function confirmDialog(opts) {
    $('cTitle').textContent = opts.title;
    fill($('cBody'), opts.body);
    $('cYes').textContent = opts.yes;
    $('cNo').textContent = opts.no || 'Abbrechen';
    confirmYes = opts.onYes || null;
    confirmNo = opts.onNo || null;
    show('dlgConfirm');
  }

  function closeConfirm(which) {
    const cb = which === 'yes' ? confirmYes : confirmNo;
    hide('dlgConfirm');
    confirmYes = null;
    confirmNo = null;
    if (cb) cb();
  }

  // Escape closes whatever is open and runs nothing that was waiting on a button; the
  // focus goes back to what opened the lowest of them.
  function hideAllDialogs() {
    confirmYes = null;
    confirmNo = null;
    const shown = [...document.querySelectorAll('.dlg')].filter((d) => !d.hidden);
    shown.sort((a, b) => dialogOrder.indexOf(b.id) - dialogOrder.indexOf(a.id));
    for (const d of shown) hide(d.id);
  }

  // ---------- drawing ----------

  function draw() {
    const focused = document.activeElement;
    drawPage();
    // A redrawn row or a button switched off takes the keyboard's place with it; put the
    // focus back on the same control when it is still there, else on the next sensible one.
    if (focused && focused !== document.body && !usable(focused) && !topDialog()) returnFocus(focused);
  }

  function drawPage() {
    const dir = downloadDir();
    $('path').textContent = 'Speicherort: ' + dir;
    // A problem with the settings (a download folder the program does not use) stays in
    // sight until it is solved.
    const notice = view && typeof view.notice === 'string' ? view.notice : '';
    $('notice').textContent = notice;
    $('notice').hidden = !notice;

    const version = viewVersion();
    const pkgs = viewPackages();
    const newCount = view && view.newCount > 0 ? view.newCount : 0;

    if (version) {
      $('ver').textContent = version;
      $('checked').textContent = 'Zuletzt geprüft: ' + (view.checkedAt || '');
      const state = $('state');
      state.className = 'state';
      if (pkgs.length === 0) {
        state.textContent = 'Keine Pakete aktiviert';
      } else if (newCount === 0) {
        state.textContent = TICK + 'Sie sind auf dem aktuellen Stand';
        state.classList.add('ok');
      } else if (newCount === 1) {
        state.textContent = '1 Paket ist neu';
        state.classList.add('new');
      } else {
        state.textContent = newCount + ' Pakete sind neu';
        state.classList.add('new');
      }
    }

    const list = $('list');
    list.replaceChildren();
    // The rows are a table to a screen reader (column headers only it sees); a list
    // without rows is plain text.
    const asTable = !!version && pkgs.length > 0;
    if (asTable) {
      list.setAttribute('role', 'table');
      list.setAttribute('aria-labelledby', 'pkgsLabel');
      list.append(el('div', { className: 'pkg-head sr-only', role: 'row' },
        el('span', { role: 'columnheader', text: 'Kürzel' }),
        el('span', { role: 'columnheader', text: 'Paket und Stand' }),
        el('span', { role: 'columnheader', text: 'Aktionen' })));
      for (const p of pkgs) list.append(drawRow(p, version));
    } else {
      list.removeAttribute('role');
      list.removeAttribute('aria-labelledby');
      if (version) list.append(el('div', { className: 'muted', text: 'Keine Pakete aktiviert – in den Einstellungen auswählen.' }));
    }

    const all = $('btnAll');
    if (busy) {
      all.textContent = 'Abbrechen';
      all.className = 'btn grey';
      all.disabled = false;
    } else {
      all.textContent = 'Alle herunterladen';
      all.className = 'btn orange';
      all.disabled = checking || newCount === 0;
    }
    $('btnRefresh').disabled = busy || checking;
    $('btnSettings').disabled = busy;
    $('btnOld').disabled = busy || checking || !version;
  }

  function drawRow(p, version) {
    const key = String(p.key);
    const state = p.state;
    let sub = '';
    let subClass = 'orange';
    let full = false;
    const buttons = [];

    // Each button has an id of its own, so the focus finds it again after a redraw.
    const button = (id, text, cls, onClick) => {
      const b = el('button', { type: 'button', id: id + '-' + key, className: 'btn ' + cls, text });
      b.disabled = busy;
      b.addEventListener('click', onClick);
      return b;
    };

    if (state === 'new') {
      sub = p.have
        ? 'Neu: Version ' + version + DOT + 'Sie haben ' + p.have
        : 'Version ' + version + DOT + 'noch nicht geladen';
      buttons.push(button('dl', 'Herunterladen', 'orange', () => startDownload([key])));
    } else if (state === 'gone') {
      sub = TICK + 'Aktueller Stand' + DOT + 'Version ' + version + DOT + 'Datei fehlt im Ordner';
      subClass = 'green';
      full = true;
      buttons.push(button('dl', 'Erneut herunterladen', 'grey', () => startDownload([key])));
    } else if (state === 'current') {
      sub = TICK + 'Aktueller Stand' + DOT + 'Version ' + version;
      subClass = 'green';
      full = true;
      buttons.push(button('show', 'Im Ordner zeigen', 'grey', () => { call('goShowFile', key).catch(() => {}); }));
    } else {
      sub = 'Nicht auf der Seite gefunden';
      subClass = 'muted';
    }

    if (key === 'software' && state !== 'missing') {
      const stick = button('stick', 'Auf Stick entpacken', 'small', openStick);
      stick.title = 'Laden und direkt auf einen USB-Stick entpacken';
      buttons.push(stick);
    }

    const barFill = el('div', { className: 'bar-fill' + (full ? ' green' : ''), id: 'bar-' + key });
    barFill.style.width = full ? '100%' : '0%';
    const bar = el('div', { className: 'bar', role: 'progressbar', 'aria-label': 'Fortschritt ' + (p.name || key),
      'aria-valuemin': 0, 'aria-valuemax': 100, 'aria-valuenow': full ? 100 : 0 }, barFill);

    const row = el('div', { className: 'pkg' + (state === 'new' ? ' new' : ''), id: 'pkg-' + key, role: 'row' },
      el('div', { className: 'pkg-badge', role: 'cell', text: p.badge || '' }),
      el('div', { className: 'pkg-info', role: 'rowheader' },
        el('div', { className: 'pkg-name', text: p.name || key }),
        el('div', { className: 'pkg-sub ' + subClass, id: 'sub-' + key, text: sub }),
        bar),
      el('div', { className: 'pkg-btns', role: 'cell' }, ...buttons));
    if (p.file) row.title = p.file;
    return row;
  }

  // Row parts for job events; null when the package has no row.
  function rowParts(key) {
    const sub = $('sub-' + key);
    const bar = $('bar-' + key);
    if (!sub || !bar) return null;
    return { sub, bar };
  }

  function setSub(parts, text) {
    parts.sub.className = 'pkg-sub orange';
    parts.sub.textContent = text;
  }

  // The bar's fill and what it tells a screen reader: a share in percent, or, without a
  // known total, only the text (pct null).
  function setBar(parts, pct, text) {
    const track = parts.bar.parentElement;
    if (pct === null) {
      track.removeAttribute('aria-valuenow');
    } else {
      parts.bar.style.width = pct + '%';
      track.setAttribute('aria-valuenow', String(pct));
    }
    if (text) track.setAttribute('aria-valuetext', text);
    else track.removeAttribute('aria-valuetext');
  }

  function emptyBar(parts) {
    parts.bar.classList.remove('green');
    setBar(parts, 0, '');
  }

  // ---------- checking ----------

  function startCheck() {
    checking = true;
    setStatus('Suche aktuelle Version …');
    $('btnRefresh').disabled = true;
    $('btnOld').disabled = true;
    if (!busy) $('btnAll').disabled = true;
    if (!viewVersion()) $('ver').textContent = '…';
    call('goCheck').catch((e) => window.onCheck({ error: errText(e) }));
  }

  window.onCheck = function (p) {
    checking = false;
    $('btnRefresh').disabled = busy;
    if (p && p.error != null) {
      setStatus(DOMAIN + ' nicht erreichbar.');
      if (!viewVersion()) $('ver').textContent = '\u2013';
      const state = $('state');
      state.className = 'state err';
      state.textContent = 'Prüfung fehlgeschlagen';
      message('Prüfung fehlgeschlagen', [para(errText(p.error))]);
      // While a job runs the button is its "Abbrechen" and stays pressable; the other
      // two stay off as draw() keeps them.
      if (!busy) $('btnAll').disabled = !(view && view.newCount > 0);
      $('btnOld').disabled = busy || !viewVersion();
      return;
    }
    if (p && p.view) view = p.view;
    // A job's own progress text stays in the footer while it runs.
    if (!busy) setStatus('Bereit.');
    draw();
  };

  // ---------- downloading ----------

  function startJob(start, failTitle) {
    busy = true;
    jobPrefix.clear();
    resumed.clear();
    draw();
    start().catch((e) => {
      busy = false;
      draw();
      message(failTitle, [para(errText(e))]);
    });
  }

  function startDownload(keys) {
    if (busy) return;
    startJob(() => call('goDownload', keys), 'Download nicht möglich');
  }

  function onAll() {
    if (busy) {
      call('goCancel').catch(() => {});
      setStatus('Breche ab …');
      return;
    }
    const keys = viewPackages().filter((p) => p.state === 'new').map((p) => p.key);
    if (keys.length === 0) return;
    confirmDialog({
      title: 'Version ' + viewVersion() + ' herunterladen?',
      body: [
        el('ul', null, ...keys.map((k) => el('li', { text: pkgName(k) }))),
        lines('p', 'hint', ['Ziel: ' + downloadDir(), EULA]),
      ],
      yes: 'Herunterladen',
      onYes: () => startDownload(keys),
    });
  }

  // ---------- job events ----------

  window.onJob = function (p) {
    const count = Number(p.count) || 0;
    setStatus('Lade ' + p.index + '/' + p.count + ': ' + p.name + ' …');
    const parts = rowParts(p.key);
    if (!parts) return;
    emptyBar(parts);
    const prefix = count > 1 ? String(p.name) : '';
    setSub(parts, prefix ? prefix + DOT + 'Verbinde …' : 'Verbinde …');
    jobPrefix.set(String(p.key), prefix);
    resumed.delete(String(p.key));
  };

  // The bar and the text of a row for `done` of `total` bytes.
  function showProgress(p) {
    const parts = rowParts(p.key);
    if (!parts) return;
    const prefix = jobPrefix.get(String(p.key)) || '';
    const head = prefix ? prefix + DOT : '';
    const word = resumed.has(String(p.key)) ? 'Wird fortgesetzt' : 'Wird geladen';
    if (p.total > 0) {
      const pct = percent(p.done, p.total);
      setBar(parts, pct, pct + ' %, ' + mb(p.done) + ' von ' + mb(p.total) + ' MB');
      setSub(parts, head + word + DOT + mb(p.done) + ' / ' + mb(p.total) + ' MB  (' + pct + ' %)');
    } else {
      setBar(parts, null, mb(p.done) + ' MB');
      setSub(parts, head + word + DOT + mb(p.done) + ' MB');
    }
  }

  window.onProgress = showProgress;

  // The running file continues a part an earlier download left: the row starts at what is
  // there already and says so until the file is done.
  window.onResume = function (p) {
    resumed.add(String(p.key));
    showProgress(p);
  };

  window.onStick = function (p) {
    // "flush": everything is unpacked, the data is on its way out to the stick; the bar
    // stays full until the end arrives. "check": every file is read back from the stick,
    // the bar starts again.
    const flushing = p.step === 'flush';
    const readBack = p.step === 'check';
    const parts = rowParts(p.key);
    if (parts) {
      if (!flushing) emptyBar(parts);
      if (readBack) setSub(parts, 'Wird geprüft …');
      else setSub(parts, 'Wird auf ' + p.stick + (flushing ? ' geschrieben …' : ' entpackt …'));
    }
    const lead = readBack ? 'Prüfe die Daten auf ' : flushing ? 'Schreibe auf ' : 'Entpacke auf ';
    setStatus(lead + p.stick + ' …');
  };

  window.onStickProgress = function (p) {
    const parts = rowParts(p.key);
    if (!parts) return;
    const pct = percent(p.done, p.total);
    setBar(parts, pct, pct + ' %, ' + mb(p.done) + ' von ' + mb(p.total) + ' MB');
    const what = p.step === 'check' ? 'Wird geprüft' : 'Entpacken';
    setSub(parts, what + DOT + mb(p.done) + ' / ' + mb(p.total) + ' MB  (' + pct + ' %)');
  };

  window.onStapelo = function (p) {
    const parts = rowParts(p.key);
    if (parts) setSub(parts, 'Wird an den Stapelo übergeben …');
    setStatus('Übergebe an Stapelo …');
  };

  window.onDone = function (p) {
    busy = false;
    jobPrefix.clear();
    resumed.clear();
    if (p && p.view) view = p.view;
    draw();
    const errors = p && Array.isArray(p.errors) ? p.errors : [];
    const old = p && Array.isArray(p.old) ? p.old : null;
    if (errors.length > 0) {
      setStatus('Fertig mit Fehlern.');
      const body = [];
      if (old && old.length > 0) body.push(para(TICK + 'Geladen: ' + old.join(', ')));
      for (const e of errors) body.push(para(errText(e)));
      message('Nicht alles hat geklappt', body);
    } else if (p && p.stick != null) {
      setStatus('Stick fertig.');
      message('Stick ist fertig', [
        para(TICK + p.stick),
        para('Der Stick kann jetzt abgezogen werden. Bitte vorher in Windows „Auswerfen“ wählen.', 'hint'),
        stickRoot == null ? null : ejectBox(stickRoot),
      ]);
    } else if (old) {
      setStatus('Download fertig.');
      message('Ältere Version geladen', [
        el('ul', null, ...old.map((n) => el('li', { text: String(n) }))),
        para('Gespeichert in: ' + downloadDir(), 'hint'),
      ]);
    } else {
      setStatus('Download fertig.');
    }
  };

  // ---------- older versions ----------

  function openOld() {
    if (!viewVersion() || busy) return;
    const pkgs = viewPackages();
    if (pkgs.length === 0) {
      message('Keine Pakete aktiviert', 'Bitte in den Einstellungen mindestens ein Paket auswählen.');
      return;
    }
    const select = $('oPkg');
    select.replaceChildren(...pkgs.map((p) => el('option', { value: p.key, text: p.name || p.key })));
    select.value = pkgs.some((p) => p.key === oldKey) ? oldKey : pkgs[0].key;
    show('dlgOld');
    loadOld();
  }

  function loadOld() {
    const key = $('oPkg').value;
    oldKey = key;
    oldList = [];
    oldTicked.clear();
    updateOld();
    $('oCount').textContent = '';
    $('oList').replaceChildren(el('div', { className: 'muted', text: 'Suche ältere Versionen …' }));
    // Numbered, not keyed: a reopened dialog asks for the same package again, and the
    // earlier answer must not draw over the later one.
    const asked = ++oldAsked;
    call('goListOld', key).then((answer) => {
      if (asked !== oldAsked) return;
      oldList = Array.isArray(answer) ? answer : [];
      for (const v of [...oldTicked]) {
        if (!oldList.some((o) => o.version === v)) oldTicked.delete(v);
      }
      drawOldList();
    }, (e) => {
      if (asked !== oldAsked) return;
      oldList = [];
      oldTicked.clear();
      $('oCount').textContent = '';
      $('oList').replaceChildren(el('div', { className: 'err', text: errText(e) }));
      updateOld();
    });
  }

  function drawOldList() {
    const list = $('oList');
    $('oCount').textContent = oldList.length > 0 ? '(' + oldList.length + ')' : '';
    if (oldList.length === 0) {
      list.replaceChildren(el('div', { className: 'muted',
        text: 'Für dieses Paket sind auf ' + DOMAIN + ' keine älteren Versionen online.' }));
      updateOld();
      return;
    }
    list.replaceChildren(...oldList.map((o) => {
      const version = String(o.version);
      const box = el('input', { type: 'checkbox' });
      box.checked = oldTicked.has(version);
      box.addEventListener('change', () => {
        if (box.checked) oldTicked.add(version); else oldTicked.delete(version);
        updateOld();
      });
      const detail = o.have
        ? el('div', { className: 'orow-file have', text: TICK + 'Liegt schon im Download-Ordner' })
        : el('div', { className: 'orow-file', text: String(o.file ?? '') });
      const row = el('label', { className: 'orow' }, box,
        el('div', { className: 'orow-text' }, el('b', { text: 'Version ' + version }), detail));
      row.dataset.version = version;
      return row;
    }));
    updateOld();
  }

  function updateOld() {
    const n = oldList.filter((o) => oldTicked.has(String(o.version))).length;
    const go = $('oGo');
    go.disabled = n === 0;
    go.textContent = n > 1 ? 'Herunterladen (' + n + ')' : 'Herunterladen';
    const all = $('oAll');
    all.disabled = oldList.length === 0;
    all.textContent = oldList.length > 0 && n === oldList.length ? 'Auswahl aufheben' : 'Alle auswählen';
    for (const row of $('oList').querySelectorAll('.orow')) {
      row.classList.toggle('on', oldTicked.has(row.dataset.version));
    }
    const hint = ['Ziel: ' + downloadDir(), EULA];
    if (oldKey === 'software' && settings && (settings.stapelo || settings.vielfalto)) {
      hint.push('Die Versionen werden zusätzlich an den Stapelo übergeben. Die dort aktive Version bleibt unverändert.');
    }
    const hintNode = $('oHint');
    hintNode.replaceChildren();
    hint.forEach((line, i) => {
      if (i > 0) hintNode.append(el('br'));
      hintNode.append(document.createTextNode(line));
    });
  }

  function toggleAllOld() {
    const allTicked = oldList.length > 0 && oldList.every((o) => oldTicked.has(String(o.version)));
    oldTicked.clear();
    if (!allTicked) for (const o of oldList) oldTicked.add(String(o.version));
    for (const row of $('oList').querySelectorAll('.orow')) {
      row.querySelector('input').checked = oldTicked.has(row.dataset.version);
    }
    updateOld();
  }

  function downloadOld() {
    const versions = oldList.map((o) => String(o.version)).filter((v) => oldTicked.has(v));
    if (versions.length === 0) return;
    const key = oldKey;
    hide('dlgOld');
    startJob(() => call('goDownloadOld', key, versions), 'Download nicht möglich');
  }

  // ---------- stick ----------

  function openStick() {
    if (busy) return;
    chosenDrive = null;
    $('kGo').disabled = true;
    show('dlgStick');
    loadSticks();
  }

  // A stick that does not answer keeps its listing waiting; the dialog says it is looking
  // meanwhile, and only the latest listing asked for is drawn.
  function loadSticks() {
    const search = ++stickSearch;
    const list = $('kList');
    $('kGo').disabled = true;
    list.replaceChildren(el('div', { className: 'muted', text: 'Suche USB-Sticks …' }));
    call('goListSticks').then((answer) => {
      if (search !== stickSearch) return;
      drives = Array.isArray(answer) ? answer : [];
      if (drives.length === 0) {
        chosenDrive = null;
        $('kGo').disabled = true;
        list.replaceChildren(
          el('div', { text: 'Kein USB-Stick gefunden.' }),
          el('div', { className: 'hint', text: 'Stick einstecken und „Aktualisieren“ klicken.' }));
        return;
      }
      if (!drives.some((d) => d.root === chosenDrive)) {
        chosenDrive = drives.length === 1 ? drives[0].root : null;
      }
      drawDrives();
    }, (e) => {
      if (search !== stickSearch) return;
      drives = [];
      chosenDrive = null;
      $('kGo').disabled = true;
      list.replaceChildren(el('div', { className: 'err', text: errText(e) }));
    });
  }

  function drawDrives() {
    const list = $('kList');
    list.replaceChildren(...drives.map((d) => {
      const radio = el('input', { type: 'radio', name: 'stick' });
      radio.value = String(d.root);
      radio.checked = d.root === chosenDrive;
      radio.addEventListener('change', () => {
        if (!radio.checked) return;
        chosenDrive = d.root;
        markChosenDrive();
      });
      const row = el('label', { className: 'drive' }, radio,
        el('div', { className: 'usb', text: 'USB' }),
        el('div', { className: 'drive-text' },
          el('b', { className: 'drive-name', text: String(d.name || d.root) }),
          el('div', { className: 'drive-size', text: gb(d.size) + ' GB' + DOT + gb(d.free) + ' GB frei' })));
      row.dataset.root = String(d.root);
      return row;
    }));
    markChosenDrive();
  }

  function markChosenDrive() {
    for (const row of $('kList').querySelectorAll('.drive')) {
      row.classList.toggle('on', row.dataset.root === chosenDrive);
    }
    $('kGo').disabled = chosenDrive == null;
  }

  function stickGo() {
    if (chosenDrive == null) return;
    const root = chosenDrive;
    const drive = drives.find((d) => d.root === root);
    const name = drive && drive.name ? String(drive.name) : String(root);
    const version = viewVersion();
    const software = viewPackages().find((p) => p.key === 'software');
    hide('dlgStick');
    confirmDialog({
      title: 'Auf ' + name + ' entpacken?',
      body: [
        para('Die grandMA3 Software ' + version + ' wird direkt ins Hauptverzeichnis von ' + name + ' entpackt.'),
        !software || software.state !== 'current' ? para('Die grandMA3 Software wird vorher heruntergeladen.') : null,
        para('Vorhandene Dateien bleiben erhalten, nur gleichnamige Dateien werden ersetzt.', 'hint'),
      ],
      yes: 'Entpacken',
      onYes: () => {
        if (busy) return;
        stickRoot = root;
        startJob(() => call('goToStick', root), 'Nicht möglich');
      },
    });
  }

  // "Stick auswerfen" under a finished stick: the program unmounts the stick (and powers it
  // off where it can); its answer, or why it could not, takes the line beside the button.
  // A refusal (a file still open) leaves the button for another try.
  function ejectBox(root) {
    const button = el('button', { type: 'button', id: 'mEject', className: 'btn grey', text: 'Stick auswerfen' });
    const said = el('div', { id: 'mEjectText', className: 'hint' });
    button.addEventListener('click', () => {
      button.disabled = true;
      said.className = 'hint';
      said.textContent = 'Wird ausgeworfen …';
      setStatus('Werfe den Stick aus …');
      call('goEjectStick', root).then((answer) => {
        said.textContent = answer == null ? '' : String(answer);
        setStatus('Stick ausgeworfen.');
      }, (e) => {
        button.disabled = false;
        said.className = 'hint err';
        said.textContent = errText(e);
        setStatus('Stick nicht ausgeworfen.');
      });
    });
    return el('div', { className: 'eject' }, button, said);
  }

  // ---------- settings ----------

  function openSettings() {
    // While a save runs, the dialog shows what is being saved.
    if (saving) {
      show('dlgSettings');
      return;
    }
    const s = settings || {};
    const enabled = s.enabled || {};
    $('sPkgs').replaceChildren(...packages.map((p) => {
      const box = el('input', { type: 'checkbox' });
      box.dataset.key = String(p.key);
      box.checked = enabled[p.key] !== false;
      return el('label', { className: 'check' }, box, el('span', { className: 'check-text', text: p.name || p.key }));
    }));
    $('sDir').value = s.downloadDir || '';
    $('sDesktop').checked = !!s.desktop;
    $('sAuto').checked = !!s.autostart;
    $('sStapelo').checked = !!s.stapelo;
    $('sVielfalto').checked = !!s.vielfalto;
    const hint = $('sStapeloHint');
    if (s.stapeloAvailable || s.stapelo || s.vielfalto) {
      hint.className = 'hint';
      hint.textContent = 'Jede heruntergeladene grandMA3 Software wird zusätzlich im Stapelo (ab 0.99) im Ordner „Wachtfirmware“ abgelegt, sobald eine der beiden Optionen an ist.';
    } else {
      hint.className = 'hint err';
      hint.textContent = 'Stapelo ist auf diesem Rechner nicht eingerichtet (ab Version 0.99 nötig, einmal starten).';
    }
    $('sMoreBox').hidden = true;
    show('dlgSettings');
  }

  // Saving may take a while (switching the Stapelo hand-off on copies the stick software
  // into Stapelo's group): the button says so and takes no second click until the answer.
  function setSaving(on) {
    saving = on;
    $('sSave').disabled = on;
    $('sSave').textContent = on ? 'Wird gespeichert …' : 'Speichern';
  }

  function saveSettings() {
    if (saving) return;
    const enabled = {};
    for (const box of $('sPkgs').querySelectorAll('input[type="checkbox"]')) {
      enabled[box.dataset.key] = box.checked;
    }
    const record = {
      enabled,
      downloadDir: $('sDir').value,
      desktop: $('sDesktop').checked,
      autostart: $('sAuto').checked,
      stapelo: $('sStapelo').checked,
      vielfalto: $('sVielfalto').checked,
    };
    setSaving(true);
    call('goSaveSettings', record).then((answer) => {
      setSaving(false);
      if (answer && answer.settings) settings = answer.settings;
      if (answer && answer.view) view = answer.view;
      draw();
      hide('dlgSettings');
      setStatus('Einstellungen gespeichert.');
    }, (e) => {
      setSaving(false);
      // Some steps may have gone through; show what the program really has now.
      call('goInit').then((init) => {
        if (!init) return;
        takeInit(init);
        draw();
      }, () => {});
      hide('dlgSettings');
      message('Einstellungen', [para(errText(e))]);
    });
  }

  function resetHistory() {
    call('goResetHistory').then((answer) => {
      if (answer) view = answer;
      draw();
      setStatus('Verlauf zurückgesetzt.');
    }, (e) => message('Nicht möglich', [para(errText(e))]));
  }

  function askUninstall() {
    hide('dlgSettings');
    confirmDialog({
      title: 'Pultwacht deinstallieren?',
      body: [
        para('Programm, Verknüpfungen, Autostart und Einstellungen werden entfernt.'),
        para('Heruntergeladene grandMA3-Dateien bleiben erhalten.', 'hint'),
      ],
      yes: 'Deinstallieren',
      onYes: () => { call('goUninstall').catch(() => {}); },
    });
  }

  window.onFolder = function (p) {
    if (p && p.ok) $('sDir').value = p.path == null ? '' : String(p.path);
  };

  // ---------- wiring ----------

  function on(id, handler) {
    $(id).addEventListener('click', handler);
  }

  function onLink(id, handler) {
    const link = $(id);
    link.addEventListener('click', (e) => { e.preventDefault(); handler(); });
    link.addEventListener('keydown', (e) => {
      if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); handler(); }
    });
  }

  on('btnRefresh', () => { if (!busy) startCheck(); });
  on('btnAll', onAll);
  on('btnOld', openOld);
  on('btnSettings', () => { if (!busy) openSettings(); });
  onLink('lnkFolder', () => { call('goOpenFolder').catch(() => {}); });
  onLink('lnkPage', () => { call('goOpenPage').catch(() => {}); });

  on('cYes', () => closeConfirm('yes'));
  on('cNo', () => closeConfirm('no'));
  on('mOk', () => hide('dlgMsg'));

  $('oPkg').addEventListener('change', loadOld);
  on('oAll', toggleAllOld);
  on('oCancel', () => hide('dlgOld'));
  on('oGo', downloadOld);

  on('kRefresh', loadSticks);
  on('kCancel', () => hide('dlgStick'));
  on('kGo', stickGo);

  on('sMore', () => { const box = $('sMoreBox'); box.hidden = !box.hidden; });
  on('sCancel', () => hide('dlgSettings'));
  on('sBrowse', () => { call('goChooseFolder', $('sDir').value).catch(() => {}); });
  on('sSave', saveSettings);
  on('sReset', resetHistory);
  on('sUninstall', askUninstall);

  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') {
      hideAllDialogs();
    } else if (e.key === 'Tab') {
      keepTabInDialog(e);
    } else if (e.key === 'F5' && !busy) {
      // A reload would throw the page away; F5 means "check again" here.
      e.preventDefault();
      startCheck();
    }
  });

  document.addEventListener('contextmenu', (e) => e.preventDefault());

  // ---------- start ----------

  $('beta').hidden = !/beta/i.test(APP_VERSION);

  function takeInit(init) {
    if (Array.isArray(init.packages)) packages = init.packages;
    if (init.settings) settings = init.settings;
    if (init.view) view = init.view;
  }

  // Runs `fn` once the page has been painted and shown: a frame callback comes just before
  // a paint, so the second one comes after the first frame has reached the window, and the
  // task it queues runs after that. A window that is not drawn at all (minimised at the
  // start) gets no frame callbacks, so a timer stands in.
  function afterFirstPaint(fn) {
    let done = false;
    const once = () => {
      if (done) return;
      done = true;
      fn();
    };
    if (typeof window.requestAnimationFrame === 'function') {
      window.requestAnimationFrame(() => window.requestAnimationFrame(() => setTimeout(once, 0)));
    }
    setTimeout(once, 500);
  }

  // The program hands the catalogue and the last known view over with the page, so the
  // frame and the rows are there in the first paint. Only then does the page ask for what
  // may take a while: the check, and the settings record (which may wait for Stapelo's
  // files). Without that start (a host that sends none), goInit brings everything first.
  const start = window.__pultwachtBridge && window.__pultwachtBridge.start;
  if (start) {
    takeInit(start);
    draw();
    if (start.hasResult) setStatus('Neue Version gefunden.');
  }

  afterFirstPaint(() => {
    if (start && !start.hasResult) startCheck();
    call('goInit').then((init) => {
      init = init || {};
      if (start) {
        // The view has been current since the start, and the check's events keep it so;
        // an answer put together before the check ended must not draw over its result.
        if (init.settings) settings = init.settings;
        draw();
        return;
      }
      takeInit(init);
      draw();
      if (init.hasResult) setStatus('Neue Version gefunden.');
      else startCheck();
    }, (e) => message('Nicht möglich', [para(errText(e))]));
  });
})();
