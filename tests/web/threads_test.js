// The page's render threads and its clock of a picture, in Debian's chromium
// (headless, driven by puppeteer-core): ?threads=N in the address reaches
// the program as ZOOMREEL_THREADS does on the desktop, and the program's
// time for a picture is there for the speed figures (tests/web/speed.js).
//
//   node threads_test.js URL [CHROMIUM]
'use strict';

const assert = require('node:assert/strict');
const { after, before, test } = require('node:test');
const puppeteer = require('puppeteer-core');
const { PATIENCE_MS, launch } = require('./support');

const [url, chromium = '/usr/bin/chromium'] = process.argv.slice(2);

let browser;
before(async () => { browser = await launch(puppeteer, chromium); });
after(() => browser.close());

// Loads the page at `query` and waits for its first picture, finished.
async function firstPicture(query) {
  const page = await browser.newPage();
  const said = [];
  page.on('console', (message) => said.push(message.text()));
  await page.goto(url + query);
  await page.waitForFunction(() => zoomreelPage.ready && zoomreelPage.pictureTime().pictures >= 1 &&
    zoomreelPage.waiting(), { timeout: PATIENCE_MS });
  const time = await page.evaluate(() => zoomreelPage.pictureTime());
  return { page, said, time };
}

// A setting the program cannot use is said as on the desktop, when the
// renderer first shares out work (the whole set at a limit that makes its
// interior long); one it can use is taken without a word.
test('?threads= reaches the program, which says when it cannot use it', async () => {
  const wrong = await firstPicture('?threads=two&arg=3&arg=-3&arg=2.25&arg=-2.25&arg=2000');
  assert.ok(wrong.said.some((line) => line.startsWith(
    'zoomreel: ZOOMREEL_THREADS=two is not a whole number from 1 to 256')), wrong.said.join(' | '));
  await wrong.page.close();
  const one = await firstPicture('?threads=1');
  assert.ok(!one.said.some((line) => line.includes('ZOOMREEL_THREADS')), one.said.join(' | '));
  await one.page.close();
});

// The first picture's time; "z" draws the view again and times it anew.
test('each picture is timed, and "z" times the view anew', async () => {
  const one = await firstPicture('?threads=1');
  const first = one.time;
  assert.ok(first.pictures === 1 && first.workingMs > 0 && first.awakeMs >= first.workingMs, JSON.stringify(first));
  await one.page.keyboard.press('z');
  await one.page.waitForFunction(() => zoomreelPage.pictureTime().pictures >= 2 && zoomreelPage.waiting(),
    { timeout: PATIENCE_MS });
  const again = await one.page.evaluate(() => zoomreelPage.pictureTime());
  assert.ok(again.pictures === 2 && again.workingMs > 0 && again.awakeMs >= again.workingMs, JSON.stringify(again));
  await one.page.close();
});
