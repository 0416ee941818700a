// The page in a real browser: Debian's chromium, headless, driven by
// puppeteer-core. The pictures the page shows are written out as indexed PNG
// files and compared, pixel for pixel and colour for colour, with the native
// build's renderer by zoomreel_expect.
//
// The parameter file the page keeps is compared byte for byte with the one
// the desktop program writes for the same keys (zoomreel_export_loop).
//
// The same site served without the isolation headers (PLAIN_URL) runs on one
// core: the module built for one thread, whose program shares the page's.
//
//   node page_test.js URL WORK_DIR ZOOMREEL_EXPECT ZOOMREEL_EXPORT_LOOP [CHROMIUM [PLAIN_URL]]
'use strict';

const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const puppeteer = require('puppeteer-core');
const {
  check, sleep, PATIENCE_MS, fileArrives, shownTitle, run, launch, settledPicture, encodeIndexedPng,
} = require('./support');

const [url, work, expectTool, exportLoop, chromium = '/usr/bin/chromium', plainUrl] = process.argv.slice(2);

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

// "d" twice, a reload, "d" once more, all at the start-up view; then the
// download button. The file must survive the reload and come out as the
// desktop program writes it after two runs of the same keys in one folder.
async function parameterFile(page) {
  const saved = async (nth) => {
    await page.waitForFunction((n) => zoomreelPage.synced >= n, { timeout: PATIENCE_MS }, nth);
  };
  await page.goto(url);
  await finishedPicture(page, 'par1.png');
  await page.keyboard.press('d');
  await finishedPicture(page, 'par1.png');
  await page.keyboard.press('d');
  await saved(1);
  await finishedPicture(page, 'par1.png');
  await shownTitle(page, ' 2nd of zoomreel\\.par');
  await page.waitForFunction(() => !zoomreelPage.syncing(), { timeout: PATIENCE_MS });
  await page.reload();
  await finishedPicture(page, 'par2.png');
  await page.keyboard.press('d');
  await shownTitle(page, ' 3rd of zoomreel\\.par');
  check(true, `the file kept its entries over a reload (${await title(page)})`);

  const have = await downloadedFile(page, 'downloads');
  const want = desktopFile('desktop', [2, 1]);
  check(have.length > 0 && have.equals(want),
    `the downloaded zoomreel.par is the desktop program's, byte for byte (${have.length} and ${want.length} bytes)`);
}

const title = (page) => page.evaluate(() => zoomreelPage.title);

// Once the program has started on the page's view (a long render by its
// content), waits until the page has drawn `frames` animation frames or the
// program has finished the picture, whichever comes first; `rendering` says
// whether the frames came while the program was still at work.
async function framesDuringRender(page, frames) {
  await page.waitForFunction(() => zoomreelPage.ready, { timeout: PATIENCE_MS });
  const before = await page.evaluate(() => ({ ticks: zoomreelPage.ticks, at: performance.now() }));
  await page.waitForFunction((enough) => zoomreelPage.ticks >= enough || zoomreelPage.waiting(),
    { timeout: PATIENCE_MS }, before.ticks + frames);
  const after = await page.evaluate(() => ({ ticks: zoomreelPage.ticks, at: performance.now(), waiting: zoomreelPage.waiting() }));
  const drawn = after.ticks - before.ticks;
  return {
    rendering: !after.waiting && drawn >= frames,
    what: `${drawn} frames in ${Math.round(after.at - before.at)} ms, ${after.waiting ? 'the picture finished' : 'still rendering'}`,
  };
}

// --- the page where it is not cross-origin isolated ----------------------------
// No workers share memory there: the program runs on the page's thread and
// gives it back to the browser wherever it would block, and a long render
// gives it back every frame or so. The same pictures, keys and file.
async function oneCore(browser) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.setViewport({ width: 1000, height: 800 });
  await page.goto(plainUrl);
  check(await page.evaluate(() => !window.crossOriginIsolated && zoomreelPage.oneCore),
    'served without the headers, the page is not isolated and takes the module built for one thread');
  const first = await finishedPicture(page, 'one-core-start.png');
  check(nativeMatch(first, 0, 0) === 'steps 0 refined', 'on one core, the first picture is the native start-up view\'s');
  const status = await page.evaluate(() => document.getElementById('status').textContent);
  check(/^ZoomReel: 0 \+0i \| width 6 .*\| one core$/.test(status), `the status line says it renders on one core (${status})`);

  // The cusp's long render, at a lower limit: a few seconds on one core.
  const deep = ['0.2500004', '0.2500000', '0.0000002', '-0.0000002', '10000'];
  await page.goto(plainUrl + '?' + deep.map((n) => 'arg=' + n).join('&'));
  const drawn = await framesDuringRender(page, 20);
  check(drawn.rendering, `on one core, the page kept drawing while it rendered on its own thread (${drawn.what})`);
  await page.keyboard.press('s');
  await finishedPicture(page, 'one-core-deep.png');
  check(/viewport 40\b/.test(await title(page)), `on one core, the key pressed during the render reached the program (${await title(page)})`);

  // "d" appends to the file in the browser's storage, as the desktop does.
  await page.goto(plainUrl);
  await finishedPicture(page, 'one-core-par.png');
  await page.keyboard.press('d');
  await shownTitle(page, ' 1st of zoomreel\\.par');
  await page.waitForFunction(() => zoomreelPage.synced >= 1 && !zoomreelPage.syncing(), { timeout: PATIENCE_MS });
  const have = await downloadedFile(page, 'one-core-downloads');
  const want = desktopFile('one-core-desktop', [1]);
  check(have.length > 0 && have.equals(want), `on one core, "d" saves the desktop program's entry (${have.length} and ${want.length} bytes)`);
  check(errors.length === 0, `no script errors in the page on one core (${errors.join('; ')})`);
  await page.close();
}

async function main() {
  const browser = await launch(puppeteer, chromium);
  try {
    // A fresh profile each run: the page's storage starts empty.
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    await page.setViewport({ width: 1000, height: 800 });
    await page.goto(url);
    check(await page.evaluate(() => window.crossOriginIsolated), 'the served page is cross-origin isolated');

    // The first picture: the start-up view, refined, as the native renderer draws it.
    const first = await finishedPicture(page, 'start.png');
    check(nativeMatch(first, 0, 0) === 'steps 0 refined', 'the first picture has the native start-up view\'s indices and colours');
    check(/^ZoomReel: 0 \+0i \| width 6 \| limit 50 \| viewport 160/.test(await title(page)),
      `the status line names the view (${await title(page)})`);
    const box = await page.evaluate(() => {
      const r = document.getElementById('picture').getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height };
    });
    check(box.width === 960 && box.height === 720, `the picture is 320 x 240 times 3 in the 1000 x 800 page (${box.width} x ${box.height})`);

    // A click takes the pointer; the left button then zooms in about the centre.
    await page.mouse.click(500, 400);
    const locked = await page.waitForFunction(() => document.pointerLockElement !== null, { timeout: PATIENCE_MS })
      .then(() => true, () => false);
    check(locked, 'a click locks the pointer to the picture');
    await page.mouse.down();
    await sleep(150);
    await page.mouse.up();
    const zoomed = nativeMatch(await finishedPicture(page, 'zoomed.png'), 1, 40);
    // (Whether the last step was refined depends on when the button came up.)
    check(zoomed !== null && /^steps [1-9]\d* (refined|coarse)$/.test(zoomed),
      `a held left button zooms in as natively (${zoomed})`);

    // Motion pans: the centre moves off the real axis's origin.
    await page.mouse.move(530, 420, { steps: 5 });
    await finishedPicture(page, 'panned.png');
    check(!/^ZoomReel: 0 \+0i/.test(await title(page)), `mouse motion pans the view (${await title(page)})`);

    // "r" goes back to the whole set, the same picture as at the start.
    await page.keyboard.press('r');
    check(nativeMatch(await finishedPicture(page, 'home.png'), 0, 0) === 'steps 0 refined', '"r" gives the start-up picture again');

    // A long render (just outside the cusp at 0.25, where every point takes
    // tens of thousands of iterations to escape; the view from the address's
    // command line) never blocks the page: animation frames go on,
    // and a key pressed meanwhile reaches the program.
    const deep = ['0.2500004', '0.2500000', '0.0000002', '-0.0000002', '65000'];
    await page.goto(url + '?' + deep.map((n) => 'arg=' + n).join('&'));
    const drawn = await framesDuringRender(page, 10);
    check(drawn.rendering, `the page kept drawing while the program rendered (${drawn.what})`);
    await page.keyboard.press('s');
    await finishedPicture(page, 'deep.png');
    check(/viewport 40\b/.test(await title(page)), `the key pressed during the render reached the program (${await title(page)})`);

    await parameterFile(page);

    check(errors.length === 0, `no script errors in the page (${errors.join('; ')})`);

    if (plainUrl) await oneCore(browser);
  } finally {
    await browser.close();
  }
}

run(main);
