// The converter off the page's thread: the module and its bounds table
// load while the page waits for a file; each message is one file or one
// reading of it.
'use strict';
importScripts('vellumkit.js', 'converter.js');

// The table is fetched beside the module, kept by the browser's cache.
const table = fetch('box_bounds.bin').then(r => {
  if (!r.ok)
    throw new Error('box_bounds.bin: ' + r.status);
  return r.arrayBuffer();
});
const ready = Promise.all([VellumkitModule(), table]).then(([M, bounds]) => {
  const c = makeConverter(M);
  c.setBoxBounds(new Uint8Array(bounds));
  return c;
});
ready.then(c => postMessage({ type: 'ready', modes: c.modes, maxInput: c.maxInput }),
           e => postMessage({ type: 'failed', message: String(e.message || e) }));

function read(c, m) {
  postMessage({ type: 'progress', id: m.id, text: `Reading screen ${m.index}…` });
  const t0 = performance.now();
  const r = c.read(m.index, m.options);
  if (r.error)
    return { type: 'error', id: m.id, message: r.error };
  const ms = performance.now() - t0;
  const frames = [1, 0].slice(0, r.flash ? 2 : 1).map(phase => c.render(phase, m.options.palette));
  const downloads = c.downloads().map(d => ({ ...d, bytes: c.encode(d.kind, m.options.palette) }));
  const failed = downloads.find(d => !(d.bytes instanceof Uint8Array));
  if (failed)
    return { type: 'error', id: m.id, message: failed.bytes.error };
  return { type: 'screen', id: m.id, index: m.index, mode: r.mode, warning: r.warning, ms,
           width: frames[0].width, height: frames[0].height, frames: frames.map(f => f.rgba), downloads };
}

// The last file read, and the one opened after it: a file refused, when
// opening or reading it, leaves the last one in place.
let good = null, candidate = null;
function restore(c) {
  if (good)
    c.open(good.bytes, good.name);
  candidate = good;
}

onmessage = async e => {
  const m = e.data;
  const c = await ready;
  if (m.type === 'open') {
    // A file too large to read comes as its size alone.
    const bytes = m.bytes ? new Uint8Array(m.bytes) : { length: m.size };
    postMessage({ type: 'progress', id: m.id, text: `Looking into ${m.name}…` });
    const opened = c.open(bytes, m.name);
    if (opened.error) {
      restore(c);
      return postMessage({ type: 'error', id: m.id, message: opened.error });
    }
    let screens = [], warning = '';
    if (opened.listed) {
      postMessage({ type: 'progress', id: m.id, text: `Listing the screens in ${m.name} (${opened.kind.replace('_', ' ')})…` });
      const listed = c.list();
      if (listed.error) {
        restore(c);
        return postMessage({ type: 'error', id: m.id, message: listed.error });
      }
      ({ screens, warning } = listed);
    }
    candidate = { bytes, name: m.name };
    postMessage({ type: 'opened', id: m.id, kind: opened.kind, screens, warning });
  } else if (m.type === 'read') {
    const out = read(c, m);
    if (out.type === 'error' && candidate !== good)
      restore(c);
    else if (out.type === 'screen')
      good = candidate;
    postMessage(out, out.frames ? [...out.frames.map(f => f.buffer), ...out.downloads.map(d => d.bytes.buffer)] : []);
  }
};
