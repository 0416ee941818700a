// The page as a visitor meets it, in Debian's chromium (headless, driven by
// puppeteer-core): on a phone (emulated, with touch), with the keyboard
// alone, and at three sizes of window with every control on the screen.
// Each waits for what the page reports (its status line, its test hooks),
// never for a time.
//
//   node visitor_test.js URL OUT_DIR [CHROMIUM]
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, test } = require('node:test');
const puppeteer = require('puppeteer-core');
const { launch, settled } = require('./support');

const [url, out, chromium = '/usr/bin/chromium'] = process.argv.slice(2);
// Screenshots for a person to look at; the test reads none of them back.
const shots = process.env.PAGE_SHOTS || path.join(out, 'shots');
const PATIENCE_MS = 120000;

let browser;
before(async () => {
  browser = await launch(puppeteer, chromium);
  fs.mkdirSync(shots, { recursive: true });
});
after(() => browser.close());

async function openPage(viewport, query = '') {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.setViewport(viewport);
  await page.goto(url + query);
  await settled(page);
  return { page, errors };
}

const title = (page) => page.evaluate(() => zoomreelPage.title);
const widthOf = (text) => Number(/\| width ([^ ]+) \|/.exec(text)[1]);
const centreOf = (text) => /^ZoomReel: ([^|]+) \|/.exec(text)[1].trim();
// Waits until the status line's title makes `test` (source of a function
// of the title) true.
function titleWhere(page, predicate, ...values) {
  return page.waitForFunction(`(${predicate})(zoomreelPage.title, ...${JSON.stringify(values)})`,
    { timeout: PATIENCE_MS });
}

// Every control is on the screen, inside the window, and none covers another.
async function controlsReachable(page) {
  return page.evaluate(() => {
    const seen = [];
    for (const element of document.querySelectorAll('#bar button:not([hidden]), #bar label')) {
      const box = element.getBoundingClientRect();
      const id = element.id || element.textContent.trim().split(/\s/)[0];
      seen.push({ id, box: [box.x, box.y, box.right, box.bottom] });
    }
    return { seen, width: window.innerWidth, height: window.innerHeight };
  });
}

function assertReachable({ seen, width, height }, where) {
  assert.ok(seen.length >= 6, `${where}: the controls are there (${seen.length})`);
  for (const { id, box } of seen) {
    assert.ok(box[0] >= 0 && box[1] >= 0 && box[2] <= width + 0.5 && box[3] <= height + 0.5,
      `${where}: ${id} lies inside the ${width} x ${height} window (${box.map(Math.round)})`);
  }
  for (let i = 0; i < seen.length; i++) {
    for (let j = i + 1; j < seen.length; j++) {
      const a = seen[i].box, b = seen[j].box;
      const overlap = a[0] < b[2] - 0.5 && b[0] < a[2] - 0.5 && a[1] < b[3] - 0.5 && b[1] < a[3] - 0.5;
      assert.ok(!overlap, `${where}: ${seen[i].id} and ${seen[j].id} do not cover each other`);
    }
  }
}

test('at 1920 x 1080, 375 x 667 (a phone) and 320 x 240 every control is reachable', async () => {
  const sizes = [
    { name: 'desktop-1920x1080', viewport: { width: 1920, height: 1080 } },
    { name: 'phone-375x667',
      viewport: { width: 375, height: 667, deviceScaleFactor: 3, isMobile: true, hasTouch: true } },
    { name: 'small-320x240', viewport: { width: 320, height: 240 } },
  ];
  for (const { name, viewport } of sizes) {
    const { page, errors } = await openPage(viewport);
    const layout = await controlsReachable(page);
    assertReachable(layout, name);
    const picture = await page.evaluate(() => {
      const box = document.getElementById('picture').getBoundingClientRect();
      return { width: box.width, height: box.height };
    });
    assert.ok(picture.width > 0 && Math.abs(picture.width * 3 - picture.height * 4) <= 4,
      `${name}: the picture is shown at 4:3 (${picture.width} x ${picture.height})`);
    await page.screenshot({ path: path.join(shots, name + '.png') });
    assert.deepEqual(errors, []);
    await page.close();
  }
});

// Touch points as the browser's touch screen gives them (two at once too).
async function touch(client, type, points) {
  await client.send('Input.dispatchTouchEvent', {
    type, touchPoints: points.map(([x, y], id) => ({ x, y, id, radiusX: 5, radiusY: 5, force: 1 })),
  });
}

test('on a phone, a finger held zooms in, two fingers zoom out and a drag pans', async () => {
  const { page, errors } = await openPage({ width: 375, height: 667, deviceScaleFactor: 3, isMobile: true,
    hasTouch: true });
  const client = await page.createCDPSession();
  const box = await page.evaluate(() => {
    const r = document.getElementById('picture').getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
  });
  const start = await title(page);

  await touch(client, 'touchStart', [[box.x, box.y]]);
  await titleWhere(page, (now, was) => Number(/\| width ([^ ]+) \|/.exec(now)[1]) < was, widthOf(start));
  await touch(client, 'touchEnd', []);
  await settled(page);
  const zoomed = await title(page);
  assert.ok(widthOf(zoomed) < widthOf(start), `held, one finger zooms in (${start} -> ${zoomed})`);

  await touch(client, 'touchStart', [[box.x - 20, box.y]]);
  await touch(client, 'touchStart', [[box.x - 20, box.y], [box.x + 20, box.y]]);
  await titleWhere(page, (now, was) => Number(/\| width ([^ ]+) \|/.exec(now)[1]) > was, widthOf(zoomed));
  await touch(client, 'touchEnd', []);
  await settled(page);
  const out2 = await title(page);
  assert.ok(widthOf(out2) > widthOf(zoomed), `two fingers zoom out (${zoomed} -> ${out2})`);

  const before2 = centreOf(out2);
  await touch(client, 'touchStart', [[box.x, box.y]]);
  for (let step = 1; step <= 6; step++) await touch(client, 'touchMove', [[box.x + 10 * step, box.y + 4 * step]]);
  await touch(client, 'touchEnd', []);
  await titleWhere(page, (now, was) => /^ZoomReel: ([^|]+) \|/.exec(now)[1].trim() !== was, before2);
  await settled(page);
  const panned = await title(page);
  assert.notEqual(centreOf(panned), before2, `a drag pans (${out2} -> ${panned})`);
  assert.equal(widthOf(panned), widthOf(out2), 'a drag alone neither zooms in nor out');
  await page.screenshot({ path: path.join(shots, 'phone-after-touch.png') });
  assert.deepEqual(errors, []);
  await page.close();
});

// The element that has the keyboard's focus: its id, or its text.
const focused = (page) => page.evaluate(() => {
  const element = document.activeElement;
  return element ? element.id || element.tagName.toLowerCase() : '';
});

test('with the keyboard alone: Tab, typing in the entry box, Enter and Space, "?", Escape and a restart',
  async () => {
    const { page, errors } = await openPage({ width: 1000, height: 800 });
    assert.equal(await focused(page), 'picture', 'the picture has the keyboard first');

    // Tab goes through the controls in their order on the bar.
    const order = [];
    for (let i = 0; i < 6; i++) {
      await page.keyboard.press('Tab');
      order.push(await focused(page));
    }
    assert.deepEqual(order, ['download-button', 'open-file', 'open-entry', 'kept-button', 'help-button',
      'fullscreen-button']);

    // The entry box takes what is typed; the program sees none of it.
    const before2 = await title(page);
    await page.focus('#open-entry');
    await page.keyboard.type('d12');
    await page.keyboard.press('Escape');
    assert.equal(await page.$eval('#open-entry', (input) => input.value), 'd12');
    assert.equal(await title(page), before2, 'keys typed in the entry box never reach the program');
    assert.equal(await page.evaluate(() => zoomreelPage.ended), false, 'Escape in the entry box ends nothing');

    // Enter and Space press a focused button; "?" shows the keys.
    const helpShown = () => page.evaluate(() => !document.getElementById('help').hidden);
    await page.focus('#help-button');
    await page.keyboard.press('Enter');
    assert.equal(await helpShown(), true, 'Enter on "?" shows the keys');
    await page.keyboard.press('Space');
    assert.equal(await helpShown(), false, 'Space on "?" hides them again');
    await page.focus('#picture');
    await page.keyboard.press('?');
    assert.equal(await helpShown(), true, 'the "?" key shows the keys');
    await page.keyboard.press('m');
    assert.equal(await helpShown(), false, 'a key of the explorer hides them');
    await titleWhere(page, (now) => /viewport 160/.test(now));

    // The browser keeps its own keys (Ctrl+L, F5) and the program sees them not.
    const keysBefore = await title(page);
    await page.keyboard.down('Control');
    await page.keyboard.press('KeyF');
    await page.keyboard.up('Control');
    assert.equal(await title(page), keysBefore);

    // Escape over the picture ends the program; "start again" has the focus
    // and Enter starts it again at the whole set, without a reload.
    await page.keyboard.press('s');
    await titleWhere(page, (now) => /viewport 40/.test(now));
    const loadedAt = await page.evaluate(() => performance.timeOrigin);
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => zoomreelPage.ended, { timeout: PATIENCE_MS });
    assert.match(await page.$eval('#status', (line) => line.textContent), /^ZoomReel has ended/);
    assert.equal(await focused(page), 'restart-button');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => !zoomreelPage.ended && /viewport 160/.test(zoomreelPage.title),
      { timeout: PATIENCE_MS });
    assert.equal(await page.evaluate(() => performance.timeOrigin), loadedAt, 'the page was not reloaded');
    await settled(page);
    assert.deepEqual(errors, []);
    await page.close();
  });

test('after a fault the program starts again without a reload, its entries kept', async () => {
  const { page, errors } = await openPage({ width: 1000, height: 800 });
  await page.focus('#picture');
  await page.keyboard.press('d');
  await titleWhere(page, (now) => /saved as the 1st of zoomreel\.par/.test(now));
  await page.waitForFunction(() => zoomreelPage.synced >= 1 && !zoomreelPage.syncing(), { timeout: PATIENCE_MS });
  // A number past what a double holds overflows the coprocessor: the fault
  // ends the program with its process.
  await page.goto(url + '?arg=1e400&arg=-2&arg=1.5&arg=-1.5&arg=50');
  await page.waitForFunction(() => zoomreelPage.ended, { timeout: PATIENCE_MS });
  const said = await page.$eval('#status', (line) => line.textContent);
  assert.match(said, /^ZoomReel has ended \(exit status [1-9]\d*\).*Floating point error/);
  assert.equal(await focused(page), 'restart-button');
  const loadedAt = await page.evaluate(() => performance.timeOrigin);
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => !zoomreelPage.ended && /viewport 160/.test(zoomreelPage.title),
    { timeout: PATIENCE_MS });
  assert.equal(await page.evaluate(() => performance.timeOrigin), loadedAt, 'the page was not reloaded');
  await settled(page);
  await page.keyboard.press('d');
  await titleWhere(page, (now) => /saved as the 2nd of zoomreel\.par/.test(now));
  assert.deepEqual(errors, []);
  await page.close();
});

test('Escape while the pointer is locked lets go of the mouse and ends nothing', async () => {
  const { page, errors } = await openPage({ width: 1000, height: 800 });
  await page.mouse.click(500, 400);
  await page.waitForFunction(() => document.pointerLockElement !== null, { timeout: PATIENCE_MS });
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => document.pointerLockElement === null, { timeout: PATIENCE_MS });
  // A key after it reaches the program, which has not ended.
  await page.keyboard.press('s');
  await titleWhere(page, (now) => /viewport 40/.test(now));
  assert.equal(await page.evaluate(() => zoomreelPage.ended), false);
  assert.deepEqual(errors, []);
  await page.close();
});

test('the wheel zooms a click a notch: away from you in, towards you out', async () => {
  const { page, errors } = await openPage({ width: 1000, height: 800 });
  const start = await title(page);
  await page.mouse.move(500, 400);
  await page.mouse.wheel({ deltaY: -100 });
  await titleWhere(page, (now, was) => Number(/\| width ([^ ]+) \|/.exec(now)[1]) < was, widthOf(start));
  await settled(page);
  const zoomedIn = await title(page);
  await page.mouse.wheel({ deltaY: 100 });
  await titleWhere(page, (now, was) => Number(/\| width ([^ ]+) \|/.exec(now)[1]) > was, widthOf(zoomedIn));
  assert.deepEqual(errors, []);
  await page.close();
});

test('a long render shows the "drawing" sign until its picture is done', async () => {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.setViewport({ width: 1000, height: 800 });
  // Just outside the cusp at 0.25, every point takes thousands of iterations.
  const deep = ['0.2500004', '0.2500000', '0.0000002', '-0.0000002', '20000'];
  await page.goto(url + '?' + deep.map((n) => 'arg=' + n).join('&'));
  await page.waitForSelector('#busy:not([hidden])', { timeout: PATIENCE_MS });
  await settled(page);
  assert.equal(await page.$eval('#busy', (sign) => sign.hidden), true, 'the sign goes once the picture is done');
  assert.deepEqual(errors, []);
  await page.close();
});
