'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, init, view, pkg, VERSION, DIR } = require('./harness');

const D = '  \u00b7  ';
const MiB = 1048576;

function withView(v, answers = {}) {
  return loadPage({ answers: { goInit: () => init({ view: v, hasResult: true }), ...answers } });
}

function sub(page, key) {
  return page.$('sub-' + key);
}

test('"Alle herunterladen" asks first, then downloads every new package in view order', async () => {
  const v = view([pkg('software', 'current'), pkg('viz_key', 'new'), pkg('full', 'new'), pkg('onpc_mac', 'missing')]);
  const page = await withView(v);
  await page.click('btnAll');
  assert.deepEqual(page.openDialogs(), ['dlgConfirm']);
  assert.equal(page.text('cTitle'), 'Version ' + VERSION + ' herunterladen?');
  const body = page.$('cBody');
  assert.deepEqual([...body.querySelectorAll('li')].map((li) => li.textContent),
    ['grandMA3 Software für viz-key und net duct', 'grandMA3 Full Package']);
  const hint = body.querySelector('.hint');
  assert.equal(hint.textContent, 'Ziel: ' + DIR + 'Mit dem Download akzeptieren Sie die EULA von MA Lighting.');
  assert.equal(hint.querySelectorAll('br').length, 1);
  assert.equal(page.text('cYes'), 'Herunterladen');
  assert.equal(page.text('cNo'), 'Abbrechen');
  assert.equal(page.callsOf('goDownload').length, 0);

  await page.click('cYes');
  assert.deepEqual(page.openDialogs(), []);
  assert.deepEqual(page.callsOf('goDownload'), [[['viz_key', 'full']]]);
  assert.equal(page.text('btnAll'), 'Abbrechen');
});

test('"Abbrechen" in the confirm dialog starts nothing', async () => {
  const page = await withView(view([pkg('full', 'new')]));
  await page.click('btnAll');
  await page.click('cNo');
  assert.deepEqual(page.openDialogs(), []);
  assert.equal(page.callsOf('goDownload').length, 0);
  assert.equal(page.text('btnAll'), 'Alle herunterladen');
});

test('a rejected download start clears busy before the message shows', async () => {
  const page = await withView(view([pkg('full', 'new')]), {
    goDownload: () => { throw new Error('Es läuft bereits ein Download.'); },
  });
  await page.click(page.rowButtons('full')[0]);
  assert.equal(page.text('btnAll'), 'Alle herunterladen');
  assert.equal(page.$('btnAll').disabled, false);
  assert.equal(page.rowButtons('full')[0].disabled, false);
  assert.deepEqual(page.openDialogs(), ['dlgMsg']);
  assert.equal(page.text('mTitle'), 'Download nicht möglich');
  assert.equal(page.text('mBody'), 'Es läuft bereits ein Download.');
});

test('two-package job: every text of a row carries that row\'s package name', async () => {
  const page = await withView(view([pkg('software', 'new'), pkg('full', 'current')]));
  await page.click(page.rowButtons('software')[0]);

  await page.emit('onJob', { key: 'software', index: 1, count: 2, name: 'grandMA3 Software' });
  assert.equal(page.text('status'), 'Lade 1/2: grandMA3 Software …');
  assert.equal(sub(page, 'software').textContent, 'grandMA3 Software' + D + 'Verbinde …');
  assert.ok(sub(page, 'software').classList.contains('orange'));

  await page.emit('onProgress', { key: 'software', done: 512 * MiB, total: 2048 * MiB });
  assert.equal(sub(page, 'software').textContent,
    'grandMA3 Software' + D + 'Wird geladen' + D + '512 / 2.048 MB  (25 %)');
  assert.equal(page.barWidth('software'), '25%');

  await page.emit('onJob', { key: 'full', index: 2, count: 2, name: 'grandMA3 Full Package' });
  assert.equal(page.text('status'), 'Lade 2/2: grandMA3 Full Package …');
  assert.equal(page.barWidth('full'), '0%', 'a full green bar is emptied');
  assert.equal(page.$('bar-full').classList.contains('green'), false);
  assert.ok(sub(page, 'full').classList.contains('orange'));
  await page.emit('onProgress', { key: 'full', done: 3 * MiB, total: -1 });
  assert.equal(sub(page, 'full').textContent, 'grandMA3 Full Package' + D + 'Wird geladen' + D + '3 MB');
});

const PROGRESS = [
  { name: 'one-package job has no prefix', done: 100 * MiB, total: 400 * MiB, sub: 'Wird geladen' + D + '100 / 400 MB  (25 %)', bar: '25%' },
  { name: 'floor of the percentage', done: 999, total: 1000, sub: 'Wird geladen' + D + '0 / 0 MB  (99 %)', bar: '99%' },
  { name: 'no length announced', done: 5 * MiB, total: -1, sub: 'Wird geladen' + D + '5 MB', bar: '0%' },
  { name: 'a total of 0 shows only the loaded megabytes', done: 7 * MiB, total: 0, sub: 'Wird geladen' + D + '7 MB', bar: '0%' },
  { name: 'more done than the total stays at 100 %', done: 30 * MiB, total: 20 * MiB, sub: 'Wird geladen' + D + '30 / 20 MB  (100 %)', bar: '100%' },
  { name: 'thousands separated by a point', done: 1536 * MiB, total: 1234567 * MiB, sub: 'Wird geladen' + D + '1.536 / 1.234.567 MB  (0 %)', bar: '0%' },
];

for (const c of PROGRESS) {
  test(`onProgress: ${c.name}`, async () => {
    const page = await withView(view([pkg('full', 'new')]));
    await page.click(page.rowButtons('full')[0]);
    await page.emit('onJob', { key: 'full', index: 1, count: 1, name: 'grandMA3 Full Package' });
    assert.equal(sub(page, 'full').textContent, 'Verbinde …');
    await page.emit('onProgress', { key: 'full', done: c.done, total: c.total });
    assert.equal(sub(page, 'full').textContent, c.sub);
    assert.equal(page.barWidth('full'), c.bar);
  });
}

test('a continued file starts its row at the part already there and says so until it is done', async () => {
  const page = await withView(view([pkg('software', 'new'), pkg('full', 'new')]));
  await page.click(page.rowButtons('software')[0]);
  await page.emit('onJob', { key: 'software', index: 1, count: 2, name: 'grandMA3 Software' });
  await page.emit('onResume', { key: 'software', done: 900 * MiB, total: 1024 * MiB });
  assert.equal(sub(page, 'software').textContent,
    'grandMA3 Software' + D + 'Wird fortgesetzt' + D + '900 / 1.024 MB  (87 %)');
  assert.equal(page.barWidth('software'), '87%');
  await page.emit('onProgress', { key: 'software', done: 1000 * MiB, total: 1024 * MiB });
  assert.equal(sub(page, 'software').textContent,
    'grandMA3 Software' + D + 'Wird fortgesetzt' + D + '1.000 / 1.024 MB  (97 %)');
  assert.equal(page.barWidth('software'), '97%');

  // The next file of the job is a download of its own.
  await page.emit('onJob', { key: 'full', index: 2, count: 2, name: 'grandMA3 Full Package' });
  await page.emit('onProgress', { key: 'full', done: 3 * MiB, total: 12 * MiB });
  assert.equal(sub(page, 'full').textContent, 'grandMA3 Full Package' + D + 'Wird geladen' + D + '3 / 12 MB  (25 %)');

  // A later job on the same package starts plain again.
  await page.emit('onDone', { errors: null, view: view([pkg('software', 'new'), pkg('full', 'new')]) });
  await page.click(page.rowButtons('software')[0]);
  await page.emit('onJob', { key: 'software', index: 1, count: 1, name: 'grandMA3 Software' });
  await page.emit('onProgress', { key: 'software', done: 10 * MiB, total: 1024 * MiB });
  assert.equal(sub(page, 'software').textContent, 'Wird geladen' + D + '10 / 1.024 MB  (0 %)');
});

test('stick events: unpacking texts, 0 % without a total, capped at 100 %', async () => {
  const page = await withView(view([pkg('software', 'current')]));
  await page.emit('onStapelo', { key: 'software' });
  assert.equal(sub(page, 'software').textContent, 'Wird an den Stapelo übergeben …');
  assert.ok(sub(page, 'software').classList.contains('orange'));
  assert.equal(page.text('status'), 'Übergebe an Stapelo …');

  await page.emit('onStick', { key: 'software', step: 'extract', stick: 'STICK (sdb1)' });
  assert.equal(sub(page, 'software').textContent, 'Wird auf STICK (sdb1) entpackt …');
  assert.equal(page.text('status'), 'Entpacke auf STICK (sdb1) …');
  assert.equal(page.barWidth('software'), '0%');
  assert.equal(page.$('bar-software').classList.contains('green'), false);

  for (const [done, total, text, bar] of [
    [10 * MiB, 40 * MiB, 'Entpacken' + D + '10 / 40 MB  (25 %)', '25%'],
    [10 * MiB, 0, 'Entpacken' + D + '10 / 0 MB  (0 %)', '0%'],
    [50 * MiB, 40 * MiB, 'Entpacken' + D + '50 / 40 MB  (100 %)', '100%'],
  ]) {
    await page.emit('onStickProgress', { key: 'software', done, total });
    assert.equal(sub(page, 'software').textContent, text);
    assert.equal(page.barWidth('software'), bar);
  }
});

test('stick flush step: the bar stays, the texts say the data is being written', async () => {
  const page = await withView(view([pkg('software', 'current')]));
  await page.emit('onStick', { key: 'software', step: 'extract', stick: 'STICK (sdb1)' });
  await page.emit('onStickProgress', { key: 'software', done: 40 * MiB, total: 40 * MiB });
  await page.emit('onStick', { key: 'software', step: 'flush', stick: 'STICK (sdb1)' });
  assert.equal(sub(page, 'software').textContent, 'Wird auf STICK (sdb1) geschrieben …');
  assert.equal(page.text('status'), 'Schreibe auf STICK (sdb1) …');
  assert.equal(page.barWidth('software'), '100%');
});

test('stick check step: the bar starts again and the row says the files are being checked', async () => {
  const page = await withView(view([pkg('software', 'current')]));
  await page.emit('onStick', { key: 'software', step: 'flush', stick: 'STICK (sdb1)' });
  await page.emit('onStickProgress', { key: 'software', done: 40 * MiB, total: 40 * MiB, step: 'extract' });
  await page.emit('onStick', { key: 'software', step: 'check', stick: 'STICK (sdb1)' });
  assert.equal(sub(page, 'software').textContent, 'Wird geprüft …');
  assert.equal(page.text('status'), 'Prüfe die Daten auf STICK (sdb1) …');
  assert.equal(page.barWidth('software'), '0%');

  for (const [done, text, bar] of [
    [0, 'Wird geprüft' + D + '0 / 40 MB  (0 %)', '0%'],
    [30 * MiB, 'Wird geprüft' + D + '30 / 40 MB  (75 %)', '75%'],
    [40 * MiB, 'Wird geprüft' + D + '40 / 40 MB  (100 %)', '100%'],
  ]) {
    await page.emit('onStickProgress', { key: 'software', done, total: 40 * MiB, step: 'check' });
    assert.equal(sub(page, 'software').textContent, text);
    assert.equal(page.barWidth('software'), bar);
  }
  assert.equal(page.text('status'), 'Prüfe die Daten auf STICK (sdb1) …');
});

test('events for a package without a row change only the status', async () => {
  const page = await withView(view([pkg('full', 'current')]));
  const before = page.$('list').innerHTML;
  await page.emit('onJob', { key: 'software', index: 1, count: 1, name: 'grandMA3 Software' });
  assert.equal(page.text('status'), 'Lade 1/1: grandMA3 Software …');
  await page.emit('onProgress', { key: 'software', done: 1, total: 2 });
  await page.emit('onStick', { key: 'software', step: 'extract', stick: 'STICK (sdb1)' });
  assert.equal(page.text('status'), 'Entpacke auf STICK (sdb1) …');
  await page.emit('onStickProgress', { key: 'software', done: 1, total: 2 });
  await page.emit('onStapelo', { key: 'software' });
  assert.equal(page.text('status'), 'Übergebe an Stapelo …');
  assert.equal(page.$('list').innerHTML, before);
});

const DONE = [
  {
    name: 'errors with loaded older versions',
    payload: { errors: ['grandMA3 Software 2.0.0.1: Datei ist zu klein', 'Download abgebrochen.'], old: ['grandMA3 Software 2.0.2.0'] },
    status: 'Fertig mit Fehlern.', title: 'Nicht alles hat geklappt',
    paragraphs: ['\u2713  Geladen: grandMA3 Software 2.0.2.0', 'grandMA3 Software 2.0.0.1: Datei ist zu klein', 'Download abgebrochen.'],
  },
  {
    name: 'errors without older versions',
    payload: { errors: ['grandMA3 Full Package: Datei ist zu klein'], old: null },
    status: 'Fertig mit Fehlern.', title: 'Nicht alles hat geklappt',
    paragraphs: ['grandMA3 Full Package: Datei ist zu klein'],
  },
  {
    name: 'a finished stick',
    payload: { errors: [], stick: 'grandMA3 Software 2.1.1.5 ist auf STICK (sdb1) entpackt.' },
    status: 'Stick fertig.', title: 'Stick ist fertig',
    paragraphs: ['\u2713  grandMA3 Software 2.1.1.5 ist auf STICK (sdb1) entpackt.',
      'Der Stick kann jetzt abgezogen werden. Bitte vorher in Windows „Auswerfen“ wählen.'],
  },
  {
    name: 'loaded older versions',
    payload: { errors: null, old: ['grandMA3 Software 2.0.2.0', 'grandMA3 Software 1.9.7.0'] },
    status: 'Download fertig.', title: 'Ältere Version geladen',
    items: ['grandMA3 Software 2.0.2.0', 'grandMA3 Software 1.9.7.0'],
    paragraphs: ['Gespeichert in: ' + DIR],
  },
  {
    name: 'plain download',
    payload: { errors: null },
    status: 'Download fertig.', title: null,
  },
];

for (const c of DONE) {
  test(`onDone: ${c.name}`, async () => {
    const page = await withView(view([pkg('software', 'new'), pkg('full', 'new')]));
    await page.click(page.rowButtons('software')[0]);
    assert.equal(page.text('btnAll'), 'Abbrechen');
    const after = view([pkg('software', 'current', { have: VERSION }), pkg('full', 'new')]);
    await page.emit('onDone', { ...c.payload, view: after });
    assert.equal(page.text('status'), c.status);
    assert.equal(page.text('btnAll'), 'Alle herunterladen', 'busy cleared');
    assert.equal(page.rowButtons('software')[0].textContent, 'Im Ordner zeigen', 'drawn from the new view');
    assert.equal(page.text('state'), '1 Paket ist neu');
    if (c.title === null) {
      assert.deepEqual(page.openDialogs(), []);
      return;
    }
    assert.deepEqual(page.openDialogs(), ['dlgMsg']);
    assert.equal(page.text('mTitle'), c.title);
    const body = page.$('mBody');
    assert.deepEqual([...body.querySelectorAll('li')].map((li) => li.textContent), c.items || []);
    assert.deepEqual([...body.querySelectorAll('p')].map((p) => p.textContent), c.paragraphs);
  });
}
