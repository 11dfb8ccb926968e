// The converter's module (vellumkit.js, vellumkit.wasm) behind plain
// calls: bytes and names in, bytes, text and pixels out. The page's worker
// and the tests under node load the same.
'use strict';

// The values of the converter's enums, in their order.
const inputKinds = ['scr', 'picture', 'tape', 'snapshot', 'disk', 'disk_file', 'archive'];
const listedKinds = new Set(['tape', 'disk', 'disk_file', 'archive']);
const outputKinds = { scr: 0, png: 1, tap: 3 };

function makeConverter(M) {
  const text = p => M.UTF8ToString(p);
  const message = () => text(M._vk_message());
  const withString = (s, f) => {
    const n = M.lengthBytesUTF8(s) + 1;
    const p = M._malloc(n);
    M.stringToUTF8(s, p, n);
    try {
      return f(p);
    } finally {
      M._free(p);
    }
  };
  const output = () => M.HEAPU8.slice(M._vk_output(), M._vk_output() + M._vk_output_size());

  const modes = text(M._vk_modes()).split('\n').filter(Boolean).map((line, i) => {
    const [name, title] = line.split('\t');
    return { value: i, name, title };
  });

  return {
    modes,
    outputKinds,

    // The table of bounds the import needs, kept by the module.
    setBoxBounds(bytes) {
      const p = M._malloc(bytes.length);
      M.HEAPU8.set(bytes, p);
      if (M._vk_set_box_bounds(p, bytes.length) < 0) {
        M._free(p);
        throw new Error(message());
      }
    },

    // The largest file read; a larger one is refused by open() unread,
    // given only its size ({length}).
    maxInput: M._vk_max_input(),

    // {kind, listed} or {error}.
    open(bytes, name) {
      const p = M._vk_input(bytes.length);
      if (!p)
        return { error: message() };
      M.HEAPU8.set(bytes, p);
      const k = withString(name, n => M._vk_open(n));
      if (k < 0)
        return { error: message() };
      return { kind: inputKinds[k], listed: listedKinds.has(inputKinds[k]) };
    },

    // {screens: [{index, block, name, start, member}], warning} or {error}.
    list() {
      const n = M._vk_list();
      if (n < 0)
        return { error: message() };
      const screens = [];
      let warning = '';
      for (const line of message().split('\n').filter(Boolean)) {
        if (line[0] === '!') {
          warning = line.slice(1);
          continue;
        }
        const [index, block, name, start, member] = line.split('\t');
        screens.push({ index: +index, block: +block, name, start: +start, member });
      }
      return { screens, warning };
    },

    // Options as numbers of the converter's enums: fit, dither, metric;
    // bright, mode and palette -1 for the converter's default. {mode,
    // warning} or {error}.
    read(index, o) {
      const m = M._vk_read(index, o.fit | 0, o.dither | 0, o.metric | 0, o.bright ?? -1, o.mode ?? -1, o.palette ?? -1);
      if (m < 0)
        return { error: message() };
      return { mode: m, warning: message(), border: M._vk_border(), flash: M._vk_has_flash() === 1 };
    },

    // The downloads of the screen read last: [{kind, label, extension}].
    downloads() {
      const mode = M._vk_mode();
      const own = mode === 0 ? outputKinds.scr : M._vk_kind_of_mode(mode);
      const list = [own];
      if (mode === 0)
        list.push(outputKinds.tap);
      list.push(outputKinds.png);
      return list.map(kind => {
        const extension = text(M._vk_output_extension(kind));
        return { kind, extension, label: '.' + extension, name: text(M._vk_output_kind_name(kind)) };
      });
    },

    // Uint8Array, or {error}.
    encode(kind, palette) {
      if (M._vk_encode(kind, palette ?? -1) < 0)
        return { error: message() };
      return output();
    },

    // {width, height, rgba}: the screen with FLASH in that phase, in its
    // BORDER when the file gave one.
    render(phase, palette) {
      const wh = M._vk_render(phase, palette ?? -1);
      if (wh < 0)
        return { error: message() };
      return { width: Math.floor(wh / 65536), height: wh % 65536, rgba: output() };
    },
  };
}

// rose.jpg -> rose.png; a name without an extension gets one.
function outputName(input, extension) {
  const base = input.replace(/^.*[\\/]/, '');
  const dot = base.lastIndexOf('.');
  return (dot > 0 ? base.slice(0, dot) : base || 'screen') + '.' + extension;
}

if (typeof module !== 'undefined')
  module.exports = { makeConverter, outputName, inputKinds };
