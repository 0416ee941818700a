// The page's address holds the view, in Debian's chromium (headless, driven
// by puppeteer-core): after a zoom and a pan the address opened in a new tab
// shows the same picture, colour index for colour index and colour for
// colour; back and forward walk the views. (The address is opened as the
// desktop opens an entry with --open, whose pictures the replay test
// compares with the desktop program's.) A view the explorer cannot show is
// said on the page and leaves the address.
//
//   node address_test.js URL [CHROMIUM]
'use strict';

const assert = require('node:assert/strict');
const { after, before, test } = require('node:test');
const puppeteer = require('puppeteer-core');
const { differingPixels, launch, settledPicture } = require('./support');

const [url, chromium = '/usr/bin/chromium'] = process.argv.slice(2);
const PATIENCE_MS = 120000;

let browser;
before(async () => { browser = await launch(puppeteer, chromium); });
after(() => browser.close());

async function openPage(address) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.setViewport({ width: 1000, height: 800 });
  await page.goto(address);
  return { page, errors };
}

// The finished picture and the address that holds its view, once that is
// another than `previous`.
async function pictureAndAddress(page, previous = '') {
  await page.waitForFunction((was) => window.zoomreelPage && zoomreelPage.view && location.search.includes('view=') &&
    location.href !== was, { timeout: PATIENCE_MS }, previous);
  const picture = await settledPicture(page);
  return { picture, address: await page.evaluate(() => location.href) };
}

// Waits until a next view will be a step of the history of its own.
const pauseForStep = (page) => page.waitForFunction(
  () => performance.now() - zoomreelPage.viewShownAt >= zoomreelPage.viewStepMs, { timeout: PATIENCE_MS });

test('the address after a zoom and a pan opens the same picture, bit for bit', async () => {
  const { page, errors } = await openPage(url);
  const start = await pictureAndAddress(page);
  await page.mouse.move(500, 400);
  await page.mouse.wheel({ deltaY: -100 });
  await page.mouse.wheel({ deltaY: -100 });
  const zoomedIn = await pictureAndAddress(page, start.address);
  await page.mouse.click(500, 400);
  await page.waitForFunction(() => document.pointerLockElement !== null, { timeout: PATIENCE_MS });
  await page.mouse.move(530, 415, { steps: 1 });
  await page.keyboard.press('e');
  const shown = await pictureAndAddress(page, zoomedIn.address);
  assert.match(shown.address, /\?view=[^&]+$/);
  assert.doesNotMatch(await page.evaluate(() => zoomreelPage.title), /^ZoomReel: 0 \+0i/, 'the view moved');

  const again = await openPage(shown.address);
  const opened = await pictureAndAddress(again.page);
  assert.ok(opened.picture.indices.equals(shown.picture.indices), 'the same colour indices');
  assert.ok(opened.picture.palette.equals(shown.picture.palette), 'the same colours');
  assert.equal(opened.address, shown.address, 'the opened page\'s address holds the same view');
  assert.deepEqual([...errors, ...again.errors], []);
  await page.close();
  await again.page.close();
});

// The picture and the view after the program's next start (back and
// forward start it again at the address's view).
async function nextStart(page, starts) {
  await page.waitForFunction((n) => zoomreelPage.starts > n && zoomreelPage.view !== '', { timeout: PATIENCE_MS },
    starts);
  const picture = await settledPicture(page);
  return { picture, address: await page.evaluate(() => location.href) };
}

test('back and forward walk the views, in the running page', async () => {
  const { page, errors } = await openPage(url);
  const whole = await pictureAndAddress(page);
  await pauseForStep(page);
  await page.mouse.move(500, 400);
  await page.mouse.wheel({ deltaY: -100 });
  const zoomed = await pictureAndAddress(page, whole.address);
  assert.equal(await page.evaluate(() => window.history.length), 3, 'the zoomed view is a step of its own');
  assert.notEqual(zoomed.address, whole.address);
  const loadedAt = await page.evaluate(() => performance.timeOrigin);
  const starts = () => page.evaluate(() => zoomreelPage.starts);

  let before_ = await starts();
  await page.goBack();
  const back = await nextStart(page, before_);
  assert.equal(back.address, whole.address);
  assert.equal(differingPixels(back.picture, whole.picture), 0, 'back shows the earlier view');
  assert.ok(back.picture.palette.equals(whole.picture.palette));
  before_ = await starts();
  await page.goForward();
  const forward = await nextStart(page, before_);
  assert.equal(forward.address, zoomed.address);
  // As the address shows it opened afresh (the zoomed view's own picture
  // in the running program came by the wheel, whose refinement follows the
  // button's release).
  const fresh = await openPage(zoomed.address);
  const opened = await pictureAndAddress(fresh.page);
  const differ = differingPixels(forward.picture, opened.picture);
  assert.equal(differ, 0, 'forward shows the zoomed view again');
  assert.ok(forward.picture.palette.equals(opened.picture.palette));
  await fresh.page.close();
  assert.equal(await page.evaluate(() => performance.timeOrigin), loadedAt, 'the page was never reloaded');
  assert.equal(await page.evaluate(() => window.history.length), 3, 'walking the views adds no steps');
  assert.deepEqual(errors, []);
  await page.close();
});

test('an address with a view the explorer cannot show says so and leaves it', async () => {
  const { page, errors } = await openPage(url + '?view=0/0/1e400/1/50');
  await page.waitForFunction(() => zoomreelPage.ready, { timeout: PATIENCE_MS });
  const said = await page.waitForFunction(() => zoomreelPage.titles.concat(
    document.getElementById('notices').textContent).find((line) => /is not one the explorer can show/.test(line)),
  { timeout: PATIENCE_MS });
  assert.ok(await said.jsonValue());
  await settledPicture(page);
  assert.match(await page.evaluate(() => zoomreelPage.title), /^ZoomReel: 0 \+0i \| width 6 /, 'the whole set instead');
  assert.deepEqual(errors, []);
  await page.close();
});
