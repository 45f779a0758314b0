// What both of the program's pages (main and setup) need to talk to the program. The
// build puts this in front of each page's own script, in the same <script> element.
//
// pageCall: the program's bound functions; a missing one behaves like an unbound name
// (resolves with null). pageErrText: the text of a rejection, whatever form it came in.
function pageCall(name, ...args) {
  const fn = window[name];
  if (typeof fn !== 'function') return Promise.resolve(null);
  try {
    return Promise.resolve(fn(...args));
  } catch (e) {
    return Promise.reject(e);
  }
}

function pageErrText(e) {
  if (e == null) return '';
  if (typeof e === 'string') return e;
  if (typeof e.message === 'string') return e.message;
  return String(e);
}
