// What the browser tests share: the browser, the page's
// finished picture, and indexed PNG files read and written here with node's
// zlib (independent of the program's own PNG code).
'use strict';

const crypto = require('crypto');
const fs = require('fs');
const zlib = require('zlib');

// For the polls of what has no event to wait for (a downloaded file, the
// desktop program on its X server), and the length of a held button.
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// How long a test waits for something the program or the browser will do: a
// deadline that only a hang reaches, on any machine and under any load.
const PATIENCE_MS = 120000;

// Waits until the file exists (the browser has downloaded it), for
// PATIENCE_MS at most; whether it does.
async function fileArrives(file) {
  const deadline = Date.now() + PATIENCE_MS;
  while (!fs.existsSync(file) && Date.now() < deadline) await sleep(50);
  return fs.existsSync(file);
}

// Waits until the page has shown a status line that the regular expression
// `pattern` (a string) finds in, now or at any time since it loaded: a notice
// shows for a few seconds only, and a test may look later.
function shownTitle(page, pattern) {
  return page.waitForFunction((source) => {
    const wanted = new RegExp(source);
    return zoomreelPage.titles.some((title) => wanted.test(title));
  }, { timeout: PATIENCE_MS }, pattern);
}

// Counts the page's documents as they load; reach(n) resolves once n have.
// A test waits for the count before it asks the page anything where the
// page reloads itself (into its service worker): that reload moves the page
// to another process, and a wait begun in the document before it can be
// lost with that document.
function loadCounter(page) {
  const counter = { count: 0, waiting: [] };
  page.on('load', () => {
    counter.count++;
    counter.waiting = counter.waiting.filter(({ n, resolve }) => (counter.count >= n ? (resolve(), false) : true));
  });
  counter.reach = (n) => new Promise((resolve) => {
    if (counter.count >= n) resolve();
    else counter.waiting.push({ n, resolve });
  });
  return counter;
}

// Debian's chromium, headless; its sandbox is only left out for root.
function launch(puppeteer, chromium) {
  return puppeteer.launch({
    executablePath: chromium,
    headless: true,
    args: [...(process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : []), '--disable-gpu'],
  });
}

// --- the page's picture -----------------------------------------------------------
// Waits until the program has slept with its picture unchanged for a while
// (between its coarse pass and the refinement it may wait for a moment too).
async function settled(page) {
  await page.waitForFunction(() => zoomreelPage.ready, { timeout: PATIENCE_MS });
  await page.evaluate(() => new Promise((resolve) => {
    let quiet = 0, frames = -1;
    const look = () => {
      const still = zoomreelPage.waiting() && zoomreelPage.frames === frames;
      quiet = still ? quiet + 1 : 0;
      frames = zoomreelPage.frames;
      if (quiet >= 8) resolve();
      else setTimeout(look, 50);
    };
    look();
  }));
}

// The colour indices and the colour registers of the picture the page shows.
async function shownPicture(page) {
  const shot = await page.evaluate(() => ({
    indices: Array.from(zoomreelPage.indices()), palette: Array.from(zoomreelPage.palette()),
  }));
  return { indices: Buffer.from(shot.indices), palette: Buffer.from(shot.palette) };
}

async function settledPicture(page) {
  await settled(page);
  return shownPicture(page);
}

const pictureHash = (indices, palette) => crypto.createHash('sha256').update(indices).update(palette)
  .digest('hex');

function differingPixels(a, b) {
  let n = 0;
  for (let i = 0; i < a.indices.length; i++) if (a.indices[i] !== b.indices[i]) n++;
  return n;
}

// --- indexed PNG files ------------------------------------------------------------
const SIGNATURE = Buffer.from([0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A]);
const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buffer) {
  let c = 0xFFFFFFFF;
  for (const byte of buffer) c = CRC_TABLE[(c ^ byte) & 0xFF] ^ (c >>> 8);
  return (c ^ 0xFFFFFFFF) >>> 0;
}
function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

// An 8-bit indexed PNG of a 320 x 200 picture, rows unfiltered.
function encodeIndexedPng(indices, palette) {
  const header = Buffer.from([0, 0, 1, 64, 0, 0, 0, 200, 8, 3, 0, 0, 0]);
  const rows = Buffer.alloc(200 * 321);
  for (let y = 0; y < 200; y++) Buffer.from(indices).copy(rows, y * 321 + 1, y * 320, (y + 1) * 320);
  return Buffer.concat([SIGNATURE, chunk('IHDR', header), chunk('PLTE', Buffer.from(palette)),
    chunk('IDAT', zlib.deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]);
}

// An 8-bit indexed PNG, not interlaced, every chunk's CRC checked; throws on
// anything else. Gives its size, its chunks (one IDAT for a run of them), its
// pHYs (or null), its palette (768 bytes, entries it lacks left black), its
// indices and the filter types its rows use.
function decodeIndexedPng(bytes) {
  if (!bytes.subarray(0, 8).equals(SIGNATURE)) throw new Error('no PNG signature');
  const png = { chunks: [], shape: null, palette: Buffer.alloc(768), filters: new Set() };
  let format = null;
  const idat = [];
  for (let at = 8; at + 12 <= bytes.length;) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('ascii', at + 4, at + 8);
    if (at + 12 + length > bytes.length) throw new Error(`${type} runs past the end of the file`);
    const data = bytes.subarray(at + 8, at + 8 + length);
    if (crc32(bytes.subarray(at + 4, at + 8 + length)) !== bytes.readUInt32BE(at + 8 + length)) {
      throw new Error(`bad CRC in ${type}`);
    }
    if (type !== 'IDAT' || png.chunks[png.chunks.length - 1] !== 'IDAT') png.chunks.push(type);
    if (type === 'IHDR') {
      png.width = data.readUInt32BE(0);
      png.height = data.readUInt32BE(4);
      format = Array.from(data.subarray(8, 13));  // depth, colour type, compression, filter, interlace
    }
    if (type === 'PLTE') data.copy(png.palette, 0, 0, Math.min(768, data.length));
    if (type === 'pHYs') png.shape = [data.readUInt32BE(0), data.readUInt32BE(4), data[8]];
    if (type === 'IDAT') idat.push(data);
    at += 12 + length;
    if (type === 'IEND') break;
  }
  if (!format) throw new Error('no IHDR');
  if (format.join() !== '8,3,0,0,0') throw new Error(`not 8-bit indexed colour, not interlaced (${format})`);
  const { width, height } = png;
  const raw = zlib.inflateSync(Buffer.concat(idat));
  if (raw.length !== height * (width + 1)) throw new Error(`${raw.length} bytes of rows, not ${height * (width + 1)}`);
  png.indices = Buffer.alloc(width * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (width + 1)];
    png.filters.add(filter);
    const row = raw.subarray(y * (width + 1) + 1, (y + 1) * (width + 1));
    const out = png.indices.subarray(y * width, (y + 1) * width);
    const up = y > 0 ? png.indices.subarray((y - 1) * width, y * width) : Buffer.alloc(width);
    for (let x = 0; x < width; x++) {
      const a = x > 0 ? out[x - 1] : 0, b = up[x], c = x > 0 ? up[x - 1] : 0;
      let predictor = 0;
      if (filter === 1) predictor = a;
      else if (filter === 2) predictor = b;
      else if (filter === 3) predictor = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      } else if (filter !== 0) throw new Error(`row ${y}: filter ${filter}`);
      out[x] = (row[x] + predictor) & 0xFF;
    }
  }
  return png;
}

module.exports = {
  loadCounter, sleep, PATIENCE_MS, fileArrives, shownTitle, launch, settled, shownPicture, settledPicture,
  pictureHash, differingPixels, encodeIndexedPng, decodeIndexedPng,
};
