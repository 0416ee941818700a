// F12 and Shift+F12 in the page, in Debian's chromium, headless: each writes
// the screenshot into the page's folder under the desktop's names
// (zoomreel_000.png, zoomreel_001.png, ..., numbered on over a reload) and
// downloads it. Decoded here (node's zlib inflates it), the F12 file holds the
// canvas's indices and palette, and zoomreel_expect finds the native start-up
// picture in it; the Shift+F12 file is the copy at the screen's shape.
//
//   node screenshot_test.js URL WORK_DIR ZOOMREEL_EXPECT [CHROMIUM]
'use strict';

const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const puppeteer = require('puppeteer-core');
const { PATIENCE_MS, fileArrives, shownTitle, launch, settledPicture, decodeIndexedPng } = require('./support');

const [url, work, expectTool, chromium = '/usr/bin/chromium'] = process.argv.slice(2);

// Presses the key (with Shift when asked) and returns the downloaded file's
// bytes once the status line has said it is saved.
async function shot(page, downloads, name, shift) {
  if (shift) await page.keyboard.down('Shift');
  await page.keyboard.press('F12');
  if (shift) await page.keyboard.up('Shift');
  const file = path.join(downloads, name);
  assert.ok(await fileArrives(file), `${name} is downloaded`);
  await shownTitle(page, `\\| saved ${name.replace(/\./g, '\\.')}`);
  return fs.readFileSync(file);
}

test('F12 and Shift+F12 download the desktop\'s screenshots, numbered on over a reload', async (t) => {
  const browser = await launch(puppeteer, chromium);
  t.after(() => browser.close());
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
  await t.test('the F12 file is the canvas\'s picture, in the desktop\'s chunks', () => {
    const png = decodeIndexedPng(first);
    assert.deepEqual([png.width, png.height], [320, 200]);
    assert.equal(png.chunks.join(), 'IHDR,PLTE,pHYs,IDAT,IEND');
    assert.equal([...png.filters].join(), '0', 'its rows are unfiltered, as the desktop writes them');
    assert.deepEqual(png.shape, [6, 5, 0], 'its pixels are 5 wide to 6 high');
    assert.ok(png.indices.equals(shown.indices), 'its indices are the canvas\'s');
    assert.ok(png.palette.equals(shown.palette), 'its palette is the canvas\'s');
    const native = execFileSync(expectTool, [path.join(downloads, 'zoomreel_000.png'), '0', '0'],
      { encoding: 'utf8' }).trim();
    assert.equal(native, 'steps 0 refined', 'zoomreel_expect finds the native start-up picture in it');
  });
  const second = await shot(page, downloads, 'zoomreel_001.png', false);
  assert.ok(second.equals(first), 'F12 again downloads zoomreel_001.png, the same picture');

  const scaled = decodeIndexedPng(await shot(page, downloads, 'zoomreel_002.png', true));
  await t.test('the Shift+F12 file is 1280 x 960, each pixel the canvas\'s pixel under its centre', () => {
    assert.deepEqual([scaled.width, scaled.height, scaled.shape], [1280, 960, null]);
    for (let y = 0; y < 960; y++) {
      const row = Math.floor((2 * y + 1) * 200 / 1920);
      for (let x = 0; x < 1280; x++) {
        if (scaled.indices[y * 1280 + x] !== shown.indices[row * 320 + (x >> 2)]) {
          assert.fail(`pixel ${x}, ${y} is not the canvas's pixel under its centre`);
        }
      }
    }
  });

  // The folder is kept: after a reload the numbers go on.
  await page.waitForFunction(() => zoomreelPage.synced >= 1 && !zoomreelPage.syncing(), { timeout: PATIENCE_MS });
  await page.reload();
  await settledPicture(page);
  await shot(page, downloads, 'zoomreel_003.png', false);
  assert.deepEqual(errors, [], 'no script errors in the page');
});
