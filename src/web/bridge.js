// Bridge glue between the page and the program.
//
// The window injects this script at document start into the main frame of the program's
// own document only, with the bound names put in for the NAMES marker below and the page's
// start data (what the page draws before it asks for anything) for the START marker. Each bound
// name becomes a global function that posts {"id","method","params"} to the program and
// returns a promise; the program settles it later by calling the hidden settle hook.
(function () {
  'use strict';
  if (window.__pultwachtBridge) return;

  const names = /*NAMES*/[];
  const start = /*START*/null;
  const channel = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.pultwacht;
  const pending = new Map();
  let next = 1;

  function call(method, args) {
    const id = next++;
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject });
      // JSON.stringify writes an undefined argument as null, as the program expects.
      channel.postMessage(JSON.stringify({ id: id, method: method, params: Array.from(args) }));
    });
  }

  for (const name of names) {
    Object.defineProperty(window, name, {
      value: function () { return call(name, arguments); },
      // Writable, so a test can stand in for one call.
      writable: true, configurable: true, enumerable: true,
    });
  }

  // The program's replies: ok=true resolves with the decoded value, otherwise the promise
  // rejects with the message text.
  function settle(id, ok, value) {
    const entry = pending.get(id);
    if (!entry) return;
    pending.delete(id);
    if (ok) entry.resolve(value);
    else entry.reject(value);
  }

  Object.defineProperty(window, '__pultwachtBridge', {
    value: Object.freeze({ settle: settle, start: start }),
    writable: false, configurable: false, enumerable: false,
  });
})();
