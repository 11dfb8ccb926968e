// The page in headless Chromium (Debian's, driven by playwright-core),
// served from build-web/site on 127.0.0.1: a file of each kind through
// the file input, its downloads against the native converter's files, the
// canvas against the converter's PNG, a refused file's message, the list
// of screens, and no request outside the page's folder.
//   node --test tests/web/page.test.js (playwright-core needs the fetch that
// the module under node must go without)
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { chromium } = require('playwright-core');
const common = require('./common.js');
const { outputName } = require('../../web/converter.js');

let server, origin, browser, inputs;
const requests = [];

before(async () => {
  inputs = common.makeInputs();
  ({ server, origin } = await common.serve(common.site));
  browser = await common.launchChromium(chromium);
});

after(async () => {
  await browser?.close();
  server?.close();
});

// A page of its own for each setting: Chromium drops downloads that come
// in a burst from one page.
async function openPage() {
  const context = await browser.newContext({ acceptDownloads: true });
  const page = await context.newPage();
  page.on('request', r => requests.push(r.url()));
  await page.goto(origin + '/');
  await page.waitForSelector('body[data-ready="1"]');
  return page;
}

// Select values as the page's selects give them; mode by its name.
async function setOptions(page, o) {
  for (const k of ['dither', 'metric', 'fit', 'palette'])
    if (o[k] !== undefined)
      await page.selectOption('#' + k, String(o[k]));
  if (o.mode !== undefined) {
    const value = await page.$eval('#mode', (s, title) => [...s.options].find(x => x.textContent === title).value,
                                   modeTitle(o.mode));
    await page.selectOption('#mode', value);
  }
}

const modeTitles = { standard: 'standard screen', hicolour: 'Timex hi-colour' };
function modeTitle(name) { return modeTitles[name]; }

async function choose(page, file, index) {
  await page.setInputFiles('#file', path.join(inputs, file));
  await page.waitForSelector(`body[data-shown="${file}#1"]`);
  if (index && index !== 1) {
    await page.selectOption('#screens', String(index));
    await page.waitForSelector(`body[data-shown="${file}#${index}"]`);
  }
}

// Each download link: its text, the file's name and bytes.
async function downloads(page) {
  const out = [];
  for (const link of await page.$$('#downloads a')) {
    const [download] = await Promise.all([page.waitForEvent('download'), link.click()]);
    out.push({ label: await link.textContent(), kind: await link.getAttribute('data-kind'),
               name: download.suggestedFilename(),
               bytes: fs.readFileSync(await download.path()) });
  }
  return out;
}

const pageCases = [
  { file: 'rose.jpg', options: {} },
  { file: 'rose.png', options: { dither: 3, mode: 'hicolour' } },
  { file: 'rose.webp', options: { dither: 1, metric: 1, fit: 2, palette: 1 } },
  { file: 'screen.scr', options: {} },
  { file: 'colours.mlt', options: {} },
  { file: 'game.tzx', options: { index: 2 } },
  { file: 'game.z80', options: {} },
  { file: 'disk.scl', options: {} },
  { file: 'pic.$C', options: {} },
  { file: 'bundle.zip', options: { index: 4 } },
];

test('each kind of file: the downloads are the native converter\'s files', async t => {
  for (const c of pageCases) {
    await t.test(common.caseName(c), async () => {
      const page = await openPage();
      await setOptions(page, c.options);
      await choose(page, c.file, c.options.index);
      const got = await downloads(page);
      assert.ok(got.length >= 2, 'downloads: ' + got.map(d => d.label));
      for (const d of got) {
        const extension = d.label.slice(1);
        assert.strictEqual(d.name, outputName(c.file, extension));
        const kind = { extension, name: d.kind };
        const theirs = common.nativeOutput(path.join(inputs, c.file), c.options, kind);
        assert.ok(!theirs.error, theirs.error);
        assert.ok(d.bytes.equals(theirs), `${d.name}: ${d.bytes.length} bytes, not the native ${theirs.length}`);
      }
      await page.context().close();
    });
  }
});

// The canvas against the PNG download decoded by the browser itself, at
// the same FLASH phase: the PNG shows INK as INK, the canvas's phase 1.
async function canvasMatchesPng(page) {
  return page.evaluate(async () => {
    const png = [...document.querySelectorAll('#downloads a')].find(a => a.textContent === '.png');
    const bitmap = await createImageBitmap(await (await fetch(png.href)).blob(),
                                           { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
    const c = new OffscreenCanvas(bitmap.width, bitmap.height);
    const cx = c.getContext('2d');
    cx.drawImage(bitmap, 0, 0);
    const want = cx.getImageData(0, 0, bitmap.width, bitmap.height).data;
    const canvas = document.getElementById('screen');
    for (let tries = 0; tries < 50 && canvas.dataset.phase !== '1'; tries++)
      await new Promise(r => setTimeout(r, 20));
    const got = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    if (canvas.width !== bitmap.width * 2 || canvas.height !== bitmap.height * 2)
      return `canvas ${canvas.width}x${canvas.height}, PNG ${bitmap.width}x${bitmap.height}`;
    for (let y = 0; y < canvas.height; y++)
      for (let x = 0; x < canvas.width; x++) {
        const g = (y * canvas.width + x) * 4, w = ((y >> 1) * bitmap.width + (x >> 1)) * 4;
        for (let k = 0; k < 4; k++)
          if (got[g + k] !== want[w + k])
            return `pixel ${x},${y} differs`;
      }
    return 'same';
  });
}

test('the canvas shows the PNG\'s pixels at 2x, and FLASH alternates', async () => {
  const page = await openPage();
  await choose(page, 'screen.scr');
  assert.strictEqual(await canvasMatchesPng(page), 'same');
  const phases = new Set();
  for (let i = 0; i < 30 && phases.size < 2; i++) {
    phases.add(await page.$eval('#screen', c => c.dataset.phase));
    await page.waitForTimeout(60);
  }
  assert.deepStrictEqual([...phases].sort(), ['0', '1']);
  await setOptions(page, { dither: 4 });
  await choose(page, 'rose.gif');
  assert.strictEqual(await canvasMatchesPng(page), 'same');
  await page.context().close();
});

test('a refused file shows the converter\'s message, and what was shown stays', async () => {
  const page = await openPage();
  await choose(page, 'game.tap');
  const before = await page.$$eval('#downloads a', as => as.map(a => a.download + ' ' + a.href));
  // One too large to read, which the page does not load.
  const huge = path.join(inputs, 'huge.scr');
  fs.writeFileSync(huge, '');
  fs.truncateSync(huge, 64 * 1024 * 1024 + 1);
  for (const file of [...common.refused, 'huge.scr']) {
    const refusals = await page.evaluate(() => document.body.dataset.refused | 0);
    await page.setInputFiles('#file', path.join(inputs, file));
    await page.waitForFunction(n => (document.body.dataset.refused | 0) > n, refusals);
    const shown = await page.textContent('#error');
    const theirs = common.nativeOutput(path.join(inputs, file), {}, { name: 'scr', extension: 'scr' });
    assert.ok(theirs.error, `the native converter took ${file}`);
    assert.ok(shown.startsWith(file + ': '), shown);
    assert.ok(theirs.error.includes(shown), `"${shown}" is not the native "${theirs.error.trim()}"`);
    assert.strictEqual(await page.getAttribute('body', 'data-shown'), 'game.tap#1');
    assert.deepStrictEqual(await page.$$eval('#downloads a', as => as.map(a => a.download + ' ' + a.href)), before);
  }
  fs.rmSync(huge);
  // The options still apply to the file shown.
  await page.selectOption('#screens', '2');
  await page.waitForSelector('body[data-shown="game.tap#2"]');
  await page.context().close();
});

test('a file dropped on the page is read as one chosen', async () => {
  const page = await openPage();
  const bytes = [...fs.readFileSync(path.join(inputs, 'game.sna'))];
  await page.evaluate(b => {
    const dt = new DataTransfer();
    dt.items.add(new File([new Uint8Array(b)], 'game.sna'));
    document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
  }, bytes);
  await page.waitForSelector('body[data-shown="game.sna#1"]');
  // A snapshot is shown in its BORDER: 32 pixels each side, at 2x.
  assert.deepStrictEqual(await page.$eval('#screen', c => [c.width, c.height]), [640, 480]);
  await page.context().close();
});

test('the page asks for nothing outside its own folder', () => {
  assert.ok(requests.length > 0);
  const outside = requests.filter(u => !u.startsWith(origin + '/') && !u.startsWith('blob:' + origin + '/') &&
                                      !u.startsWith('data:'));
  assert.deepStrictEqual(outside, []);
  for (const name of ['index.html', 'vellumkit.js', 'vellumkit.wasm', 'worker.js', 'box_bounds.bin'])
    assert.ok(requests.some(u => u === origin + '/' + name || (name === 'index.html' && u === origin + '/')), name);
});
