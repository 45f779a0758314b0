'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, init, view, pkg, settings, deferred, settle, VERSION, DIR, CATALOGUE } = require('./harness');

const GiB = 1073741824;

function withView(v, answers = {}, more = {}) {
  return loadPage({ answers: { goInit: () => init({ view: v, hasResult: true, ...more }), ...answers } });
}

const OLD_SOFTWARE = [
  { version: '2.0.2.0', file: 'grandMA3_stick_v2.0.2.0.zip', have: true },
  { version: '2.0.0.1', file: 'grandMA3_stick_v2.0.0.1.zip', have: false },
  { version: '1.9.7.0', file: 'grandMA3_stick_v1.9.7.0.zip', have: false },
];
const OLD_FULL = [{ version: '2.0.2.0', file: 'grandMA3_v2.0.2.0_full_package.zip', have: false }];

// ---------- Escape ----------

test('Escape hides the confirm dialog without running either callback', async () => {
  const page = await withView(view([pkg('full', 'new')]));
  await page.click('btnAll');
  assert.deepEqual(page.openDialogs(), ['dlgConfirm']);
  await page.key('Escape');
  assert.deepEqual(page.openDialogs(), []);
  assert.equal(page.callsOf('goDownload').length, 0);
  assert.equal(page.text('btnAll'), 'Alle herunterladen');
  // The callbacks are gone as well: a later click of the hidden button does nothing.
  page.$('cYes').click();
  await settle();
  assert.equal(page.callsOf('goDownload').length, 0);
});

test('Escape hides every shown dialog, the uninstall confirm included', async () => {
  const page = await withView(view([pkg('software', 'current')]));
  await page.click('btnSettings');
  await page.click('sMore');
  await page.click('sUninstall');
  assert.deepEqual(page.openDialogs(), ['dlgConfirm']);
  assert.equal(page.text('cTitle'), 'Pultwacht deinstallieren?');
  assert.deepEqual([...page.$('cBody').querySelectorAll('p')].map((p) => p.textContent),
    ['Programm, Verknüpfungen, Autostart und Einstellungen werden entfernt.', 'Heruntergeladene grandMA3-Dateien bleiben erhalten.']);
  assert.equal(page.text('cYes'), 'Deinstallieren');
  page.$('dlgMsg').hidden = false;   // two layers at once
  await page.key('Escape');
  assert.deepEqual(page.openDialogs(), []);
  assert.equal(page.callsOf('goUninstall').length, 0);
});

test('uninstall runs only on its yes button', async () => {
  const page = await withView(view([pkg('software', 'current')]));
  await page.click('btnSettings');
  await page.click('sUninstall');
  await page.click('cYes');
  assert.equal(page.callsOf('goUninstall').length, 1);
  assert.deepEqual(page.openDialogs(), []);
});

// ---------- older versions ----------

test('older versions: list, ticks, button texts and the download', async () => {
  const v = view([pkg('software', 'current'), pkg('full', 'new')]);
  const page = await withView(v, { goListOld: (key) => (key === 'software' ? OLD_SOFTWARE : OLD_FULL) });
  await page.click('btnOld');
  assert.deepEqual(page.openDialogs(), ['dlgOld']);
  assert.deepEqual([...page.$('oPkg').options].map((o) => [o.value, o.textContent]),
    [['software', 'grandMA3 Software'], ['full', 'grandMA3 Full Package']]);
  assert.deepEqual(page.callsOf('goListOld'), [['software']]);
  assert.equal(page.text('oCount'), '(3)');

  const rows = [...page.$('oList').querySelectorAll('.orow')];
  assert.deepEqual(rows.map((r) => r.querySelector('b').textContent), ['Version 2.0.2.0', 'Version 2.0.0.1', 'Version 1.9.7.0']);
  assert.deepEqual(rows.map((r) => r.querySelector('.orow-file').textContent),
    ['\u2713  Liegt schon im Download-Ordner', 'grandMA3_stick_v2.0.0.1.zip', 'grandMA3_stick_v1.9.7.0.zip']);
  assert.equal(page.$('oGo').disabled, true);
  assert.equal(page.text('oGo'), 'Herunterladen');
  assert.equal(page.$('oAll').disabled, false);
  assert.equal(page.text('oAll'), 'Alle auswählen');
  assert.equal(page.text('oHint'), 'Ziel: ' + DIR + 'Mit dem Download akzeptieren Sie die EULA von MA Lighting.');

  await page.tick(rows[2].querySelector('input'));
  assert.equal(page.$('oGo').disabled, false);
  assert.equal(page.text('oGo'), 'Herunterladen');
  assert.ok(rows[2].classList.contains('on'));
  await page.tick(rows[0].querySelector('input'));
  assert.equal(page.text('oGo'), 'Herunterladen (2)');
  await page.click('oAll');
  assert.equal(page.text('oGo'), 'Herunterladen (3)');
  assert.equal(page.text('oAll'), 'Auswahl aufheben');
  await page.click('oAll');
  assert.equal(page.$('oGo').disabled, true);
  assert.ok(rows.every((r) => !r.classList.contains('on') && !r.querySelector('input').checked));

  await page.tick(rows[2].querySelector('input'));
  await page.tick(rows[1].querySelector('input'));
  await page.click('oGo');
  assert.deepEqual(page.openDialogs(), []);
  assert.deepEqual(page.callsOf('goDownloadOld'), [['software', ['2.0.0.1', '1.9.7.0']]], 'list order, not tick order');
  assert.equal(page.text('btnAll'), 'Abbrechen');
});

test('older versions: only the answer for the last selected package is shown', async () => {
  const v = view([pkg('software', 'current'), pkg('full', 'new')]);
  const pending = { software: [], full: [] };
  const page = await withView(v, {
    goListOld: (key) => { const d = deferred(); pending[key].push(d); return d.promise; },
  });
  await page.click('btnOld');
  assert.equal(page.text('oList'), 'Suche ältere Versionen …');
  await page.select('oPkg', 'full');
  await page.select('oPkg', 'software');
  await page.select('oPkg', 'full');
  // Answers arrive out of order; only the last choice's may show.
  pending.full[1].resolve(OLD_FULL);
  await settle();
  pending.software[0].resolve(OLD_SOFTWARE);
  pending.full[0].resolve(OLD_FULL);
  pending.software[1].resolve(OLD_SOFTWARE);
  await settle();
  assert.equal(page.$('oPkg').value, 'full');
  assert.deepEqual([...page.$('oList').querySelectorAll('b')].map((b) => b.textContent), ['Version 2.0.2.0']);
  assert.equal(page.text('oCount'), '(1)');
  assert.equal(page.$('oList').textContent.includes('grandMA3_v2.0.2.0_full_package.zip'), true);
});

test('older versions: an earlier listing of the same package that answers late is dropped', async () => {
  // Opened, closed and opened again: two listings of the same package are under way. The
  // earlier one answering last must not draw its list over the later one (a box the user
  // ticks in between would be drawn anew under the pointer).
  const v = view([pkg('software', 'current'), pkg('full', 'new')]);
  const pending = [];
  const page = await withView(v, {
    goListOld: () => { const d = deferred(); pending.push(d); return d.promise; },
  });
  await page.click('btnOld');
  await page.click('oCancel');
  await page.click('btnOld');
  assert.deepEqual(page.callsOf('goListOld'), [['software'], ['software']]);
  pending[1].resolve(OLD_SOFTWARE);
  await settle();
  const row = page.$('oList').querySelector('.orow[data-version="1.9.7.0"]');
  await page.tick(row.querySelector('input'));
  pending[0].resolve(OLD_FULL);
  await settle();
  assert.equal(page.$('oList').querySelector('.orow[data-version="1.9.7.0"]'), row, 'the row the user ticked stays');
  assert.equal(page.text('oCount'), '(3)');
  assert.equal(page.$('oGo').disabled, false);
});

test('older versions: the chosen package is remembered between openings', async () => {
  const v = view([pkg('software', 'current'), pkg('full', 'new')]);
  const page = await withView(v, { goListOld: () => [] });
  await page.click('btnOld');
  await page.select('oPkg', 'full');
  await page.click('oCancel');
  assert.deepEqual(page.openDialogs(), []);
  await page.click('btnOld');
  assert.equal(page.$('oPkg').value, 'full');
  assert.deepEqual(page.callsOf('goListOld').at(-1), ['full']);
});

const OLD_EMPTY_AND_ERROR = [
  { name: 'no older versions', answer: () => [], text: 'Für dieses Paket sind auf malighting.com keine älteren Versionen online.', err: false },
  { name: 'no answer (null)', answer: () => null, text: 'Für dieses Paket sind auf malighting.com keine älteren Versionen online.', err: false },
  { name: 'a rejection', answer: () => { throw new Error('Bitte zuerst auf neue Version prüfen.'); }, text: 'Bitte zuerst auf neue Version prüfen.', err: true },
];

for (const c of OLD_EMPTY_AND_ERROR) {
  test(`older versions: ${c.name}`, async () => {
    const page = await withView(view([pkg('full', 'new')]), { goListOld: c.answer });
    await page.click('btnOld');
    assert.equal(page.text('oList'), c.text);
    assert.equal(page.$('oList').firstElementChild.classList.contains('err'), c.err);
    assert.equal(page.text('oCount'), '');
    assert.equal(page.$('oAll').disabled, true);
    assert.equal(page.$('oGo').disabled, true);
  });
}

test('older versions: the Stapelo line shows only for the stick software with an option on', async () => {
  const line = 'Die Versionen werden zusätzlich an den Stapelo übergeben. Die dort aktive Version bleibt unverändert.';
  for (const [opts, key, expected] of [
    [{ stapelo: true }, 'software', true],
    [{ vielfalto: true }, 'software', true],
    [{}, 'software', false],
    [{ stapelo: true, vielfalto: true }, 'full', false],
  ]) {
    const v = view([pkg('software', 'current'), pkg('full', 'new')]);
    const page = await withView(v, { goListOld: () => [] }, { settings: settings(opts) });
    await page.click('btnOld');
    await page.select('oPkg', key);
    assert.equal(page.text('oHint').endsWith(line), expected, JSON.stringify([opts, key]));
  }
});

test('older versions with no package in the view: a message instead of the dialog', async () => {
  const page = await withView(view([]));
  await page.click('btnOld');
  assert.deepEqual(page.openDialogs(), ['dlgMsg']);
  assert.equal(page.text('mTitle'), 'Keine Pakete aktiviert');
  assert.equal(page.text('mBody'), 'Bitte in den Einstellungen mindestens ein Paket auswählen.');
  assert.equal(page.callsOf('goListOld').length, 0);
});

test('older versions: a rejected start clears busy and says "Download nicht möglich"', async () => {
  const page = await withView(view([pkg('full', 'new')]), {
    goListOld: () => OLD_FULL,
    goDownloadOld: () => { throw new Error('Es läuft bereits ein Download.'); },
  });
  await page.click('btnOld');
  await page.tick(page.$('oList').querySelector('input'));
  await page.click('oGo');
  assert.equal(page.text('btnAll'), 'Alle herunterladen');
  assert.deepEqual(page.openDialogs(), ['dlgMsg']);
  assert.equal(page.text('mTitle'), 'Download nicht möglich');
  assert.equal(page.text('mBody'), 'Es läuft bereits ein Download.');
});

// ---------- stick ----------

const DRIVE_A = { root: '/media/anna/STICK', name: 'STICK (sdb1)', label: 'STICK', size: 15.5 * GiB, free: 3 * GiB };
const DRIVE_B = { root: '/media/anna/MA3', name: 'MA3 (sdc1)', label: 'MA3', size: 2000 * GiB, free: 1234.56 * GiB };

async function stickPage(answers, state = 'current') {
  const page = await withView(view([pkg('software', state)]), answers);
  await page.click(page.buttonByText(page.row('software'), 'Auf Stick entpacken'));
  return page;
}

test('stick dialog: exactly one drive is chosen at once and "Weiter" is enabled', async () => {
  const page = await stickPage({ goListSticks: () => [DRIVE_A] });
  assert.deepEqual(page.openDialogs(), ['dlgStick']);
  const rows = [...page.$('kList').querySelectorAll('.drive')];
  assert.equal(rows.length, 1);
  assert.equal(rows[0].querySelector('.usb').textContent, 'USB');
  assert.equal(rows[0].querySelector('b').textContent, 'STICK (sdb1)');
  assert.equal(rows[0].querySelector('.drive-size').textContent, '15,5 GB  \u00b7  3 GB frei');
  assert.ok(rows[0].classList.contains('on'));
  assert.equal(rows[0].querySelector('input').checked, true);
  assert.equal(page.$('kGo').disabled, false);
});

test('stick dialog: several drives need a choice; refreshing keeps it while the drive is there', async () => {
  let list = [DRIVE_A, DRIVE_B];
  const page = await stickPage({ goListSticks: () => list });
  let rows = [...page.$('kList').querySelectorAll('.drive')];
  assert.equal(page.$('kGo').disabled, true);
  assert.ok(rows.every((r) => !r.classList.contains('on')));
  assert.equal(rows[1].querySelector('.drive-size').textContent, '2.000 GB  \u00b7  1.234,6 GB frei');

  await page.tick(rows[1].querySelector('input'));
  assert.equal(page.$('kGo').disabled, false);
  assert.deepEqual(rows.map((r) => r.classList.contains('on')), [false, true]);

  await page.click('kRefresh');
  rows = [...page.$('kList').querySelectorAll('.drive')];
  assert.deepEqual(rows.map((r) => r.classList.contains('on')), [false, true], 'choice kept');
  assert.equal(page.$('kGo').disabled, false);

  list = [DRIVE_A, { ...DRIVE_B, root: '/media/anna/OTHER' }];
  await page.click('kRefresh');
  assert.equal(page.$('kGo').disabled, true, 'the chosen drive is gone');
});

for (const [name, answer] of [['null', () => null], ['an empty list', () => []]]) {
  test(`stick dialog: no drive (${name})`, async () => {
    const page = await stickPage({ goListSticks: answer });
    assert.equal(page.$('kGo').disabled, true);
    assert.deepEqual([...page.$('kList').children].map((n) => n.textContent),
      ['Kein USB-Stick gefunden.', 'Stick einstecken und „Aktualisieren“ klicken.']);
  });
}

test('stick dialog: says it is looking until the answer; only the latest listing is drawn', async () => {
  const answers = [];
  const page = await stickPage({ goListSticks: () => { const d = deferred(); answers.push(d); return d.promise; } });
  assert.deepEqual([...page.$('kList').children].map((n) => n.textContent), ['Suche USB-Sticks …']);
  assert.equal(page.$('kGo').disabled, true);
  answers[0].resolve([DRIVE_A]);
  await settle();
  assert.equal(page.$('kGo').disabled, false);

  // A refresh while the drive is chosen: "Weiter" waits for the new list.
  await page.click('kRefresh');
  assert.equal(page.$('kGo').disabled, true);
  assert.equal(page.text('kList'), 'Suche USB-Sticks …');
  await page.click('kRefresh');
  answers[2].resolve([DRIVE_B]);
  await settle();
  // The slower, older listing answers last and is dropped.
  answers[1].resolve([DRIVE_A]);
  await settle();
  const rows = [...page.$('kList').querySelectorAll('.drive')];
  assert.deepEqual(rows.map((r) => r.dataset.root), [DRIVE_B.root]);
  assert.equal(page.$('kGo').disabled, false, 'the only drive is chosen');
  answers[1].reject(new Error('zu spät'));
  await settle();
  assert.equal(page.$('kList').querySelectorAll('.drive').length, 1);
});

const STICK_CONFIRM = [
  { state: 'current', download: false },
  { state: 'new', download: true },
  { state: 'gone', download: true },
];

for (const c of STICK_CONFIRM) {
  test(`stick confirm with the stick software ${c.state}`, async () => {
    const page = await stickPage({ goListSticks: () => [DRIVE_A] }, c.state);
    await page.click('kGo');
    assert.deepEqual(page.openDialogs(), ['dlgConfirm']);
    assert.equal(page.text('cTitle'), 'Auf STICK (sdb1) entpacken?');
    const paras = [...page.$('cBody').querySelectorAll('p')].map((p) => p.textContent);
    assert.deepEqual(paras, [
      'Die grandMA3 Software ' + VERSION + ' wird direkt ins Hauptverzeichnis von STICK (sdb1) entpackt.',
      ...(c.download ? ['Die grandMA3 Software wird vorher heruntergeladen.'] : []),
      'Vorhandene Dateien bleiben erhalten, nur gleichnamige Dateien werden ersetzt.',
    ]);
    assert.equal(page.text('cYes'), 'Entpacken');
    await page.click('cYes');
    assert.deepEqual(page.callsOf('goToStick'), [[DRIVE_A.root]]);
    assert.equal(page.text('btnAll'), 'Abbrechen');
  });
}

test('a rejected stick start clears busy and says "Nicht möglich"', async () => {
  const page = await stickPage({
    goListSticks: () => [DRIVE_A],
    goToStick: () => Promise.reject(new Error('Der Stick ist nicht mehr eingesteckt.')),
  });
  await page.click('kGo');
  await page.click('cYes');
  assert.equal(page.text('btnAll'), 'Alle herunterladen');
  assert.equal(page.text('mTitle'), 'Nicht möglich');
  assert.equal(page.text('mBody'), 'Der Stick ist nicht mehr eingesteckt.');
});

// ---------- ejecting the stick ----------

const EJECTED = 'Der Stick kann jetzt abgezogen werden.';
const FILE_OPEN = 'Auf dem Stick ist noch eine Datei geöffnet. Bitte das Programm schließen, das sie benutzt, und dann noch einmal auswerfen.';

// A stick job started from the dialog and finished.
async function finishedStick(answers) {
  const page = await stickPage({ goListSticks: () => [DRIVE_A, DRIVE_B], ...answers });
  await page.tick(page.$('kList').querySelectorAll('.drive input')[1]);
  await page.click('kGo');
  await page.click('cYes');
  await page.emit('onDone', {
    errors: [], view: view([pkg('software', 'current')]),
    stick: 'grandMA3 Software ' + VERSION + ' ist auf MA3 (sdc1) entpackt.',
  });
  return page;
}

test('a finished stick offers "Stick auswerfen" for the stick the job wrote to', async () => {
  const answer = deferred();
  const page = await finishedStick({ goEjectStick: () => answer.promise });
  assert.deepEqual(page.openDialogs(), ['dlgMsg']);
  assert.equal(page.text('mEject'), 'Stick auswerfen');
  assert.equal(page.callsOf('goEjectStick').length, 0, 'nothing ejected before the click');

  await page.click('mEject');
  assert.deepEqual(page.callsOf('goEjectStick'), [[DRIVE_B.root]]);
  assert.equal(page.$('mEject').disabled, true);
  assert.equal(page.text('mEjectText'), 'Wird ausgeworfen …');
  assert.equal(page.text('status'), 'Werfe den Stick aus …');

  answer.resolve(EJECTED);
  await settle();
  assert.equal(page.text('mEjectText'), EJECTED);
  assert.equal(page.$('mEject').disabled, true, 'nothing left to eject');
  assert.equal(page.text('status'), 'Stick ausgeworfen.');
});

test('a refused eject says why and offers the button again', async () => {
  let refuse = true;
  const page = await finishedStick({
    goEjectStick: () => { if (refuse) throw new Error(FILE_OPEN); return EJECTED; },
  });
  await page.click('mEject');
  assert.equal(page.text('mEjectText'), FILE_OPEN);
  assert.ok(page.$('mEjectText').classList.contains('err'));
  assert.equal(page.$('mEject').disabled, false);
  assert.equal(page.text('status'), 'Stick nicht ausgeworfen.');

  refuse = false;
  await page.click('mEject');
  assert.equal(page.text('mEjectText'), EJECTED);
  assert.ok(!page.$('mEjectText').classList.contains('err'));
  assert.deepEqual(page.callsOf('goEjectStick'), [[DRIVE_B.root], [DRIVE_B.root]]);
});

test('a stick job that failed offers no eject', async () => {
  const page = await stickPage({ goListSticks: () => [DRIVE_A] });
  await page.click('kGo');
  await page.click('cYes');
  await page.emit('onDone', { errors: ['Entpacken: Der Stick ist voll.'], view: view([pkg('software', 'current')]) });
  assert.equal(page.text('mTitle'), 'Nicht alles hat geklappt');
  assert.equal(page.$('mBody').querySelector('button'), null);
});

// ---------- settings ----------

test('settings dialog shows the record', async () => {
  const s = settings({ enabled: { software: true, onpc_win: false }, desktop: true, autostart: false, stapelo: true, vielfalto: false });
  const page = await withView(view([pkg('software', 'current')]), {}, { settings: s });
  await page.click('btnSettings');
  assert.deepEqual(page.openDialogs(), ['dlgSettings']);
  const boxes = [...page.$('sPkgs').querySelectorAll('label')];
  assert.deepEqual(boxes.map((b) => [b.textContent, b.querySelector('input').checked]),
    CATALOGUE.map((c) => [c.name, c.key !== 'onpc_win']), 'unticked only where the map says false');
  assert.equal(page.$('sDir').value, DIR);
  assert.equal(page.$('sDir').getAttribute('spellcheck'), 'false');
  assert.deepEqual(['sDesktop', 'sAuto', 'sStapelo', 'sVielfalto'].map((id) => page.$(id).checked), [true, false, true, false]);
  assert.equal(page.shown('sMoreBox'), false);
  assert.ok(page.$('sAuto').parentElement.textContent.startsWith('Mit Windows starten'));
  await page.click('sMore');
  assert.equal(page.shown('sMoreBox'), true);
  await page.click('sMore');
  assert.equal(page.shown('sMoreBox'), false);
});

for (const [name, opts, red] of [
  ['available', { stapeloAvailable: true }, false],
  ['not set up but switched on', { stapeloAvailable: false, vielfalto: true }, false],
  ['not set up', { stapeloAvailable: false }, true],
]) {
  test(`settings: Stapelo hint when ${name}`, async () => {
    const page = await withView(view([]), {}, { settings: settings(opts) });
    await page.click('btnSettings');
    const hint = page.$('sStapeloHint');
    assert.equal(hint.classList.contains('err'), red);
    assert.equal(hint.textContent, red
      ? 'Stapelo ist auf diesem Rechner nicht eingerichtet (ab Version 0.99 nötig, einmal starten).'
      : 'Jede heruntergeladene grandMA3 Software wird zusätzlich im Stapelo (ab 0.99) im Ordner „Wachtfirmware“ abgelegt, sobald eine der beiden Optionen an ist.');
  });
}

test('settings: folder picker, save sends the record and redraws from the answer', async () => {
  const saved = settings({ downloadDir: '/data/ma3', autostart: true });
  const newView = view([pkg('full', 'new')], { downloadDir: '/data/ma3' });
  const page = await withView(view([pkg('software', 'current')]), {
    goSaveSettings: () => ({ settings: saved, view: newView }),
  });
  await page.click('btnSettings');
  await page.click('sBrowse');
  assert.deepEqual(page.callsOf('goChooseFolder'), [[DIR]]);
  await page.emit('onFolder', { ok: false, path: '' });
  assert.equal(page.$('sDir').value, DIR);
  await page.emit('onFolder', { ok: true, path: '/data/ma3' });
  assert.equal(page.$('sDir').value, '/data/ma3');

  const boxes = [...page.$('sPkgs').querySelectorAll('input')];
  await page.tick(boxes[0], false);
  await page.tick(page.$('sAuto'), true);
  await page.click('sSave');
  assert.deepEqual(page.callsOf('goSaveSettings'), [[{
    enabled: { software: false, onpc_win: true, full: true, onpc_mac: true, viz_key: true },
    downloadDir: '/data/ma3',
    desktop: true,
    autostart: true,
    stapelo: false,
    vielfalto: false,
  }]]);
  assert.deepEqual(page.openDialogs(), []);
  assert.equal(page.text('status'), 'Einstellungen gespeichert.');
  assert.equal(page.text('path'), 'Speicherort: /data/ma3');
  assert.ok(page.row('full'));
  assert.equal(page.row('software'), null);
  // The next opening shows the stored record.
  await page.click('btnSettings');
  assert.equal(page.$('sAuto').checked, true);
});

test('settings: the save button says it is saving and takes no second save until the answer', async () => {
  const answer = deferred();
  const saved = settings({ autostart: true });
  const page = await withView(view([pkg('software', 'current')]), { goSaveSettings: () => answer.promise });
  await page.click('btnSettings');
  await page.tick(page.$('sAuto'), true);
  await page.click('sSave');
  assert.equal(page.text('sSave'), 'Wird gespeichert …');
  assert.equal(page.$('sSave').disabled, true);
  page.window.eval("document.getElementById('sSave').dispatchEvent(new Event('click'))");
  await settle();
  assert.equal(page.callsOf('goSaveSettings').length, 1);

  // Closed and opened again meanwhile: still saving, the edits still shown.
  await page.key('Escape');
  await page.click('btnSettings');
  assert.deepEqual(page.openDialogs(), ['dlgSettings']);
  assert.equal(page.$('sAuto').checked, true);
  assert.equal(page.text('sSave'), 'Wird gespeichert …');

  answer.resolve({ settings: saved, view: view([pkg('software', 'current')]) });
  await settle();
  assert.deepEqual(page.openDialogs(), []);
  assert.equal(page.text('status'), 'Einstellungen gespeichert.');
  await page.click('btnSettings');
  assert.equal(page.text('sSave'), 'Speichern');
  assert.equal(page.$('sSave').disabled, false);
});

test('settings: a rejected save re-reads the state and shows each line', async () => {
  const after = view([pkg('viz_key', 'new')]);
  let inits = 0;
  const page = await loadPage({
    answers: {
      goInit: () => {
        inits += 1;
        return inits === 1
          ? init({ view: view([pkg('software', 'current')]), hasResult: true })
          : init({ view: after, hasResult: true, settings: settings({ stapelo: false, stapeloAvailable: false }) });
      },
      goSaveSettings: () => { throw new Error('Autostart: geht nicht\nDesktop-Verknüpfung: geht auch nicht'); },
    },
  });
  await page.click('btnSettings');
  await page.tick(page.$('sStapelo'), true);
  await page.click('sSave');
  assert.equal(page.callsOf('goInit').length, 2);
  assert.deepEqual(page.openDialogs(), ['dlgMsg']);
  assert.equal(page.text('mTitle'), 'Einstellungen');
  const p = page.$('mBody').querySelector('p');
  assert.equal(p.querySelectorAll('br').length, 1);
  assert.equal(p.textContent, 'Autostart: geht nichtDesktop-Verknüpfung: geht auch nicht');
  assert.ok(page.row('viz_key'), 'drawn from the re-read view');
  await page.click('mOk');
  await page.click('btnSettings');
  assert.equal(page.$('sStapelo').checked, false, 'shows the state the program reached');
  assert.equal(page.text('sSave'), 'Speichern');
  assert.equal(page.$('sSave').disabled, false);
});

test('settings: "Abbrechen" discards edits; "Verlauf zurücksetzen" redraws and keeps the dialog', async () => {
  const page = await withView(view([pkg('software', 'current', { have: VERSION })]), {
    goResetHistory: () => view([pkg('software', 'new')]),
  });
  await page.click('btnSettings');
  page.$('sDir').value = '/tmp/elsewhere';
  await page.click('sCancel');
  assert.deepEqual(page.openDialogs(), []);
  assert.equal(page.callsOf('goSaveSettings').length, 0);
  await page.click('btnSettings');
  assert.equal(page.$('sDir').value, DIR);

  await page.click('sMore');
  await page.click('sReset');
  assert.equal(page.callsOf('goResetHistory').length, 1);
  assert.equal(page.text('status'), 'Verlauf zurückgesetzt.');
  assert.deepEqual(page.openDialogs(), ['dlgSettings']);
  assert.equal(page.rowButtons('software')[0].textContent, 'Herunterladen');
});
