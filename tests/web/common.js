// What the browser's tests share: the inputs, the table of cases, and the
// native converter's outputs for a case, made in the same run.
'use strict';
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { outputName } = require('../../web/converter.js');

const root = path.resolve(__dirname, '../..');
const site = process.env.VELLUMKIT_SITE || path.join(root, 'build-web/site');
const nativeConverter = process.env.VELLUMKIT_CONVERT || path.join(root, 'build/cli/vellumkit-convert');

// The enums' names as the command line takes them, in their order.
const names = {
  fit: ['fit', 'stretch', 'crop'],
  dither: ['none', 'bayer4', 'bayer8', 'floyd', 'atkinson'],
  metric: ['ciede2000', 'oklab'],
  palette: ['c0', 'cd', 'd7'],
};

function makeInputs() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vellumkit-web-'));
  execFileSync('python3', [path.join(__dirname, 'make_inputs.py'), dir], { stdio: 'inherit' });
  return dir;
}

// Every dither in two modes, the other options once each, every picture
// format, and every Spectrum kind (a second screen where there are more).
// mode: a mode's name as --mode takes it.
const cases = [
  ...names.dither.flatMap((d, dither) =>
    ['standard', 'hicolour'].map(mode => ({ file: 'rose.png', options: { dither, mode } }))),
  { file: 'rose.png', options: { metric: 1, dither: 3 } },
  { file: 'rose.png', options: { fit: 1 } },
  { file: 'rose.png', options: { fit: 2, palette: 1 } },
  { file: 'rose.png', options: { mode: 'mlt', dither: 1 } },
  ...['jpg', 'gif', 'webp', 'bmp', 'tif'].map(ext => ({ file: 'rose.' + ext, options: {} })),
  ...['screen.scr', 'hicolour.scr', 'colours.mlt', 'game.tap', 'game.tzx', 'game.sna', 'game.z80', 'disk.scl',
      'disk.trd', 'pic.$C', 'plus3.scr', 'bundle.zip', 'screen.scr.gz', 'game.tap.bz2']
    .map(file => ({ file, options: {} })),
  { file: 'game.tzx', options: { index: 2 } },
  { file: 'disk.trd', options: { index: 2 } },
  { file: 'bundle.zip', options: { index: 3 } },
  { file: 'bundle.zip', options: { index: 4, dither: 4 } },
];

const refused = ['notes.txt', 'broken.png'];

function caseName(c) {
  const o = Object.entries(c.options).map(([k, v]) => `${k}=${v}`).join(',');
  return o ? `${c.file} (${o})` : c.file;
}

function cliOptions(o) {
  const args = [];
  for (const k of ['fit', 'dither', 'metric', 'palette'])
    if (o[k] !== undefined)
      args.push('--' + k, names[k][o[k]]);
  if (o.mode !== undefined)
    args.push('--mode', o.mode);
  if (o.index !== undefined)
    args.push('--index', String(o.index));
  return args;
}

// The native converter's file for --to `kind`, or {error} with its message.
function nativeOutput(input, options, kind) {
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'vellumkit-native-'));
  try {
    const p = spawnSync(nativeConverter, [...cliOptions(options), '--to', kind.name, '--out-dir', out, input],
                        { encoding: 'utf8' });
    if (p.status !== 0)
      return { error: p.stderr };
    return fs.readFileSync(path.join(out, outputName(input, kind.extension)));
  } finally {
    fs.rmSync(out, { recursive: true, force: true });
  }
}

function modeNumber(converter, name) {
  return name === undefined ? -1 : converter.modes.findIndex(m => m.name === name);
}

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };

// A static server of `dir` on 127.0.0.1, on a free port: {server, origin}.
function serve(dir) {
  return new Promise(resolve => {
    const server = http.createServer((req, res) => {
      const name = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/$/, '/index.html');
      const file = path.join(dir, path.normalize(name));
      if (!file.startsWith(dir + path.sep) || !fs.existsSync(file)) {
        res.writeHead(404);
        return res.end();
      }
      res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
      res.end(fs.readFileSync(file));
    });
    server.listen(0, '127.0.0.1', () => resolve({ server, origin: `http://127.0.0.1:${server.address().port}` }));
  });
}

// Debian's Chromium, found on PATH; its sandbox does not run as root.
function launchChromium(chromium) {
  let executablePath = '/usr/bin/chromium';
  try {
    executablePath = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
  } catch {}
  return chromium.launch({ executablePath, args: process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [] });
}

module.exports = {
  serve,
  launchChromium, site, nativeConverter, names, makeInputs, cases, refused, caseName, nativeOutput, modeNumber };
