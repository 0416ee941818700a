// F12 and Shift+F12 in the page, in Debian's chromium, headless: each writes
// the screenshot into the page's folder under the desktop's names
// (zoomreel_000.png, zoomreel_001.png, ..., numbered on over a reload) and
// downloads it. Decoded here (node's zlib inflates it), the F12 file holds the
// canvas's indices and palette, and zoomreel_expect finds the native start-up
// picture in it; the Shift+F12 file is the copy at the screen's shape.
//
//   node screenshot_test.js URL WORK_DIR ZOOMREEL_EXPECT [CHROMIUM]
'use strict';

const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const puppeteer = require('puppeteer-core');

const [url, work, expectTool, chromium = '/usr/bin/chromium'] = process.argv.slice(2);

let failures = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok' : 'FAIL'}: ${what}`);
  if (!ok) failures++;
}
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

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

// An 8-bit indexed PNG, every chunk's CRC checked; throws on anything else.
function decodePng(bytes) {
  if (!bytes.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A]))) {
    throw new Error('no PNG signature');
  }
  const png = { chunks: [], shape: null };
  const idat = [];
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('ascii', at + 4, at + 8);
    const data = bytes.subarray(at + 8, at + 8 + length);
    if (crc32(bytes.subarray(at + 4, at + 8 + length)) !== bytes.readUInt32BE(at + 8 + length)) {
      throw new Error(`bad CRC in ${type}`);
    }
    if (type !== 'IDAT' || png.chunks[png.chunks.length - 1] !== 'IDAT') png.chunks.push(type);
    if (type === 'IHDR') {
      png.width = data.readUInt32BE(0);
      png.height = data.readUInt32BE(4);
      png.format = Array.from(data.subarray(8, 13));  // depth, colour type, compression, filter, interlace
    }
    if (type === 'PLTE') png.palette = Array.from(data);
    if (type === 'pHYs') png.shape = [data.readUInt32BE(0), data.readUInt32BE(4), data[8]];
    if (type === 'IDAT') idat.push(data);
    at += 12 + length;
  }
  if (png.format.join() !== '8,3,0,0,0') throw new Error(`not 8-bit indexed colour (${png.format})`);
  const rows = zlib.inflateSync(Buffer.concat(idat));
  if (rows.length !== (png.width + 1) * png.height) throw new Error(`${rows.length} bytes of rows`);
  png.indices = Buffer.alloc(png.width * png.height);
  for (let y = 0; y < png.height; y++) {
    if (rows[y * (png.width + 1)] !== 0) throw new Error(`row ${y} is filtered`);
    rows.copy(png.indices, y * png.width, y * (png.width + 1) + 1, (y + 1) * (png.width + 1));
  }
  return png;
}

// The picture the page shows once the program has slept over it for a while.
async function settledPicture(page) {
  await page.waitForFunction(() => zoomreelPage.ready, { timeout: 60000 });
  return page.evaluate(() => new Promise((resolve) => {
    let quiet = 0, frames = -1;
    const look = () => {
      const still = zoomreelPage.waiting() && zoomreelPage.frames === frames;
      quiet = still ? quiet + 1 : 0;
      frames = zoomreelPage.frames;
      if (quiet >= 8) resolve({ indices: Array.from(zoomreelPage.indices()), palette: Array.from(zoomreelPage.palette()) });
      else setTimeout(look, 50);
    };
    look();
  }));
}

// Presses the key (with Shift when asked) and returns the downloaded file's
// bytes, or null when no file of that name came.
async function shot(page, downloads, name, shift) {
  if (shift) await page.keyboard.down('Shift');
  await page.keyboard.press('F12');
  if (shift) await page.keyboard.up('Shift');
  const file = path.join(downloads, name);
  for (let i = 0; i < 100 && !fs.existsSync(file); i++) await sleep(100);
  const noted = await page.waitForFunction((n) => zoomreelPage.title.includes(`| saved ${n}`), { timeout: 10000 }, name)
    .then(() => true, () => false);
  check(noted, `the status line says "saved ${name}" (${await page.evaluate(() => zoomreelPage.title)})`);
  return fs.existsSync(file) ? fs.readFileSync(file) : null;
}

async function main() {
  const browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    args: [...(process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : []), '--disable-gpu'],
  });
  try {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    const downloads = path.join(work, 'screenshots');
    fs.rmSync(downloads, { recursive: true, force: true });
    fs.mkdirSync(downloads);
    const client = await page.createCDPSession();
    await client.send('Page.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    await page.goto(url);
    const shown = await settledPicture(page);

    const first = await shot(page, downloads, 'zoomreel_000.png', false);
    check(first !== null, 'F12 downloads zoomreel_000.png');
    if (first) {
      const png = decodePng(first);
      check(png.width === 320 && png.height === 200, `it is 320 x 200 (${png.width} x ${png.height})`);
      check(png.chunks.join() === 'IHDR,PLTE,pHYs,IDAT,IEND', `its chunks are the desktop's (${png.chunks})`);
      check(png.shape && png.shape.join() === '6,5,0', `its pixels are 5 wide to 6 high (pHYs ${png.shape})`);
      check(png.indices.equals(Buffer.from(shown.indices)), 'its indices are the canvas\'s');
      check(png.palette.join() === shown.palette.join(), 'its palette is the canvas\'s');
      let native = null;
      try {
        native = execFileSync(expectTool, [path.join(downloads, 'zoomreel_000.png'), '0', '0'], { encoding: 'utf8' }).trim();
      } catch (error) { native = null; }
      check(native === 'steps 0 refined', `zoomreel_expect finds the native start-up picture in it (${native})`);
    }
    const second = await shot(page, downloads, 'zoomreel_001.png', false);
    check(second !== null && first !== null && second.equals(first), 'F12 again downloads zoomreel_001.png, the same picture');

    const scaled = await shot(page, downloads, 'zoomreel_002.png', true);
    check(scaled !== null, 'Shift+F12 downloads zoomreel_002.png');
    if (scaled) {
      const png = decodePng(scaled);
      check(png.width === 1280 && png.height === 960 && png.shape === null,
        `it is 1280 x 960 with square pixels (${png.width} x ${png.height}, pHYs ${png.shape})`);
      let same = png.width === 1280 && png.height === 960;
      for (let y = 0; same && y < 960; y++) {
        const row = Math.floor((2 * y + 1) * 200 / 1920);
        for (let x = 0; same && x < 1280; x++) same = png.indices[y * 1280 + x] === shown.indices[row * 320 + (x >> 2)];
      }
      check(same, 'each of its pixels is the canvas\'s pixel under its centre');
    }

    // The folder is kept: after a reload the numbers go on.
    await page.waitForFunction(() => zoomreelPage.synced >= 1 && !zoomreelPage.syncing(), { timeout: 20000 });
    await page.reload();
    await settledPicture(page);
    check(await shot(page, downloads, 'zoomreel_003.png', false) !== null, 'after a reload F12 downloads zoomreel_003.png');

    check(errors.length === 0, `no script errors in the page (${errors.join('; ')})`);
  } finally {
    await browser.close();
  }
  if (failures) {
    console.log(`${failures} check(s) failed`);
    process.exit(1);
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
