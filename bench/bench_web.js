// The page's import in headless Chromium beside the native converter's,
// in the same run, on the same pictures: the median time of reading a
// picture file into a SCREEN$ (decoding included), for three dithers.
//   node bench/bench_web.js SITE NATIVE_TIMER   (scripts/bench-web.sh runs it)
'use strict';
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('../tests/web/node_modules/playwright-core');
const common = require('../tests/web/common.js');

const [site, nativeTimer] = process.argv.slice(2);
const runs = 21;
const dithers = [[0, 'none'], [2, 'bayer8'], [3, 'floyd']];

function pictures() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vellumkit-bench-web-'));
  const photo = path.join(dir, 'photo.png'), shaded = path.join(dir, 'shaded.jpg');
  execFileSync('convert', ['-size', '320x200', 'gradient:yellow-navy', '-swirl', '200', '-seed', '7',
                           '-attenuate', '0.4', '+noise', 'Gaussian', '-strip', photo]);
  execFileSync('convert', ['-size', '256x192', 'radial-gradient:orange-purple', '-quality', '90', shaded]);
  return [[photo, 'noisy photograph, 320x200 PNG'], [shaded, 'shading, 256x192 JPEG']];
}

(async () => {
  const { server, origin } = await common.serve(path.resolve(site));
  const browser = await common.launchChromium(chromium);
  const page = await browser.newPage();
  await page.goto(origin + '/');
  await page.waitForSelector('body[data-ready="1"]');
  await page.evaluate(() => new Promise((resolve, reject) => {
    const s = document.createElement('script');
    s.src = 'vellumkit.js';
    s.onload = resolve;
    s.onerror = reject;
    document.head.append(s);
  }));
  await page.evaluate(async () => {
    const c = makeConverter(await VellumkitModule());
    c.setBoxBounds(new Uint8Array(await (await fetch('box_bounds.bin')).arrayBuffer()));
    window.bench = c;
  });
  console.log('| picture | dither | page (Chromium) | native | ratio |');
  console.log('|---|---|---|---|---|');
  for (const [file, what] of pictures())
    for (const [dither, name] of dithers) {
      const web = await page.evaluate(([bytes, name, dither, runs]) => {
        const c = window.bench;
        c.open(new Uint8Array(bytes), name);
        const t = [];
        for (let i = -3; i < runs; i++) {
          const t0 = performance.now();
          const r = c.read(1, { dither });
          if (r.error)
            throw new Error(r.error);
          if (i >= 0)
            t.push(performance.now() - t0);
        }
        return t.sort((a, b) => a - b)[t.length >> 1] * 1000;
      }, [[...fs.readFileSync(file)], path.basename(file), dither, runs]);
      const native = +execFileSync(nativeTimer, [file, String(runs), String(dither)], { encoding: 'utf8' });
      const ms = us => (us / 1000).toFixed(2) + ' ms';
      console.log(`| ${what} | ${name} | ${ms(web)} | ${ms(native)} | ${(web / native).toFixed(1)} |`);
    }
  await browser.close();
  server.close();
})();
