// The page: a file in (chosen or dropped), the options, the screen at 2x
// with FLASH, the list of screens and the downloads. The converter runs in
// worker.js.
'use strict';
const $ = id => document.getElementById(id);
const worker = new Worker('worker.js');
const selects = ['dither', 'metric', 'fit', 'mode', 'palette'];

let file = null;    // {name} of the file shown
let pending = null; // the same of a file not yet read
let index = 1;
let asked = 0;      // the id of the last request; older answers are dropped
let flashTimer = 0;
let maxInput = Infinity; // the converter's, once it is loaded
let urls = [];

function status(text) { $('status').textContent = text; }
function showError(text) {
  $('error').textContent = text;
  $('error').hidden = !text;
}

function options() {
  const o = {};
  for (const s of selects)
    o[s] = +$(s).value;
  return o;
}

function request(message, transfer) {
  message.id = ++asked;
  worker.postMessage(message, transfer || []);
}

function read() {
  const f = pending || file;
  // A file still being opened is read once it is, with the options then.
  if (!f || (pending && !pending.opened))
    return;
  status(`Reading ${f.name}…`);
  request({ type: 'read', index, options: options() });
}

// A file's bytes, with a progress line while a large one loads.
function load(f) {
  return new Promise((resolve, reject) => {
    const r = new FileReader();
    r.onprogress = e => {
      if (e.lengthComputable)
        status(`Loading ${f.name}: ${Math.floor(e.loaded * 100 / e.total)}% of ${Math.ceil(f.size / 1024)} KiB…`);
    };
    r.onload = () => resolve(r.result);
    r.onerror = () => reject(r.error);
    r.readAsArrayBuffer(f);
  });
}

async function take(f) {
  showError('');
  pending = { name: f.name };
  if (f.size > maxInput)
    return request({ type: 'open', name: f.name, size: f.size });
  status(`Loading ${f.name}…`);
  let bytes;
  try {
    bytes = await load(f);
  } catch (e) {
    pending = null;
    showError(`${f.name}: ${e.message}`);
    return;
  }
  request({ type: 'open', name: f.name, bytes }, [bytes]);
}

function listScreens(screens) {
  const list = $('screens');
  list.replaceChildren(...screens.map(s => {
    const o = document.createElement('option');
    o.value = s.index;
    const where = [s.member, s.start < 0 ? (s.member ? '' : 'headerless') : `"${s.name}"`,
                   s.block >= 0 ? 'block ' + s.block : ''].filter(Boolean).join(', ');
    o.textContent = `${s.index}: ${where}`;
    return o;
  }));
  $('screens-line').hidden = screens.length < 2;
}

function scaled(rgba, width, height) {
  const out = new ImageData(width * 2, height * 2);
  const src = new Uint32Array(rgba.buffer, rgba.byteOffset, width * height);
  const dst = new Uint32Array(out.data.buffer);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) {
      const v = src[y * width + x], o = y * 2 * width * 2 + x * 2;
      dst[o] = dst[o + 1] = dst[o + width * 2] = dst[o + width * 2 + 1] = v;
    }
  return out;
}

function show(m) {
  const canvas = $('screen');
  canvas.width = m.width * 2;
  canvas.height = m.height * 2;
  const ctx = canvas.getContext('2d');
  const frames = m.frames.map(f => scaled(f, m.width, m.height));
  let phase = 0;
  const draw = () => {
    ctx.putImageData(frames[phase], 0, 0);
    canvas.dataset.phase = phase === 0 ? '1' : '0';
  };
  clearInterval(flashTimer);
  draw();
  // FLASH: 16 frames of 50 Hz each way, as the Spectrum shows it.
  if (frames.length > 1)
    flashTimer = setInterval(() => { phase ^= 1; draw(); }, 320);

  for (const u of urls)
    URL.revokeObjectURL(u);
  urls = [];
  $('downloads').replaceChildren(...m.downloads.map(d => {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob([d.bytes], { type: 'application/octet-stream' }));
    urls.push(a.href);
    a.download = outputName(file.name, d.extension);
    a.textContent = d.label;
    a.dataset.kind = d.name; // as --to names it
    a.title = `Download ${a.download}`;
    return a;
  }));
  $('warning').textContent = m.warning ? `${file.name}: warning: ${m.warning}` : '';
  $('warning').hidden = !m.warning;
  $('result').hidden = false;
  document.body.dataset.shown = file.name + '#' + m.index;
}

worker.onmessage = e => {
  const m = e.data;
  if (m.type === 'ready') {
    $('mode').replaceChildren(...m.modes.map(x => {
      const o = document.createElement('option');
      o.value = x.value;
      o.textContent = x.title;
      return o;
    }));
    maxInput = m.maxInput;
    status('Ready: choose or drop a file.');
    document.body.dataset.ready = '1';
    return;
  }
  if (m.type === 'failed') {
    status('');
    showError(`The converter did not load: ${m.message}`);
    return;
  }
  if (m.id !== asked)
    return;
  if (m.type === 'progress') {
    status(m.text);
    return;
  }
  if (m.type === 'error') {
    // The file refused: what was shown stays as it was.
    showError(`${(pending || file).name}: ${m.message}`);
    status(file ? `Showing ${file.name}.` : 'Ready: choose or drop a file.');
    pending = null;
    document.body.dataset.refused = (document.body.dataset.refused | 0) + 1;
  } else if (m.type === 'opened') {
    index = 1;
    pending.opened = m;
    read();
  } else if (m.type === 'screen') {
    if (pending) {
      file = pending;
      listScreens(pending.opened.screens);
      pending = null;
    }
    showError('');
    status(`${file.name}: read in ${m.ms.toFixed(0)} ms.`);
    show(m);
  }
};

$('file').addEventListener('change', () => {
  if ($('file').files.length)
    take($('file').files[0]);
});
for (const s of selects)
  $(s).addEventListener('change', read);
$('screens').addEventListener('change', () => {
  index = +$('screens').value;
  read();
});
document.addEventListener('dragover', e => {
  e.preventDefault();
  document.body.classList.add('dragging');
});
document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
document.addEventListener('drop', e => {
  e.preventDefault();
  document.body.classList.remove('dragging');
  if (e.dataTransfer.files.length)
    take(e.dataTransfer.files[0]);
});
