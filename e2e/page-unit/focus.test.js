'use strict';
// The keyboard's way through the main page and what a screen reader is told: focus into a
// dialog and back to its opener, Tab kept inside a dialog, the focus surviving a redraw of
// the rows, the package table's structure and the progress bars' values.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, init, view, pkg } = require('./harness');

const MiB = 1048576;

function withView(v, answers = {}) {
  return loadPage({ answers: { goInit: () => init({ view: v, hasResult: true }), ...answers } });
}

function mixedView() {
  return view([pkg('software', 'new'), pkg('onpc_win', 'current'), pkg('full', 'missing')]);
}

async function tab(page, shift = false) {
  const ev = new page.window.KeyboardEvent('keydown', { key: 'Tab', shiftKey: shift, bubbles: true, cancelable: true });
  (page.document.activeElement || page.document.body).dispatchEvent(ev);
  await new Promise((resolve) => setImmediate(resolve));
}

const active = (page) => page.document.activeElement;
const inert = (page) => ['header', 'main', 'footer'].map((tag) => page.document.querySelector(tag).hasAttribute('inert'));

// The control that opens a dialog, the dialog, and the control that takes the focus in it.
const OPENERS = [
  { opener: 'btnSettings', dialog: 'dlgSettings', first: (page) => page.$('sPkgs').querySelector('input') },
  { opener: 'btnOld', dialog: 'dlgOld', first: (page) => page.$('oPkg') },
  { opener: 'btnAll', dialog: 'dlgConfirm', first: (page) => page.$('cNo') },
  { opener: 'stick-software', dialog: 'dlgStick', first: (page) => page.$('kRefresh') },
];

for (const { opener, dialog, first } of OPENERS) {
  test(`#${opener} opens #${dialog} with the focus inside; Escape gives it back`, async () => {
    const page = await withView(mixedView(), { goListSticks: () => [], goListOld: () => [] });
    page.$(opener).focus();
    await page.click(opener);
    assert.deepEqual(page.openDialogs(), [dialog]);
    assert.equal(active(page), first(page));
    assert.deepEqual(inert(page), [true, true, true]);
    await page.key('Escape');
    assert.deepEqual(page.openDialogs(), []);
    assert.equal(active(page), page.$(opener));
    assert.deepEqual(inert(page), [false, false, false]);
  });
}

test('Tab and Shift+Tab go round inside the open dialog and never reach the page', async () => {
  const page = await withView(mixedView());
  page.$('btnSettings').focus();
  await page.click('btnSettings');
  const boxes = [...page.$('sPkgs').querySelectorAll('input')];
  // Forwards from the last control (the extra box is closed, so "Speichern" is last).
  page.$('sSave').focus();
  await tab(page);
  assert.equal(active(page), boxes[0]);
  await tab(page, true);
  assert.equal(active(page), page.$('sSave'));
  // With the extra box open, its buttons are last.
  await page.click('sMore');
  page.$('sSave').focus();
  await tab(page);
  assert.equal(active(page), page.$('sReset'));
  await tab(page);
  await tab(page);
  assert.equal(active(page), boxes[0]);
  // However often, the focus stays in the dialog.
  for (let i = 0; i < 20; i++) {
    await tab(page, i % 3 === 0);
    assert.ok(page.$('dlgSettings').contains(active(page)), 'focus left the dialog at step ' + i);
  }
});

test('of the stick radio buttons only the chosen one is a Tab stop', async () => {
  const sticks = [{ root: '/media/a', name: 'A', size: 8e9, free: 4e9 }, { root: '/media/b', name: 'B', size: 8e9, free: 4e9 }];
  const page = await withView(mixedView(), { goListSticks: () => sticks });
  page.$('stick-software').focus();
  await page.click('stick-software');
  const radios = [...page.$('kList').querySelectorAll('input')];
  await page.tick(radios[1]);
  page.$('kGo').focus();
  await tab(page, true);
  assert.equal(active(page), page.$('kCancel'));
  await tab(page, true);
  assert.equal(active(page), page.$('kRefresh'));
  await tab(page, true);
  assert.equal(active(page), radios[1]);
});

test('a dialog opened from another returns the focus to the first opener', async () => {
  const page = await withView(mixedView());
  page.$('btnSettings').focus();
  await page.click('btnSettings');
  await page.click('sMore');
  page.$('sUninstall').focus();
  await page.click('sUninstall');
  assert.deepEqual(page.openDialogs(), ['dlgConfirm']);
  assert.equal(active(page), page.$('cNo'));
  await page.click('cNo');
  assert.equal(active(page), page.$('btnSettings'));
});

test('a row button that starts a download hands the focus to "Abbrechen", then back to the row', async () => {
  const page = await withView(mixedView());
  page.$('dl-software').focus();
  await page.click('dl-software');
  // The rows were drawn again and their buttons are off: the job's "Abbrechen" has it.
  assert.equal(page.text('btnAll'), 'Abbrechen');
  assert.equal(active(page), page.$('btnAll'));
  await page.emit('onDone', { view: mixedView() });
  assert.equal(active(page), page.$('btnAll'));
  // The button that had the focus in a redrawn row is found again by its id.
  const before = page.$('show-onpc_win');
  before.focus();
  await page.emit('onCheck', { view: mixedView() });
  assert.equal(before.isConnected, false);
  assert.equal(active(page), page.$('show-onpc_win'));
});

test('a message closed with OK gives the focus to "Neu prüfen" when nothing had it before', async () => {
  const page = await withView(mixedView());
  active(page).blur();
  await page.emit('onCheck', { error: 'Netz weg' });
  assert.deepEqual(page.openDialogs(), ['dlgMsg']);
  assert.equal(active(page), page.$('mOk'));
  await page.click('mOk');
  assert.equal(active(page), page.$('btnRefresh'));
});

test('the package list is a table: column headers, one row per package, a rowheader each', async () => {
  const page = await withView(mixedView());
  const list = page.$('list');
  assert.equal(list.getAttribute('role'), 'table');
  assert.equal(page.$(list.getAttribute('aria-labelledby')).textContent, 'Pakete');
  const rows = [...list.children];
  assert.deepEqual(rows.map((r) => r.getAttribute('role')), ['row', 'row', 'row', 'row']);
  assert.deepEqual([...rows[0].children].map((c) => [c.getAttribute('role'), c.textContent]),
    [['columnheader', 'Kürzel'], ['columnheader', 'Paket und Stand'], ['columnheader', 'Aktionen']]);
  for (const row of rows.slice(1)) {
    assert.deepEqual([...row.children].map((c) => c.getAttribute('role')), ['cell', 'rowheader', 'cell']);
  }
  // Without rows the list is no table.
  await page.emit('onCheck', { view: view([]) });
  assert.equal(list.getAttribute('role'), null);
});

test('the progress bars carry their value for a screen reader', async () => {
  const page = await withView(mixedView());
  const bar = (key) => page.$('bar-' + key).parentElement;
  assert.equal(bar('software').getAttribute('role'), 'progressbar');
  assert.equal(bar('software').getAttribute('aria-label'), 'Fortschritt grandMA3 Software');
  assert.deepEqual(['software', 'onpc_win'].map((k) => bar(k).getAttribute('aria-valuenow')), ['0', '100']);
  await page.click('dl-software');
  await page.emit('onJob', { key: 'software', name: 'grandMA3 Software', index: 1, count: 1 });
  await page.emit('onProgress', { key: 'software', done: 40 * MiB, total: 100 * MiB });
  assert.equal(bar('software').getAttribute('aria-valuenow'), '40');
  assert.equal(bar('software').getAttribute('aria-valuetext'), '40 %, 40 von 100 MB');
  // Without a total there is no share, only what has arrived.
  await page.emit('onProgress', { key: 'software', done: 7 * MiB, total: 0 });
  assert.equal(bar('software').getAttribute('aria-valuenow'), null);
  assert.equal(bar('software').getAttribute('aria-valuetext'), '7 MB');
  await page.emit('onStickProgress', { key: 'software', step: 'check', done: 3 * MiB, total: 4 * MiB });
  assert.equal(bar('software').getAttribute('aria-valuenow'), '75');
});

test('the status line and the state line are live regions', async () => {
  const page = await withView(mixedView());
  assert.equal(page.$('status').getAttribute('role'), 'status');
  assert.equal(page.$('state').getAttribute('aria-live'), 'polite');
  assert.equal(page.document.documentElement.lang, 'de');
});
