// Stands in for the Windows host around the assembled page in Chromium: WebView2's
// window.chrome.webview, whose messages the host's shim and bridge (src/web/bridge.js) post.
// Each call is recorded in window.__host.calls and answered the way the program answers,
// through window.__pultwachtBridge.settle a moment later, with what the test put in
// window.__host (answer, refuse, or hold for a call that never returns). Events are played
// by the test as the program plays them: window.onX && window.onX(JSON).
(function () {
  'use strict';
  const answers = Object.create(null);
  const calls = [];
  window.__host = {
    calls,
    answer(name, value) { answers[name] = { ok: true, value }; },
    refuse(name, message) { answers[name] = { ok: false, value: message }; },
    hold(name) { answers[name] = { hold: true }; },
  };
  const webview = {
    postMessage(text) {
      const msg = JSON.parse(text);
      calls.push({ method: msg.method, params: msg.params });
      const a = answers[msg.method] || { ok: true, value: null };
      if (a.hold) return;
      const value = a.value === undefined ? null : JSON.parse(JSON.stringify(a.value));
      setTimeout(() => window.__pultwachtBridge.settle(msg.id, a.ok, value), 0);
    },
    addEventListener() {},
    removeEventListener() {},
  };
  window.chrome = { webview };
})();
