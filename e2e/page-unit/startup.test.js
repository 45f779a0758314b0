'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, assemble, init, view, pkg, deferred, firstPaint, EMPTY_VIEW, DIR, VERSION } = require('./harness');

test('assembly leaves no marker behind and keeps the page script inline', () => {
  const html = assemble();
  assert.doesNotMatch(html, /\{\{[A-Z0-9]+\}\}|<!--BRIDGE-->|<!--INLINE:/);
  assert.match(html, /<html lang="de">/);
  assert.match(html, /<title>Pultwacht<\/title>/);
  // The version reaches both the footer and the script's badge decision.
  assert.equal(html.split('0.96 Beta').length - 1, 2);
});

for (const [version, shown] of [['0.96 Beta', true], ['1.0 BETA 2', true], ['1.0', false], ['0.97 RC', false]]) {
  test(`BETA badge for version text "${version}": ${shown ? 'shown' : 'hidden'}`, async () => {
    const page = await loadPage({ version });
    assert.equal(page.shown('beta'), shown);
    assert.equal(page.text('beta'), 'BETA');
  });
}

test('start without a held result: frame drawn from goInit, then a check starts', async () => {
  const page = await loadPage();
  assert.deepEqual(page.calls.map((c) => c.name), ['goInit', 'goCheck']);
  assert.equal(page.text('status'), 'Suche aktuelle Version …');
  assert.equal(page.text('ver'), '…');
  assert.equal(page.text('path'), 'Speicherort: ' + DIR);
  assert.equal(page.$('btnRefresh').disabled, true);
  assert.equal(page.$('btnAll').disabled, true);
  assert.equal(page.$('btnOld').disabled, true);
  assert.equal(page.$('list').children.length, 0);
  assert.deepEqual(page.openDialogs(), []);
});

test('start with a held result: "Neue Version gefunden." and no check', async () => {
  const v = view([pkg('software', 'new'), pkg('full', 'current')]);
  const page = await loadPage({ answers: { goInit: () => init({ view: v, hasResult: true }) } });
  assert.deepEqual(page.calls.map((c) => c.name), ['goInit']);
  assert.equal(page.text('status'), 'Neue Version gefunden.');
  assert.equal(page.text('ver'), VERSION);
  assert.equal(page.text('checked'), 'Zuletzt geprüft: 07.03.2025 14:05');
  assert.equal(page.text('state'), '1 Paket ist neu');
  assert.equal(page.$('btnAll').disabled, false);
  assert.equal(page.$('btnOld').disabled, false);
  assert.equal(page.$('list').querySelectorAll('.pkg').length, 2);
});

// The program hands the catalogue and the last known view over with the page: they are drawn
// before the first paint, and only after it does the page start the check and ask for the
// settings record (which may wait for Stapelo's files).
test('with start data the rows are drawn before the first paint, the check and goInit come after it', async () => {
  const v = view([pkg('software', 'current'), pkg('full', 'missing')]);
  const start = init({ view: v, settings: null });
  const page = await loadPage({ start, paint: false });
  assert.deepEqual(page.calls, []);
  assert.equal(page.text('ver'), VERSION);
  assert.equal(page.$('list').querySelectorAll('.pkg').length, 2);
  assert.equal(page.text('path'), 'Speicherort: ' + DIR);
  await firstPaint(page.window);
  assert.deepEqual(page.calls.map((c) => c.name), ['goCheck', 'goInit']);
  assert.equal(page.text('status'), 'Suche aktuelle Version …');
  assert.equal(page.$('btnRefresh').disabled, true);
});

test('with start data holding a result: "Neue Version gefunden.", goInit after the paint and no check', async () => {
  const v = view([pkg('software', 'new')]);
  const page = await loadPage({ start: init({ view: v, hasResult: true, settings: null }), paint: false });
  assert.equal(page.text('status'), 'Neue Version gefunden.');
  assert.equal(page.text('state'), '1 Paket ist neu');
  await firstPaint(page.window);
  assert.deepEqual(page.calls.map((c) => c.name), ['goInit']);
});

test('with start data a late goInit brings the settings but never draws over the check\'s result', async () => {
  const late = deferred();
  const old = view([pkg('software', 'current')], { version: '2.0.0.1' });
  const page = await loadPage({ start: init({ view: old, settings: null }), answers: { goInit: () => late.promise } });
  assert.deepEqual(page.calls.map((c) => c.name), ['goCheck', 'goInit']);
  const fresh = view([pkg('software', 'new')]);
  await page.emit('onCheck', { view: fresh });
  assert.equal(page.text('ver'), VERSION);
  // Put together before the check ended: the old view, and a settings folder the view lacks.
  late.resolve(init({ view: old, settings: { downloadDir: '/elsewhere' } }));
  await firstPaint(page.window);
  assert.equal(page.text('ver'), VERSION);
  assert.equal(page.text('state'), '1 Paket ist neu');
  // The settings arrived: the dialog shows them.
  await page.click('btnSettings');
  assert.equal(page.$('sDir').value, '/elsewhere');
});

test('a window that draws no frames still checks: a timer stands in for the first paint', async () => {
  const page = await loadPage({ start: init(), paint: false, frames: false });
  assert.deepEqual(page.calls, []);
  await new Promise((resolve) => setTimeout(resolve, 700));
  assert.deepEqual(page.calls.map((c) => c.name), ['goCheck', 'goInit']);
});

test('folder line falls back to the settings folder, then to nothing', async () => {
  const noDirView = { ...EMPTY_VIEW, downloadDir: '' };
  let page = await loadPage({ answers: { goInit: () => init({ view: noDirView }) } });
  assert.equal(page.text('path'), 'Speicherort: ' + DIR);
  page = await loadPage({
    answers: { goInit: () => init({ view: noDirView, settings: { downloadDir: '' } }) },
  });
  assert.equal(page.text('path'), 'Speicherort: ');
});

test('a settings notice in the view is shown beside the folder; without one nothing is shown', async () => {
  const notice = 'Der Downloadordner „dl“ aus der Einstellungsdatei ist kein absoluter Pfad und wird nicht verwendet; stattdessen wird „' + DIR + '“ verwendet.';
  const page = await loadPage({ answers: { goInit: () => init({ view: { ...EMPTY_VIEW, notice } }) } });
  assert.equal(page.shown('notice'), true);
  assert.equal(page.text('notice'), notice);
  const plain = await loadPage();
  assert.equal(plain.shown('notice'), false);
  assert.equal(plain.text('notice'), '');
});

test('successful check keeps the view, says "Bereit." and draws', async () => {
  const page = await loadPage();
  await page.emit('onCheck', { view: view([pkg('software', 'new'), pkg('onpc_win', 'new')]) });
  assert.equal(page.text('status'), 'Bereit.');
  assert.equal(page.text('ver'), VERSION);
  assert.equal(page.text('state'), '2 Pakete sind neu');
  assert.equal(page.$('btnRefresh').disabled, false);
  assert.equal(page.$('btnAll').disabled, false);
  assert.equal(page.$('btnOld').disabled, false);
  assert.deepEqual(page.openDialogs(), []);
});

test('failed first check: "–", red "Prüfung fehlgeschlagen", message dialog, buttons stay off', async () => {
  const page = await loadPage();
  await page.emit('onCheck', { error: 'Keine Verbindung zum Internet.' });
  assert.equal(page.text('ver'), '\u2013');
  assert.equal(page.text('state'), 'Prüfung fehlgeschlagen');
  assert.ok(page.$('state').classList.contains('err'));
  assert.equal(page.text('status'), 'malighting.com nicht erreichbar.');
  assert.deepEqual(page.openDialogs(), ['dlgMsg']);
  assert.equal(page.text('mTitle'), 'Prüfung fehlgeschlagen');
  assert.equal(page.$('mBody').querySelector('p').textContent, 'Keine Verbindung zum Internet.');
  assert.equal(page.$('btnRefresh').disabled, false);
  assert.equal(page.$('btnAll').disabled, true);
  assert.equal(page.$('btnOld').disabled, true);
  await page.click('mOk');
  assert.deepEqual(page.openDialogs(), []);
});

test('failed later check keeps the last view, its version and its buttons', async () => {
  const v = view([pkg('software', 'new'), pkg('full', 'current')]);
  const page = await loadPage({ answers: { goInit: () => init({ view: v, hasResult: true }) } });
  await page.click('btnRefresh');
  assert.equal(page.callsOf('goCheck').length, 1);
  assert.equal(page.text('status'), 'Suche aktuelle Version …');
  assert.equal(page.text('ver'), VERSION, 'a known version is not replaced by "…"');
  assert.equal(page.$('btnAll').disabled, true);
  await page.emit('onCheck', { error: 'Zeitüberschreitung.' });
  assert.equal(page.text('ver'), VERSION);
  assert.equal(page.text('state'), 'Prüfung fehlgeschlagen');
  assert.equal(page.$('btnAll').disabled, false);
  assert.equal(page.$('btnOld').disabled, false);
  assert.equal(page.$('list').querySelectorAll('.pkg').length, 2);
});

test('a check that fails while a job runs leaves "Abbrechen" pressable and the job\'s buttons off', async () => {
  // Nothing new: only the job keeps the button on.
  const v = view([pkg('software', 'current'), pkg('full', 'gone')]);
  const page = await loadPage({ answers: { goInit: () => init({ view: v, hasResult: true }) } });
  await page.click('btnRefresh');
  await page.click(page.buttonByText(page.row('full'), 'Erneut herunterladen'));
  assert.deepEqual(page.callsOf('goDownload'), [[['full']]]);
  assert.equal(page.text('btnAll'), 'Abbrechen');

  await page.emit('onCheck', { error: 'Zeitüberschreitung.' });
  assert.equal(page.text('state'), 'Prüfung fehlgeschlagen');
  assert.equal(page.text('btnAll'), 'Abbrechen');
  assert.equal(page.$('btnAll').disabled, false);
  assert.equal(page.$('btnRefresh').disabled, true, 'no second check while the job runs');
  assert.equal(page.$('btnOld').disabled, true);
  await page.click('mOk');
  await page.click('btnAll');
  assert.equal(page.callsOf('goCancel').length, 1);
});

test('F5 checks when idle and suppresses the reload; not handled while busy', async () => {
  const v = view([pkg('software', 'new')]);
  const page = await loadPage({ answers: { goInit: () => init({ view: v, hasResult: true }) } });
  assert.equal(await page.key('F5'), true, 'default reload prevented');
  assert.equal(page.callsOf('goCheck').length, 1);
  await page.emit('onCheck', { view: v });
  await page.click(page.rowButtons('software')[0]);   // starts a download: busy
  assert.equal(await page.key('F5'), false, 'browser default left alone while busy');
  assert.equal(page.callsOf('goCheck').length, 1);
});

test('the context menu is suppressed', async () => {
  const page = await loadPage();
  const ev = new page.window.MouseEvent('contextmenu', { bubbles: true, cancelable: true });
  page.$('list').dispatchEvent(ev);
  assert.equal(ev.defaultPrevented, true);
});

test('links call the program', async () => {
  const page = await loadPage();
  await page.click('lnkFolder');
  await page.click('lnkPage');
  assert.equal(page.callsOf('goOpenFolder').length, 1);
  assert.equal(page.callsOf('goOpenPage').length, 1);
  assert.equal(page.text('lnkPage'), 'malighting.com');
});
