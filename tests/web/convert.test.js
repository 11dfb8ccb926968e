// The converter compiled for the browser, run under node, against the
// native converter on the same inputs: every download the page offers,
// byte for byte, and the same refusals.
//   node --no-experimental-fetch --test tests/web/convert.test.js
'use strict';
const { test, before } = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const common = require('./common.js');
const { makeConverter } = require('../../web/converter.js');

let converter, inputs;

before(async () => {
  const factory = require(path.join(common.site, 'vellumkit.js'));
  converter = makeConverter(await factory());
  converter.setBoxBounds(fs.readFileSync(path.join(common.site, 'box_bounds.bin')));
  inputs = common.makeInputs();
});

// The page's reading of a case: the options as the page's selects give them.
function pageRead(c) {
  const o = c.options;
  const file = path.join(inputs, c.file);
  const opened = converter.open(fs.readFileSync(file), c.file);
  assert.ok(!opened.error, opened.error);
  return converter.read(o.index ?? 1, { fit: o.fit, dither: o.dither, metric: o.metric,
                                        mode: common.modeNumber(converter, o.mode), palette: o.palette ?? -1 });
}

test('every download is the native converter\'s file', async t => {
  for (const c of common.cases) {
    await t.test(common.caseName(c), () => {
      const read = pageRead(c);
      assert.ok(!read.error, read.error);
      const downloads = converter.downloads();
      assert.ok(downloads.some(d => d.extension === 'png'));
      for (const d of downloads) {
        const ours = converter.encode(d.kind, c.options.palette);
        assert.ok(ours instanceof Uint8Array, ours.error);
        const theirs = common.nativeOutput(path.join(inputs, c.file), c.options, d);
        assert.ok(!theirs.error, theirs.error);
        assert.ok(Buffer.from(ours).equals(theirs), `${d.label}: ${ours.length} bytes differ from the native ${theirs.length}`);
      }
    });
  }
});

test('a tape, a disk and an archive list their screens as --list does', () => {
  for (const [file, count] of [['game.tzx', 2], ['disk.scl', 2], ['bundle.zip', 4]]) {
    assert.ok(!converter.open(fs.readFileSync(path.join(inputs, file)), file).error);
    const listed = converter.list();
    assert.ok(!listed.error, listed.error);
    assert.deepStrictEqual(listed.screens.map(s => s.index), [...Array(count)].map((_, i) => i + 1), file);
  }
  assert.deepStrictEqual(converter.list().screens.map(s => s.member),
                         ['screens/screen.scr', 'game.tap', 'game.tap', 'rose.png']);
  assert.deepStrictEqual(converter.open(fs.readFileSync(path.join(inputs, 'game.tap')), 'game.tap').listed, true);
  assert.deepStrictEqual(converter.list().screens.map(s => s.name), ['first', 'second']);
});

test('a refused file gets the native converter\'s message', () => {
  for (const file of common.refused) {
    const opened = converter.open(fs.readFileSync(path.join(inputs, file)), file);
    const error = opened.error || converter.read(1, {}).error;
    assert.ok(error, `${file} was not refused`);
    const theirs = common.nativeOutput(path.join(inputs, file), {}, { name: 'scr', extension: 'scr' });
    assert.ok(theirs.error, `the native converter took ${file}`);
    assert.ok(theirs.error.includes(`${file}: ${error}`), `${file}: "${error}" is not in "${theirs.error}"`);
  }
});

// The pictures that only gdk-pixbuf reads natively: the page has no GLib,
// and says so rather than reading them another way.
test('ASCII PNM and binary PBM are refused in the browser and read natively', () => {
  const files = { 'ascii.pgm': 'P2\n2 2\n255\n0 255\n255 0\n', 'bits.pbm': 'P4\n8 1\n\xaa' };
  for (const [name, text] of Object.entries(files)) {
    const file = path.join(inputs, name);
    fs.writeFileSync(file, Buffer.from(text, 'latin1'));
    const opened = converter.open(fs.readFileSync(file), name);
    const error = opened.error || converter.read(1, {}).error;
    assert.match(error || '', /not read here/, `${name}: ${error}`);
    const theirs = common.nativeOutput(file, {}, { name: 'scr', extension: 'scr' });
    assert.ok(!theirs.error, `the native converter refused ${name}: ${theirs.error}`);
  }
});

test('a file too large is refused unread, as the command line refuses it', () => {
  const file = path.join(inputs, 'huge.scr');
  fs.writeFileSync(file, '');
  fs.truncateSync(file, 64 * 1024 * 1024 + 1);
  const size = fs.statSync(file).size;
  assert.ok(size > converter.maxInput);
  const { error } = converter.open({ length: size }, 'huge.scr');
  assert.ok(error);
  const theirs = common.nativeOutput(file, {}, { name: 'scr', extension: 'scr' });
  fs.rmSync(file);
  assert.ok(theirs.error && theirs.error.includes(`huge.scr: ${error}`), `"${error}" is not in "${theirs.error}"`);
});

test('the screen drawn for the page is the PNG\'s picture, FLASH in both phases', () => {
  const c = { file: 'screen.scr', options: {} };
  assert.ok(!pageRead(c).error);
  assert.ok(converter.read(1, {}).flash);
  const [shown, other] = [1, 0].map(phase => converter.render(phase));
  assert.strictEqual(shown.width, 256);
  assert.strictEqual(shown.height, 192);
  assert.notDeepStrictEqual(shown.rgba, other.rgba);
  // The PNG, decoded by the converter itself, as a 256x192 picture.
  const png = converter.encode(converter.outputKinds.png);
  assert.ok(!converter.open(png, 'screen.png').error);
  assert.ok(!converter.read(1, {}).error);
  assert.deepStrictEqual(converter.render(1).rgba, shown.rgba);
});

test('a snapshot is drawn in its BORDER', () => {
  assert.ok(!converter.open(fs.readFileSync(path.join(inputs, 'game.sna')), 'game.sna').error);
  assert.strictEqual(converter.read(1, {}).border, 2);
  const r = converter.render(1);
  assert.strictEqual(r.width, 320);
  assert.deepStrictEqual([...r.rgba.slice(0, 4)], [0xc0, 0, 0, 255]);
});
