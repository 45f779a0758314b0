'use strict';
// The setup page: what it shows from goSetupInfo, the install click, both outcomes of
// onInstalled and the two buttons in each view. The page is assembled from the template
// as written; the program's platform wording is checked by the C++ page tests.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadSetupPage, assemble, setupInfo, deferred, INSTALL_DIR } = require('./harness');

const LEAD = 'Prüft, ob es neue grandMA3-Software gibt, und lädt sie auf Wunsch herunter.';

function withInfo(more) {
  return loadSetupPage({ answers: { goSetupInfo: () => setupInfo(more) } });
}

function buttonsDisabled(page) {
  return [page.$('btnClose').disabled, page.$('btnInstall').disabled];
}

// The colour the page really paints with, following one custom property.
function colourOf(page, id) {
  const { window, document } = page;
  const value = window.getComputedStyle(page.$(id)).color.trim();
  const ref = /^var\((--[\w-]+)\)$/.exec(value);
  return ref ? window.getComputedStyle(document.documentElement).getPropertyValue(ref[1]).trim() : value;
}

// The message area's lines: text nodes between line breaks, nothing else.
function messageLines(page) {
  const lines = [''];
  for (const node of page.$('msg').childNodes) {
    if (node.nodeType === node.TEXT_NODE) lines[lines.length - 1] += node.data;
    else if (node.nodeName === 'BR') lines.push('');
    else throw new Error('unexpected element in the message area: ' + node.nodeName);
  }
  return lines;
}

test('assembly: German setup document, no marker left, version in header and footer', () => {
  const html = assemble({ page: 'setup' });
  assert.doesNotMatch(html, /\{\{[A-Z0-9]+\}\}|<!--BRIDGE-->|<!--INLINE:/);
  assert.match(html, /<html lang="de">/);
  assert.match(html, /<title>Pultwacht Setup<\/title>/);
  assert.match(html, /Installation · Version 0\.96 Beta/);
  assert.match(html, /<span class="appver">Version 0\.96 Beta<\/span>/);
});

test('first run on a clean account: install view, both boxes ticked, folder shown', async () => {
  const page = await loadSetupPage();
  assert.deepEqual(page.calls.map((c) => c.name), ['goSetupInfo']);
  assert.equal(page.text('title'), 'Pultwacht installieren');
  assert.equal(page.text('lead'), LEAD);
  assert.equal(page.text('btnInstall'), 'Installieren');
  assert.equal(page.text('btnClose'), 'Abbrechen');
  assert.equal(page.$('desktop').checked, true);
  assert.equal(page.$('autostart').checked, true);
  assert.equal(page.text('installDir'), INSTALL_DIR);
  assert.equal(page.text('status'), 'Bereit.');
  assert.equal(page.text('msg'), '');
  assert.equal(page.shown('installView'), true);
  assert.equal(page.shown('doneView'), false);
  assert.deepEqual(buttonsDisabled(page), [false, false]);
  assert.equal(page.$('desktop').closest('label').textContent, 'Verknüpfung auf dem Desktop anlegen');
  assert.ok(page.$('autostart').closest('label').textContent.startsWith('Mit Windows starten'));
});

// The page takes both versions from goSetupInfo; "?" stands for an installation whose
// version is not recorded.
for (const c of [
  { installedVersion: '2.0', version: '0.96 Beta', desktop: true, autostart: false },
  { installedVersion: '?', version: '0.96 Beta', desktop: false, autostart: true },
  { installedVersion: '0.95', version: '0.97', desktop: false, autostart: false },
]) {
  test(`update view for installed version "${c.installedVersion}"`, async () => {
    const page = await withInfo(c);
    assert.equal(page.text('title'), 'Pultwacht aktualisieren');
    assert.equal(page.text('lead'), `Installiert ist Version ${c.installedVersion}. Sie wird durch Version ` +
      `${c.version} ersetzt, Ihre Einstellungen bleiben erhalten.`);
    assert.equal(page.text('btnInstall'), 'Aktualisieren');
    assert.equal(page.text('btnClose'), 'Abbrechen');
    assert.equal(page.$('desktop').checked, c.desktop, 'desktop box as found');
    assert.equal(page.$('autostart').checked, c.autostart, 'autostart box as found');
    assert.equal(page.text('installDir'), INSTALL_DIR);
  });
}

// What goInstall receives is the boxes as they are at the click, whatever goSetupInfo said.
for (const [desktop, autostart] of [[true, true], [true, false], [false, true], [false, false]]) {
  test(`install click with desktop=${desktop}, autostart=${autostart}`, async () => {
    const page = await loadSetupPage();
    await page.tick(page.$('desktop'), desktop);
    await page.tick(page.$('autostart'), autostart);
    await page.click('btnInstall');
    assert.deepEqual(page.callsOf('goInstall'), [[{ desktop, autostart }]]);
    assert.deepEqual(buttonsDisabled(page), [true, true]);
    assert.equal(page.text('status'), 'Installiere …');
    assert.equal(page.shown('installView'), true);
    // Disabled buttons do nothing: no second install, no close.
    await page.click('btnInstall');
    await page.click('btnClose');
    assert.equal(page.callsOf('goInstall').length, 1);
    assert.equal(page.callsOf('goClose').length, 0);
  });
}

test('the page does not wait for goInstall to answer', async () => {
  const never = deferred();
  const page = await loadSetupPage({ answers: { goInstall: () => never.promise } });
  await page.click('btnInstall');
  assert.equal(page.text('status'), 'Installiere …');
  await page.emit('onInstalled', { ok: true });
  assert.equal(page.shown('doneView'), true);
});

test('failed install: red message with its line breaks, buttons back, a second attempt works', async () => {
  const page = await withInfo({ installedVersion: '2.0' });
  await page.click('btnInstall');
  const error = 'Verknüpfung konnte nicht angelegt werden: Zugriff verweigert\n' +
    '/home/anna/Schreibtisch/pultwacht.desktop\n\n  eingerückt';
  await page.emit('onInstalled', { error, ok: false });

  assert.equal(page.text('status'), 'Installation fehlgeschlagen.');
  assert.deepEqual(messageLines(page), error.split('\n'));
  assert.equal(colourOf(page, 'msg'), '#c0392b');
  assert.deepEqual(buttonsDisabled(page), [false, false]);
  assert.equal(page.shown('installView'), true);
  assert.equal(page.shown('doneView'), false);
  assert.equal(page.text('title'), 'Pultwacht aktualisieren');
  assert.equal(page.text('btnInstall'), 'Aktualisieren');
  assert.equal(page.text('btnClose'), 'Abbrechen');

  // The second attempt runs the whole install again and clears the old message.
  await page.tick(page.$('autostart'), false);
  await page.click('btnInstall');
  assert.deepEqual(page.callsOf('goInstall'), [[{ desktop: true, autostart: true }], [{ desktop: true, autostart: false }]]);
  assert.equal(page.text('msg'), '');
  assert.equal(page.text('status'), 'Installiere …');
  assert.deepEqual(buttonsDisabled(page), [true, true]);

  await page.emit('onInstalled', { ok: true });
  assert.equal(page.shown('doneView'), true);
  assert.equal(page.text('msg'), '');
  assert.equal(page.text('doneLead'), 'Sie finden es im Startmenü und auf dem Desktop.');
});

test('a refused goInstall counts as a failed install', async () => {
  const page = await loadSetupPage({ answers: { goInstall: () => { throw new Error('Falsche Argumente.'); } } });
  await page.click('btnInstall');
  assert.equal(page.text('status'), 'Installation fehlgeschlagen.');
  assert.equal(page.text('msg'), 'Falsche Argumente.');
  assert.deepEqual(buttonsDisabled(page), [false, false]);
  assert.equal(page.shown('installView'), true);
});

// The done view names the desktop when the box was ticked at the click, whatever it is
// changed to while the install runs.
for (const [atInstall, later, lead] of [
  [true, false, 'Sie finden es im Startmenü und auf dem Desktop.'],
  [false, true, 'Sie finden es im Startmenü.'],
]) {
  test(`successful install with the desktop box ${atInstall ? 'ticked' : 'unticked'} at the click`, async () => {
    const page = await loadSetupPage();
    await page.tick(page.$('desktop'), atInstall);
    await page.click('btnInstall');
    await page.tick(page.$('desktop'), later);
    await page.emit('onInstalled', { ok: true });

    assert.equal(page.shown('installView'), false);
    assert.equal(page.shown('doneView'), true);
    assert.equal(page.text('doneLead'), lead);
    assert.equal(page.$('doneView').querySelector('h2').textContent, 'Fertig!');
    assert.equal(page.$('doneView').querySelector('.done-ok').textContent, '\u2713  Pultwacht ist installiert.');
    assert.equal(page.text('status'), 'Installation abgeschlossen.');
    assert.equal(page.text('btnInstall'), 'Pultwacht starten');
    assert.equal(page.text('btnClose'), 'Schließen');
    assert.deepEqual(buttonsDisabled(page), [false, false]);
  });
}

test('after success: orange launches, grey closes, nothing installs again', async () => {
  let page = await loadSetupPage();
  await page.click('btnInstall');
  await page.emit('onInstalled', { ok: true });
  await page.click('btnInstall');
  assert.deepEqual(page.calls.map((c) => c.name), ['goSetupInfo', 'goInstall', 'goLaunch']);

  page = await loadSetupPage();
  await page.click('btnInstall');
  await page.emit('onInstalled', { ok: true });
  await page.click('btnClose');
  assert.deepEqual(page.calls.map((c) => c.name), ['goSetupInfo', 'goInstall', 'goClose']);
});

test('grey closes in the install view, fresh and after a failure', async () => {
  let page = await loadSetupPage();
  await page.click('btnClose');
  assert.deepEqual(page.calls.map((c) => c.name), ['goSetupInfo', 'goClose']);

  page = await loadSetupPage();
  await page.click('btnInstall');
  await page.emit('onInstalled', { ok: false, error: 'Kopieren fehlgeschlagen.' });
  await page.click('btnClose');
  assert.deepEqual(page.calls.map((c) => c.name), ['goSetupInfo', 'goInstall', 'goClose']);
});

test('an error message full of markup stays text', async () => {
  const page = await loadSetupPage();
  const images = page.document.querySelectorAll('img').length;
  await page.click('btnInstall');
  const error = '<img src=x onerror="alert(1)"><b>fett</b> & "Zitat"\n</div><script>alert(2)</script>';
  await page.emit('onInstalled', { ok: false, error });
  assert.deepEqual(messageLines(page), error.split('\n'));
  assert.equal(page.$('msg').querySelectorAll('*:not(br)').length, 0);
  assert.equal(page.document.querySelectorAll('img').length, images);
  assert.equal(images, 3, 'only the artwork: the wordmark\'s two images and the logo');
});

test('values from goSetupInfo stay text as well', async () => {
  const dir = '/home/anna/<img src=x onerror=alert(1)>/bin';
  const page = await withInfo({ installDir: dir, installedVersion: '<b>2.0</b>' });
  assert.equal(page.text('installDir'), dir);
  assert.equal(page.$('installDir').children.length, 0);
  assert.ok(page.text('lead').startsWith('Installiert ist Version <b>2.0</b>. '));
  assert.equal(page.$('lead').children.length, 0);
});

test('a failing goSetupInfo is shown in the message area, the page stays usable', async () => {
  const page = await loadSetupPage({ answers: { goSetupInfo: () => { throw new Error('Nicht lesbar.'); } } });
  assert.equal(page.text('msg'), 'Nicht lesbar.');
  assert.equal(page.text('title'), 'Pultwacht installieren');
  assert.deepEqual(buttonsDisabled(page), [false, false]);
});

test('the context menu is suppressed', async () => {
  const page = await loadSetupPage();
  for (const id of ['installView', 'msg', 'status']) {
    const ev = new page.window.MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    page.$(id).dispatchEvent(ev);
    assert.equal(ev.defaultPrevented, true, id);
  }
});
