// Behaviour of Pultwacht's setup page.
//
// Element ids (the end-to-end tests find the page's parts by them):
//   title       heading of the install view ("Pultwacht installieren" / "… aktualisieren")
//   lead        the text under that heading
//   desktop     tick box "Verknüpfung auf dem Desktop anlegen"
//   autostart   tick box for starting at log-in
//   installDir  the install folder
//   installView the card's install view
//   doneView    the card's view after a successful install (hidden at first)
//   doneLead    where the done view says where the program can be found
//   msg         the message area beside the buttons (error text of a failed install)
//   btnClose    grey button: "Abbrechen", later "Schließen"
//   btnInstall  orange button: "Installieren" / "Aktualisieren", later "Pultwacht starten"
//   status      status line in the footer
//
// The page asks the program through the go* functions the host defines before this
// script runs (each returns a promise); the outcome of an install arrives later as
// window.onInstalled({ok, error}). Texts from the program go in as text, never as markup.
(function () {
  'use strict';

  const APP_VERSION = '{{VERSION}}';

  const $ = (id) => document.getElementById(id);

  let installed = false;        // a successful install has been reported
  let desktopAtInstall = false; // the desktop box as it was when the install started

  // From page_base.js, which the build puts in front of this script.
  const call = pageCall;
  const errText = pageErrText;

  function setStatus(text) {
    $('status').textContent = text;
  }

  // The message area: each line of the text becomes its own text node, separated by
  // line breaks, so the error's layout survives and no markup in it is ever parsed.
  function showMessage(text) {
    const box = $('msg');
    box.replaceChildren();
    String(text).split('\n').forEach((line, i) => {
      if (i > 0) box.append(document.createElement('br'));
      box.append(document.createTextNode(line));
    });
  }

  function setButtonsEnabled(on) {
    $('btnInstall').disabled = !on;
    $('btnClose').disabled = !on;
  }

  function showInfo(info) {
    info = info || {};
    $('installDir').textContent = info.installDir || '';
    $('desktop').checked = Boolean(info.desktop);
    $('autostart').checked = Boolean(info.autostart);
    const was = info.installedVersion || '';
    if (was) {
      const now = info.version || APP_VERSION;
      $('title').textContent = 'Pultwacht aktualisieren';
      $('lead').textContent = 'Installiert ist Version ' + was + '. Sie wird durch Version ' + now +
          ' ersetzt, Ihre Einstellungen bleiben erhalten.';
      $('btnInstall').textContent = 'Aktualisieren';
    }
  }

  function install() {
    desktopAtInstall = $('desktop').checked;
    setButtonsEnabled(false);
    showMessage('');
    setStatus('Installiere …');
    // The outcome comes as onInstalled; a call the program refused never will, so it
    // counts as a failed install and the buttons come back.
    call('goInstall', { desktop: $('desktop').checked, autostart: $('autostart').checked })
      .catch((e) => window.onInstalled({ ok: false, error: errText(e) }));
  }

  window.onInstalled = function (p) {
    p = p || {};
    setButtonsEnabled(true);
    if (p.ok !== true) {
      setStatus('Installation fehlgeschlagen.');
      showMessage(p.error == null ? '' : String(p.error));
      return;
    }
    installed = true;
    showMessage('');
    // The first part is the wording the program adapts to the platform when it
    // assembles the page; keep it one literal.
    $('doneLead').textContent = 'Sie finden es im Startmenü' + (desktopAtInstall ? ' und auf dem Desktop' : '') + '.';
    $('installView').hidden = true;
    $('doneView').hidden = false;
    setStatus('Installation abgeschlossen.');
    $('btnInstall').textContent = 'Pultwacht starten';
    $('btnClose').textContent = 'Schließen';
  };

  $('btnInstall').addEventListener('click', () => {
    if (installed) call('goLaunch').catch(() => {});
    else install();
  });
  $('btnClose').addEventListener('click', () => { call('goClose').catch(() => {}); });

  document.addEventListener('contextmenu', (e) => e.preventDefault());

  call('goSetupInfo').then(showInfo, (e) => showMessage(errText(e)));
})();
