'use strict';
// Loads the real main page or setup page into jsdom the way the program assembles it,
// with a fake bridge in place of the host: every go* function records its call and
// answers with what the test chose; events are delivered with the same script form the
// program uses.

const fs = require('node:fs');
const path = require('node:path');
const { afterEach } = require('node:test');
const { JSDOM, VirtualConsole } = require('jsdom');

const WEB = path.resolve(__dirname, '..', '..', 'src', 'web');

// A transparent 1×1 PNG: the tests never look at the artwork.
const TINY_PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAAC0lEQVR4nGNgAAIAAAUAAXpeqz8AAAAASUVORK5CYII=';

const BOUND = [
  'goInit', 'goCheck', 'goDownload', 'goListOld', 'goDownloadOld', 'goCancel',
  'goOpenFolder', 'goShowFile', 'goOpenPage', 'goSaveSettings', 'goListSticks',
  'goToStick', 'goEjectStick', 'goResetHistory', 'goChooseFolder', 'goUninstall',
];

// The setup window binds only its own four.
const SETUP_BOUND = ['goSetupInfo', 'goInstall', 'goLaunch', 'goClose'];

const CATALOGUE = [
  { key: 'software', name: 'grandMA3 Software', badge: 'SW', file: 'grandMA3_stick_v%s.zip' },
  { key: 'onpc_win', name: 'grandMA3 onPC Software für Windows', badge: 'WIN', file: 'grandMA3_onPC_win_v%s.zip' },
  { key: 'full', name: 'grandMA3 Full Package', badge: 'FULL', file: 'grandMA3_v%s_full_package.zip' },
  { key: 'onpc_mac', name: 'grandMA3 onPC Software für macOS', badge: 'MAC', file: 'grandMA3_onPC_mac_v%s.zip' },
  { key: 'viz_key', name: 'grandMA3 Software für viz-key und net duct', badge: 'VIZ', file: 'grandMA3_viz_key_net_duct_v%s.zip' },
];

const VERSION = '2.1.1.5';
const DIR = '/home/anna/Downloads/grandMA3';

// The build step puts page_base.js and the page's own script (main.js, setup.js) into
// its template; the program then replaces every marker in one left-to-right pass, never
// searching inserted text again.
function assemble({ version = '0.96 Beta', domain = 'malighting.com', page = 'main' } = {}) {
  const template = fs.readFileSync(path.join(WEB, page + '.html'), 'utf8');
  const script = fs.readFileSync(path.join(WEB, 'page_base.js'), 'utf8') + '\n' +
    fs.readFileSync(path.join(WEB, page + '.js'), 'utf8');
  const css = fs.readFileSync(path.join(WEB, 'style.css'), 'utf8');
  const marker = '<!--INLINE:' + page + '.js-->';
  if (!template.includes(marker)) throw new Error(page + '.html has no ' + marker);
  const inlined = template.replace(marker, () => '<script>' + script + '</script>');
  const markers = {
    '{{CSS}}': css,
    '{{MARK3}}': TINY_PNG,
    '{{MARKP}}': TINY_PNG,
    '{{LOGO}}': TINY_PNG,
    '{{VERSION}}': version,
    '{{DOMAIN}}': domain,
    '<!--BRIDGE-->': '',
  };
  const re = new RegExp(Object.keys(markers).map((m) => m.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')).join('|'), 'g');
  return inlined.replace(re, (m) => markers[m]);
}

function pkg(key, state, more = {}) {
  const c = CATALOGUE.find((x) => x.key === key);
  return {
    key,
    name: c.name,
    badge: c.badge,
    state,
    have: '',
    file: state === 'missing' ? '' : c.file.replace('%s', VERSION),
    older: 0,
    ...more,
  };
}

function view(packages = [], more = {}) {
  return {
    version: VERSION,
    checkedAt: '07.03.2025 14:05',
    packages,
    newCount: packages.filter((p) => p.state === 'new').length,
    downloadDir: DIR,
    ...more,
  };
}

const EMPTY_VIEW = { version: '', checkedAt: '', packages: [], newCount: 0, downloadDir: DIR };

function settings(more = {}) {
  return {
    enabled: Object.fromEntries(CATALOGUE.map((c) => [c.key, true])),
    downloadDir: DIR,
    desktop: true,
    autostart: false,
    stapelo: false,
    vielfalto: false,
    stapeloAvailable: true,
    ...more,
  };
}

function init(more = {}) {
  return {
    appVersion: '0.96 Beta',
    platform: 'linux',
    packages: CATALOGUE.map(({ key, name, badge }) => ({ key, name, badge })),
    settings: settings(),
    view: EMPTY_VIEW,
    hasResult: false,
    firstRun: false,
    ...more,
  };
}

// Lets every pending promise reaction and queued task of the page run.
function settle() {
  return new Promise((resolve) => setImmediate(resolve));
}

// Until after the next two frames and the tasks queued in them, and their promise reactions.
async function firstPaint(window) {
  await new Promise((resolve) => window.requestAnimationFrame(
    () => window.requestAnimationFrame(() => window.setTimeout(resolve, 0))));
  await settle();
}

// A promise the test resolves or rejects later, to control the order of answers.
function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => { resolve = res; reject = rej; });
  return { promise, resolve, reject };
}

// An exception inside a page handler would otherwise only be printed; every test that
// loaded a page fails when its page threw.
const pageErrors = [];
afterEach(() => {
  const errors = pageErrors.splice(0);
  if (errors.length > 0) throw new Error('the page threw: ' + errors.map((e) => e.stack || e.message || e).join('\n'));
});

// What goSetupInfo answers on a clean account, unless a test says otherwise.
const INSTALL_DIR = '/home/anna/.local/share/Pultwacht/bin';

function setupInfo(more = {}) {
  return {
    version: '0.96 Beta',
    installedVersion: '',
    installDir: INSTALL_DIR,
    desktop: true,
    autostart: true,
    ...more,
  };
}

// answers: { goName: (...params) => value | promise | throw }. A missing answer is null;
// goInit defaults to init(). A thrown error or a rejected promise rejects the page's
// promise with the message text, as the host does.
// start: the start data the program hands over with the page (window.__pultwachtBridge.start);
// without it the page has none and asks goInit first. `loadPage` returns once the page has
// been painted and what it does after its first paint has run; `paint: false` returns
// before that first frame; `frames: false` is a window that draws none (minimised).
function loadPage({ answers = {}, version, domain, start, paint = true, frames = true } = {}) {
  return openPage(assemble({ version, domain }), BOUND, { goInit: () => init(), ...answers }, { start, paint, frames });
}

// The setup page; goSetupInfo defaults to setupInfo().
function loadSetupPage({ answers = {}, version } = {}) {
  return openPage(assemble({ version, page: 'setup' }), SETUP_BOUND,
    { goSetupInfo: () => setupInfo(), ...answers });
}

async function openPage(html, bound, handlers, { start, paint = true, frames = true } = {}) {
  const calls = [];
  const virtualConsole = new VirtualConsole();
  virtualConsole.on('jsdomError', (e) => pageErrors.push(e.detail || e));
  const dom = new JSDOM(html, {
    runScripts: 'dangerously',
    // Frame callbacks, as in a window that is drawn.
    pretendToBeVisual: true,
    virtualConsole,
    beforeParse(window) {
      window.alert = () => { throw new Error('alert called: page ran injected script'); };
      // A minimised window: frame callbacks are taken and never run.
      if (!frames) window.requestAnimationFrame = () => 0;
      if (start !== undefined) {
        const copy = window.JSON.parse(JSON.stringify(start));
        Object.defineProperty(window, '__pultwachtBridge', { value: Object.freeze({ start: copy }) });
      }
      for (const name of bound) {
        window[name] = (...args) => {
          const params = JSON.parse(JSON.stringify(args.map((a) => (a === undefined ? null : a))));
          calls.push({ name, params });
          return new window.Promise((resolve, reject) => {
            const toPage = (v) => (v === undefined || v === null ? null : window.JSON.parse(JSON.stringify(v)));
            const fail = (e) => reject(e instanceof Error ? e.message : String(e));
            let result;
            try {
              result = handlers[name] ? handlers[name](...params) : null;
            } catch (e) {
              fail(e);
              return;
            }
            Promise.resolve(result).then((v) => resolve(toPage(v)), fail);
          });
        };
      }
    },
  });
  const { window } = dom;
  const { document } = window;
  await settle();
  if (paint) await firstPaint(window);

  const $ = (id) => {
    const node = document.getElementById(id);
    if (!node) throw new Error('no element #' + id);
    return node;
  };

  const page = {
    dom,
    window,
    document,
    calls,
    answers: handlers,
    $,
    text: (id) => $(id).textContent,
    callsOf: (name) => calls.filter((c) => c.name === name).map((c) => c.params),
    // Shown: neither the element nor an ancestor carries the hidden attribute.
    shown(id) {
      for (let node = $(id); node; node = node.parentElement) {
        if (node.hidden) return false;
      }
      return true;
    },
    openDialogs: () => [...document.querySelectorAll('.dlg')].filter((d) => !d.hidden).map((d) => d.id),
    async click(target) {
      const node = typeof target === 'string' ? $(target) : target;
      node.click();
      await settle();
    },
    async key(key) {
      const ev = new window.KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
      const notPrevented = document.body.dispatchEvent(ev);
      await settle();
      return !notPrevented;
    },
    // The program's event form: window.NAME && window.NAME(JSON)
    async emit(name, payload) {
      window.eval('window.' + name + ' && window.' + name + '(' + JSON.stringify(payload) + ')');
      await settle();
    },
    row(key) { return document.getElementById('pkg-' + key); },
    rowButtons(key) {
      const row = document.getElementById('pkg-' + key);
      return row ? [...row.querySelectorAll('button')] : [];
    },
    buttonByText(scope, text) {
      const root = typeof scope === 'string' ? $(scope) : scope;
      return [...root.querySelectorAll('button')].find((b) => b.textContent === text);
    },
    barWidth(key) { return $('bar-' + key).style.width; },
    async select(id, value) {
      const node = $(id);
      node.value = value;
      node.dispatchEvent(new window.Event('change', { bubbles: true }));
      await settle();
    },
    async tick(input, on = true) {
      if (input.checked !== on) input.click();
      await settle();
    },
  };
  return page;
}

module.exports = {
  CATALOGUE, VERSION, DIR, EMPTY_VIEW, TINY_PNG, INSTALL_DIR,
  assemble, loadPage, loadSetupPage, settle, firstPaint, deferred, pkg, view, settings, init, setupInfo,
};
