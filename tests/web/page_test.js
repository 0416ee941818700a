// The page in a real browser: Debian's chromium, headless, driven by
// puppeteer-core. The pictures the page shows are written out as indexed PNG
// files and compared, pixel for pixel and colour for colour, with the native
// build's renderer by zoomreel_expect.
//
// The parameter file the page keeps is compared byte for byte with the one
// the desktop program writes for the same keys (zoomreel_export_loop).
//
// The same site served without the isolation headers (PLAIN_URL), its
// service worker bypassed, runs on one core: the module built for one
// thread, whose program shares the page's.
//
//   node page_test.js URL WORK_DIR ZOOMREEL_EXPECT ZOOMREEL_EXPORT_LOOP [CHROMIUM [PLAIN_URL]]
'use strict';

const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, test } = require('node:test');
const puppeteer = require('puppeteer-core');
const {
  PATIENCE_MS, fileArrives, shownTitle, launch, settledPicture, encodeIndexedPng, loadCounter,
} = require('./support');

const [url, work, expectTool, exportLoop, chromium = '/usr/bin/chromium', plainUrl] = process.argv.slice(2);

let browser;
before(async () => { browser = await launch(puppeteer, chromium); });
after(() => browser.close());

// Waits for the finished picture (see settled in support.js) and writes it
// out as an indexed PNG file; returns the file's path.
async function finishedPicture(page, name) {
  const shot = await settledPicture(page);
  const file = path.join(work, name);
  fs.writeFileSync(file, encodeIndexedPng(shot.indices, shot.palette));
  return file;
}

// What zoomreel_expect makes of a picture: "steps K refined", or null.
function nativeMatch(file, lowest, highest) {
  try {
    return execFileSync(expectTool, [file, String(lowest), String(highest)], { encoding: 'utf8' }).trim();
  } catch (error) {
    return null;
  }
}

// The page's zoomreel.par as its button downloads it into a fresh folder of
// the work folder (empty when none came).
async function downloadedFile(page, folder) {
  const downloads = path.join(work, folder);
  fs.rmSync(downloads, { recursive: true, force: true });
  fs.mkdirSync(downloads);
  const client = await page.createCDPSession();
  await client.send('Page.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  await page.click('#download-button');
  const got = path.join(downloads, 'zoomreel.par');
  return await fileArrives(got) ? fs.readFileSync(got) : Buffer.alloc(0);
}

// The zoomreel.par the desktop program writes in a fresh folder, run after
// run, each run pressing "d" the given number of times.
function desktopFile(folder, runs) {
  const desktop = path.join(work, folder);
  fs.rmSync(desktop, { recursive: true, force: true });
  fs.mkdirSync(desktop);
  for (const presses of runs) execFileSync(exportLoop, [String(presses)], { cwd: desktop });
  return fs.readFileSync(path.join(desktop, 'zoomreel.par'));
}

const title = (page) => page.evaluate(() => zoomreelPage.title);
const status = (page) => page.evaluate(() => document.getElementById('status').textContent);

// Once the program has started on the page's view (a long render by its
// content), waits until the page has drawn `frames` animation frames or the
// program has finished the picture, whichever comes first; `rendering` says
// whether the frames came while the program was still at work.
async function framesDuringRender(page, frames) {
  await page.waitForFunction(() => zoomreelPage.ready, { timeout: PATIENCE_MS });
  const start = await page.evaluate(() => ({ ticks: zoomreelPage.ticks, at: performance.now() }));
  await page.waitForFunction((enough) => zoomreelPage.ticks >= enough || zoomreelPage.waiting(),
    { timeout: PATIENCE_MS }, start.ticks + frames);
  const end = await page.evaluate(() => ({
    ticks: zoomreelPage.ticks, at: performance.now(), waiting: zoomreelPage.waiting(),
  }));
  const drawn = end.ticks - start.ticks;
  return {
    rendering: !end.waiting && drawn >= frames,
    what: `${drawn} frames in ${Math.round(end.at - start.at)} ms, ` +
      (end.waiting ? 'the picture finished' : 'still rendering'),
  };
}

// The cusp's long render (just outside the cusp at 0.25, where every point
// takes tens of thousands of iterations to escape), as the address's
// command line.
const deepView = (limit) => '?' + ['0.2500004', '0.2500000', '0.0000002', '-0.0000002', String(limit)]
  .map((n) => 'arg=' + n).join('&');

async function newPage() {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.setViewport({ width: 1000, height: 800 });
  return { page, errors };
}

test('the served page: pictures, the mouse, a long render and the parameter file', async (t) => {
  // A fresh profile each run: the page's storage starts empty.
  const { page, errors } = await newPage();
  await page.goto(url);
  assert.ok(await page.evaluate(() => window.crossOriginIsolated), 'the served page is cross-origin isolated');

  await t.test('the first picture is the native start-up view\'s, named on the status line', async () => {
    const first = await finishedPicture(page, 'start.png');
    assert.equal(nativeMatch(first, 0, 0), 'steps 0 refined');
    assert.match(await title(page), /^ZoomReel: 0 \+0i \| width 6 \| limit 50 \| viewport 160/);
    const box = await page.evaluate(() => {
      const r = document.getElementById('picture').getBoundingClientRect();
      return [r.width, r.height];
    });
    assert.deepEqual(box, [960, 720], 'the picture is 320 x 240 times 3 in the 1000 x 800 page');
  });

  await t.test('a click locks the pointer; the held left button zooms in, motion pans, "r" goes home', async () => {
    await page.mouse.click(500, 400);
    await page.waitForFunction(() => document.pointerLockElement !== null, { timeout: PATIENCE_MS });
    // Held until the program shows a zoomed view.
    const home = await title(page);
    await page.mouse.down();
    await page.waitForFunction((was) => zoomreelPage.title !== was, { timeout: PATIENCE_MS }, home);
    await page.mouse.up();
    const zoomed = nativeMatch(await finishedPicture(page, 'zoomed.png'), 1, 40);
    // (Whether the last step was refined depends on when the button came up.)
    assert.match(String(zoomed), /^steps [1-9]\d* (refined|coarse)$/, 'a held left button zooms in as natively');

    await page.mouse.move(530, 420, { steps: 5 });
    await finishedPicture(page, 'panned.png');
    assert.doesNotMatch(await title(page), /^ZoomReel: 0 \+0i/, 'mouse motion pans the view');

    await page.keyboard.press('r');
    assert.equal(nativeMatch(await finishedPicture(page, 'home.png'), 0, 0), 'steps 0 refined');
  });

  await t.test('a long render never blocks the page, and a key pressed meanwhile reaches the program', async () => {
    await page.goto(url + deepView(65000));
    const drawn = await framesDuringRender(page, 10);
    assert.ok(drawn.rendering, `the page kept drawing while the program rendered (${drawn.what})`);
    await page.keyboard.press('s');
    await finishedPicture(page, 'deep.png');
    assert.match(await title(page), /viewport 40\b/);
  });

  // "d" twice, a reload, "d" once more, all at the start-up view; then the
  // download button. The file must survive the reload and come out as the
  // desktop program writes it after two runs of the same keys in one folder.
  await t.test('zoomreel.par survives a reload and is the desktop program\'s, byte for byte', async () => {
    await page.goto(url);
    await finishedPicture(page, 'par1.png');
    await page.keyboard.press('d');
    await finishedPicture(page, 'par1.png');
    await page.keyboard.press('d');
    await page.waitForFunction(() => zoomreelPage.synced >= 1, { timeout: PATIENCE_MS });
    await finishedPicture(page, 'par1.png');
    await shownTitle(page, ' 2nd of zoomreel\\.par');
    await page.waitForFunction(() => !zoomreelPage.syncing(), { timeout: PATIENCE_MS });
    await page.reload();
    await finishedPicture(page, 'par2.png');
    await page.keyboard.press('d');
    await shownTitle(page, ' 3rd of zoomreel\\.par');
    const have = await downloadedFile(page, 'downloads');
    const want = desktopFile('desktop', [2, 1]);
    assert.ok(have.length > 0 && have.equals(want), `${have.length} and ${want.length} bytes`);
  });
  assert.deepEqual(errors, [], 'no script errors in the page');
  await page.close();
});

// --- the page where it is not cross-origin isolated ----------------------------
// No workers share memory there: the program runs on the page's thread and
// gives it back to the browser wherever it would block, and a long render
// gives it back every frame or so. The same pictures, keys and file.
test('the page on one core: the same pictures, keys and file', { skip: !plainUrl }, async (t) => {
  const { page, errors } = await newPage();
  // As in a browser without service workers: the page tries its worker,
  // reloads once and stays on one core.
  await page.setBypassServiceWorker(true);
  const oneCore = async (address) => {
    const loaded = loadCounter(page);
    await page.goto(address);
    await loaded.reach(2);
  };
  await oneCore(plainUrl);
  assert.ok(await page.evaluate(() => !window.crossOriginIsolated && zoomreelPage.oneCore),
    'served without the headers, the page is not isolated and takes the module built for one thread');

  await t.test('the first picture is the native start-up view\'s, and the status line says one core', async () => {
    const first = await finishedPicture(page, 'one-core-start.png');
    assert.equal(nativeMatch(first, 0, 0), 'steps 0 refined');
    await page.waitForFunction(() => /^ZoomReel: 0 \+0i \| width 6 .*\| one core$/.test(
      document.getElementById('status').textContent), { timeout: PATIENCE_MS });
  });

  await t.test('the page keeps drawing while it renders on its own thread, and takes keys', async () => {
    // The cusp's long render at a lower limit: a few seconds on one core.
    await oneCore(plainUrl + deepView(10000));
    const drawn = await framesDuringRender(page, 20);
    assert.ok(drawn.rendering, drawn.what);
    await page.keyboard.press('s');
    await finishedPicture(page, 'one-core-deep.png');
    assert.match(await title(page), /viewport 40\b/);
  });

  await t.test('"d" saves the desktop program\'s entry', async () => {
    await oneCore(plainUrl);
    await finishedPicture(page, 'one-core-par.png');
    await page.keyboard.press('d');
    await shownTitle(page, ' 1st of zoomreel\\.par');
    await page.waitForFunction(() => zoomreelPage.synced >= 1 && !zoomreelPage.syncing(), { timeout: PATIENCE_MS });
    const have = await downloadedFile(page, 'one-core-downloads');
    const want = desktopFile('one-core-desktop', [1]);
    assert.ok(have.length > 0 && have.equals(want), `${have.length} and ${want.length} bytes (${await status(page)})`);
  });
  assert.deepEqual(errors, [], 'no script errors in the page on one core');
  await page.close();
});
