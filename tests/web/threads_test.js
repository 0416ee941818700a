// The page's render threads and its clock of a picture, in Debian's chromium
// (headless, driven by puppeteer-core): ?threads=N in the address reaches
// the program as ZOOMREEL_THREADS does on the desktop, and the program's
// time for a picture is there for the speed figures (tests/web/speed.js).
//
//   node threads_test.js URL [CHROMIUM]
'use strict';

const puppeteer = require('puppeteer-core');
const { check, PATIENCE_MS, launch, run } = require('./support');

const [url, chromium = '/usr/bin/chromium'] = process.argv.slice(2);

// Loads the page at `query` and waits for its first picture, finished.
async function firstPicture(browser, query) {
  const page = await browser.newPage();
  const said = [];
  page.on('console', (message) => said.push(message.text()));
  await page.goto(url + query);
  await page.waitForFunction(() => zoomreelPage.ready && zoomreelPage.pictureTime().pictures >= 1 &&
    zoomreelPage.waiting(), { timeout: PATIENCE_MS });
  const time = await page.evaluate(() => zoomreelPage.pictureTime());
  return { page, said, time };
}

async function main() {
  const browser = await launch(puppeteer, chromium);
  try {
    // A setting the program cannot use is said as on the desktop, when the
    // renderer first shares out work (the whole set at a limit that makes
    // its interior long); one it can use is taken without a word.
    const wrong = await firstPicture(browser, '?threads=two&arg=3&arg=-3&arg=2.25&arg=-2.25&arg=2000');
    check(wrong.said.some((line) => line.startsWith('zoomreel: ZOOMREEL_THREADS=two is not a whole number from 1 to 256')),
      `?threads=two reaches the program, which says it cannot use it (${wrong.said.join(' | ')})`);
    await wrong.page.close();
    const one = await firstPicture(browser, '?threads=1');
    check(!one.said.some((line) => line.includes('ZOOMREEL_THREADS')), `?threads=1 is taken (${one.said.join(' | ')})`);

    // The first picture's time; "z" draws the view again and times it anew.
    const first = one.time;
    check(first.pictures === 1 && first.workingMs > 0 && first.awakeMs >= first.workingMs,
      `the first picture is timed (${JSON.stringify(first)})`);
    await one.page.keyboard.press('z');
    await one.page.waitForFunction(() => zoomreelPage.pictureTime().pictures >= 2 && zoomreelPage.waiting(),
      { timeout: PATIENCE_MS });
    const again = await one.page.evaluate(() => zoomreelPage.pictureTime());
    check(again.pictures === 2 && again.workingMs > 0 && again.awakeMs >= again.workingMs,
      `"z" draws the view again, timed anew (${JSON.stringify(again)})`);
    await one.page.close();
  } finally {
    await browser.close();
  }
}

run(main);
