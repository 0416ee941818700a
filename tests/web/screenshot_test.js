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
const puppeteer = require('puppeteer-core');
const {
  check, PATIENCE_MS, fileArrives, shownTitle, run, launch, settledPicture, decodeIndexedPng,
} = require('./support');

const [url, work, expectTool, chromium = '/usr/bin/chromium'] = process.argv.slice(2);

// Presses the key (with Shift when asked) and returns the downloaded file's
// bytes, or null when no file of that name came.
async function shot(page, downloads, name, shift) {
  if (shift) await page.keyboard.down('Shift');
  await page.keyboard.press('F12');
  if (shift) await page.keyboard.up('Shift');
  const file = path.join(downloads, name);
  await fileArrives(file);
  const noted = await shownTitle(page, `\\| saved ${name.replace(/\./g, '\\.')}`).then(() => true, () => false);
  check(noted, `the status line says "saved ${name}" (${await page.evaluate(() => zoomreelPage.title)})`);
  return fs.existsSync(file) ? fs.readFileSync(file) : null;
}

async function main() {
  const browser = await launch(puppeteer, chromium);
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
      const png = decodeIndexedPng(first);
      check(png.width === 320 && png.height === 200, `it is 320 x 200 (${png.width} x ${png.height})`);
      check(png.chunks.join() === 'IHDR,PLTE,pHYs,IDAT,IEND', `its chunks are the desktop's (${png.chunks})`);
      check([...png.filters].join() === '0', `its rows are unfiltered, as the desktop writes them (filters ${[...png.filters]})`);
      check(png.shape && png.shape.join() === '6,5,0', `its pixels are 5 wide to 6 high (pHYs ${png.shape})`);
      check(png.indices.equals(shown.indices), 'its indices are the canvas\'s');
      check(png.palette.equals(shown.palette), 'its palette is the canvas\'s');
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
      const png = decodeIndexedPng(scaled);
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
    await page.waitForFunction(() => zoomreelPage.synced >= 1 && !zoomreelPage.syncing(), { timeout: PATIENCE_MS });
    await page.reload();
    await settledPicture(page);
    check(await shot(page, downloads, 'zoomreel_003.png', false) !== null, 'after a reload F12 downloads zoomreel_003.png');

    check(errors.length === 0, `no script errors in the page (${errors.join('; ')})`);
  } finally {
    await browser.close();
  }
}

run(main);
