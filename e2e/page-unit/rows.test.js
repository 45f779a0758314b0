'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, init, view, pkg, VERSION } = require('./harness');

const D = '  \u00b7  ';

function withView(v) {
  return loadPage({ answers: { goInit: () => init({ view: v, hasResult: true }) } });
}

const ROWS = [
  {
    name: 'new with a held version',
    pkg: pkg('onpc_win', 'new', { have: '2.0.2.0' }),
    sub: 'Neu: Version ' + VERSION + D + 'Sie haben 2.0.2.0',
    colour: 'orange', border: true, bar: ['0%', false],
    buttons: [['Herunterladen', 'orange']],
  },
  {
    name: 'new with nothing held',
    pkg: pkg('full', 'new'),
    sub: 'Version ' + VERSION + D + 'noch nicht geladen',
    colour: 'orange', border: true, bar: ['0%', false],
    buttons: [['Herunterladen', 'orange']],
  },
  {
    name: 'gone',
    pkg: pkg('onpc_mac', 'gone', { have: VERSION }),
    sub: '\u2713  Aktueller Stand' + D + 'Version ' + VERSION + D + 'Datei fehlt im Ordner',
    colour: 'green', border: false, bar: ['100%', true],
    buttons: [['Erneut herunterladen', 'grey']],
  },
  {
    name: 'current',
    pkg: pkg('viz_key', 'current', { have: VERSION }),
    sub: '\u2713  Aktueller Stand' + D + 'Version ' + VERSION,
    colour: 'green', border: false, bar: ['100%', true],
    buttons: [['Im Ordner zeigen', 'grey']],
  },
  {
    name: 'missing',
    pkg: pkg('onpc_win', 'missing', { have: '2.0.2.0' }),
    sub: 'Nicht auf der Seite gefunden',
    colour: 'muted', border: false, bar: ['0%', false],
    buttons: [],
  },
  {
    name: 'software new: gets the stick button',
    pkg: pkg('software', 'new'),
    sub: 'Version ' + VERSION + D + 'noch nicht geladen',
    colour: 'orange', border: true, bar: ['0%', false],
    buttons: [['Herunterladen', 'orange'], ['Auf Stick entpacken', 'small']],
  },
  {
    name: 'software current: stick button too',
    pkg: pkg('software', 'current', { have: VERSION }),
    sub: '\u2713  Aktueller Stand' + D + 'Version ' + VERSION,
    colour: 'green', border: false, bar: ['100%', true],
    buttons: [['Im Ordner zeigen', 'grey'], ['Auf Stick entpacken', 'small']],
  },
  {
    name: 'software missing: no buttons at all',
    pkg: pkg('software', 'missing'),
    sub: 'Nicht auf der Seite gefunden',
    colour: 'muted', border: false, bar: ['0%', false],
    buttons: [],
  },
];

for (const c of ROWS) {
  test(`row "${c.name}"`, async () => {
    const page = await withView(view([c.pkg]));
    const key = c.pkg.key;
    const row = page.row(key);
    assert.ok(row, 'row exists');
    assert.equal(row.querySelector('.pkg-name').textContent, c.pkg.name);
    assert.equal(row.querySelector('.pkg-badge').textContent, c.pkg.badge);
    assert.equal(row.getAttribute('title') || '', c.pkg.file);
    assert.equal(row.classList.contains('new'), c.border);
    const sub = page.$('sub-' + key);
    assert.equal(sub.textContent, c.sub);
    assert.ok(sub.classList.contains(c.colour), `sub line is ${c.colour}`);
    assert.equal(page.barWidth(key), c.bar[0]);
    assert.equal(page.$('bar-' + key).classList.contains('green'), c.bar[1]);
    const buttons = page.rowButtons(key).map((b) => [b.textContent, ['orange', 'grey', 'small'].find((k) => b.classList.contains(k))]);
    assert.deepEqual(buttons, c.buttons);
    const stick = page.buttonByText(row, 'Auf Stick entpacken');
    if (stick) assert.equal(stick.title, 'Laden und direkt auf einen USB-Stick entpacken');
  });
}

test('rows follow the view order', async () => {
  const page = await withView(view([pkg('viz_key', 'new'), pkg('software', 'current'), pkg('full', 'missing')]));
  assert.deepEqual([...page.$('list').querySelectorAll('.pkg')].map((r) => r.id), ['pkg-viz_key', 'pkg-software', 'pkg-full']);
});

const STATE_LINES = [
  { packages: [], text: 'Keine Pakete aktiviert', cls: null, listText: 'Keine Pakete aktiviert – in den Einstellungen auswählen.' },
  { packages: [pkg('software', 'current'), pkg('full', 'missing')], text: '\u2713  Sie sind auf dem aktuellen Stand', cls: 'ok' },
  { packages: [pkg('software', 'new'), pkg('full', 'gone')], text: '1 Paket ist neu', cls: 'new' },
  { packages: [pkg('software', 'new'), pkg('full', 'new'), pkg('viz_key', 'new', { have: '1.9.0.0' })], text: '3 Pakete sind neu', cls: 'new' },
];

for (const c of STATE_LINES) {
  test(`state line "${c.text}"`, async () => {
    const page = await withView(view(c.packages));
    assert.equal(page.text('state'), c.text);
    for (const cls of ['ok', 'new', 'err']) {
      assert.equal(page.$('state').classList.contains(cls), cls === c.cls, `class ${cls}`);
    }
    const count = c.packages.filter((p) => p.state === 'new').length;
    assert.equal(page.$('btnAll').disabled, count === 0);
    if (c.listText) {
      assert.equal(page.text('list'), c.listText);
      assert.ok(page.$('list').firstElementChild.classList.contains('muted'));
    } else {
      assert.equal(page.$('list').querySelectorAll('.pkg').length, c.packages.length);
    }
  });
}

test('row buttons: download at once, reveal the file, open the stick dialog', async () => {
  const v = view([pkg('software', 'current'), pkg('full', 'new'), pkg('onpc_mac', 'gone')]);
  const page = await withView(v);
  await page.click(page.buttonByText(page.row('software'), 'Im Ordner zeigen'));
  assert.deepEqual(page.callsOf('goShowFile'), [['software']]);
  await page.click(page.buttonByText(page.row('software'), 'Auf Stick entpacken'));
  assert.deepEqual(page.openDialogs(), ['dlgStick']);
  assert.equal(page.callsOf('goListSticks').length, 1);
  await page.click('kCancel');
  await page.click(page.buttonByText(page.row('full'), 'Herunterladen'));
  assert.deepEqual(page.callsOf('goDownload'), [[['full']]], 'a row download asks nothing');
  assert.deepEqual(page.openDialogs(), []);
});

test('"Erneut herunterladen" downloads the gone package', async () => {
  const page = await withView(view([pkg('onpc_mac', 'gone')]));
  await page.click(page.buttonByText(page.row('onpc_mac'), 'Erneut herunterladen'));
  assert.deepEqual(page.callsOf('goDownload'), [[['onpc_mac']]]);
});

test('while busy: row buttons, refresh, settings and older versions are off; "Abbrechen" is on', async () => {
  const v = view([pkg('software', 'new'), pkg('full', 'current')]);
  const page = await withView(v);
  await page.click(page.rowButtons('software')[0]);
  for (const b of [...page.rowButtons('software'), ...page.rowButtons('full')]) {
    assert.equal(b.disabled, true, b.textContent);
  }
  assert.equal(page.$('btnRefresh').disabled, true);
  assert.equal(page.$('btnSettings').disabled, true);
  assert.equal(page.$('btnOld').disabled, true);
  const all = page.$('btnAll');
  assert.equal(all.textContent, 'Abbrechen');
  assert.equal(all.disabled, false);
  assert.ok(all.classList.contains('grey'));
  await page.click('btnAll');
  assert.equal(page.callsOf('goCancel').length, 1);
  assert.equal(page.text('status'), 'Breche ab …');
  assert.equal(page.callsOf('goDownload').length, 1, 'cancel starts nothing new');
});
