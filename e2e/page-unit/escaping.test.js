'use strict';
// Values from the program (folders, file names, messages) must show as text; markup in
// them must never become elements. The harness makes alert() throw, so an injected
// handler that ran would fail the test as well.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, init, view, pkg, settings } = require('./harness');

const HOSTILE_DIR = '<img src=x onerror=alert(1)>';
const HOSTILE_FILE = 'grandMA3_stick_v2.1.1.5.zip"><script>alert(1)</script>';
const HOSTILE_MSG = '</p><b onclick="alert(1)">fett</b> & "Zitat"';

function counts(document) {
  return {
    img: document.querySelectorAll('img').length,
    script: document.querySelectorAll('script').length,
    b: document.querySelectorAll('b[onclick]').length,
  };
}

async function hostilePage(answers = {}) {
  const v = view([pkg('software', 'new', { file: HOSTILE_FILE, name: 'grandMA3 Software' })], { downloadDir: HOSTILE_DIR });
  const page = await loadPage({
    answers: {
      goInit: () => init({ view: v, hasResult: true, settings: settings({ downloadDir: HOSTILE_DIR }) }),
      ...answers,
    },
  });
  return page;
}

test('a hostile download folder and file name stay text in the main view', async () => {
  const page = await hostilePage();
  const before = counts(page.document);
  assert.equal(page.text('path'), 'Speicherort: ' + HOSTILE_DIR);
  assert.equal(page.$('path').children.length, 0);
  assert.equal(page.row('software').getAttribute('title'), HOSTILE_FILE);
  assert.equal(page.$('list').querySelectorAll('img, script').length, 0);
  assert.deepEqual(counts(page.document), before);
  assert.equal(before.img, 3, 'only the three artwork images');
});

test('hostile values stay text in dialogs: confirm, settings, older versions, messages', async () => {
  const page = await hostilePage({
    goListOld: () => [{ version: '2.0.0.1', file: HOSTILE_FILE, have: false }],
    goListSticks: () => [{ root: '/media/x', name: HOSTILE_DIR, label: '', size: 1, free: 0 }],
    goDownload: () => { throw new Error(HOSTILE_MSG); },
  });
  const before = counts(page.document);

  await page.click('btnAll');
  assert.ok(page.text('cBody').includes('Ziel: ' + HOSTILE_DIR));
  await page.click('cNo');

  await page.click('btnSettings');
  assert.equal(page.$('sDir').value, HOSTILE_DIR);
  await page.emit('onFolder', { ok: true, path: HOSTILE_FILE });
  assert.equal(page.$('sDir').value, HOSTILE_FILE);
  await page.click('sCancel');

  await page.click('btnOld');
  assert.equal(page.$('oList').querySelector('.orow-file').textContent, HOSTILE_FILE);
  assert.ok(page.text('oHint').startsWith('Ziel: ' + HOSTILE_DIR));
  await page.click('oCancel');

  await page.click(page.buttonByText(page.row('software'), 'Auf Stick entpacken'));
  assert.equal(page.$('kList').querySelector('b').textContent, HOSTILE_DIR);
  await page.click('kGo');
  assert.equal(page.text('cTitle'), 'Auf ' + HOSTILE_DIR + ' entpacken?');
  await page.click('cNo');

  await page.click(page.rowButtons('software')[0]);
  assert.equal(page.text('mBody'), HOSTILE_MSG);
  await page.click('mOk');

  await page.emit('onJob', { key: 'software', index: 1, count: 2, name: HOSTILE_DIR });
  assert.equal(page.text('status'), 'Lade 1/2: ' + HOSTILE_DIR + ' …');
  await page.emit('onDone', { errors: [HOSTILE_MSG], old: [HOSTILE_FILE], view: view([], { downloadDir: HOSTILE_DIR }) });
  assert.equal(page.$('mBody').querySelectorAll('p').length, 2);
  assert.equal(page.$('mBody').querySelectorAll('p')[1].textContent, HOSTILE_MSG);

  assert.deepEqual(counts(page.document), before, 'no element was created from a value');
});
