// The page's folder in the browser's storage, in Debian's chromium
// (headless, driven by puppeteer-core): two tabs saving into one
// zoomreel.par, one of them while the other's write is in flight, the
// storage failing (injected: a full quota, no IndexedDB
// at all), and the view of what is kept. The file two tabs write is
// compared byte for byte with the one the desktop program writes for the
// same keys in two runs (zoomreel_export_loop).
//
//   node storage_test.js URL OUT_DIR ZOOMREEL_EXPORT_LOOP [CHROMIUM]
'use strict';

const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, test } = require('node:test');
const puppeteer = require('puppeteer-core');
const { launch, settled } = require('./support');

const [url, out, exportLoop, chromium = '/usr/bin/chromium'] = process.argv.slice(2);
const PATIENCE_MS = 120000;

let browser;
before(async () => { browser = await launch(puppeteer, chromium); });
after(() => browser.close());

// A tab of its own browser context (storage apart from the other tests'),
// with `prepare` run in it before the page's scripts.
async function openTab(context, prepare, query = '') {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('dialog', (dialog) => dialog.accept());
  if (prepare) await page.evaluateOnNewDocument(prepare);
  await page.setViewport({ width: 1000, height: 800 });
  await page.goto(url + query);
  await settled(page);
  return { page, errors };
}

// Presses "d" and waits until the folder's write after it is over.
async function save(page) {
  const writes = await page.evaluate(() => zoomreelPage.synced);
  await page.focus('#picture');
  await page.keyboard.press('d');
  await page.waitForFunction((n) => zoomreelPage.synced > n && !zoomreelPage.syncing(), { timeout: PATIENCE_MS },
    writes);
  return page.evaluate(() => ({ title: zoomreelPage.title, status: document.getElementById('status').textContent }));
}

// The page's zoomreel.par as its button downloads it.
async function downloaded(page, name) {
  const folder = path.join(out, name);
  fs.rmSync(folder, { recursive: true, force: true });
  fs.mkdirSync(folder, { recursive: true });
  const client = await page.createCDPSession();
  await client.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: folder, eventsEnabled: true,
    browserContextId: page.browserContext().id });
  const done = new Promise((resolve) => {
    client.on('Browser.downloadProgress', (event) => { if (event.state !== 'inProgress') resolve(event.state); });
  });
  await page.click('#download-button');
  assert.equal(await done, 'completed');
  return fs.readFileSync(path.join(folder, 'zoomreel.par'));
}

function desktopFile(name, runs) {
  const folder = path.join(out, name);
  fs.rmSync(folder, { recursive: true, force: true });
  fs.mkdirSync(folder, { recursive: true });
  for (const presses of runs) execFileSync(exportLoop, [String(presses)], { cwd: folder });
  return fs.readFileSync(path.join(folder, 'zoomreel.par'));
}

test('two tabs keep each other\'s entries, numbered as one program would number them', async () => {
  const context = await browser.createBrowserContext();
  const b = await openTab(context);  // opened first, as in the case that lost A's entries
  const a = await openTab(context);
  for (const nth of ['1st', '2nd', '3rd']) {
    const said = await save(a.page);
    assert.match(said.title, new RegExp(`saved as the ${nth} of zoomreel.par`));
  }
  await b.page.bringToFront();
  const fourth = await save(b.page);
  assert.match(fourth.title, /saved as the 4th of zoomreel.par/, 'the first tab took in the other\'s entries');
  const c = await openTab(context);
  const have = await downloaded(c.page, 'two-tabs');
  assert.ok(have.equals(desktopFile('two-tabs-desktop', [3, 1])),
    'a new tab finds all four entries, as the desktop program writes them in two runs');
  for (const tab of [a, b, c]) assert.deepEqual(tab.errors, []);
  await context.close();
});

test('a tab that appends while another tab\'s append is in flight: both entries survive, in order', async () => {
  const context = await browser.createBrowserContext();
  // Tab A's next write, once asked (window.holdFolder), takes the lock on
  // the folder and stops there until the test lets it go on.
  const a = await openTab(context, () => {
    const request = navigator.locks.request.bind(navigator.locks);
    navigator.locks.request = (name, ...rest) => {
      const gate = window.holdFolder;
      if (!gate) return request(name, ...rest);
      window.holdFolder = null;
      const job = rest.pop();
      return request(name, ...rest, async (lock) => {
        window.folderHeld = true;
        await gate;
        return job(lock);
      });
    };
  });
  // B at a view of its own, so that the order of the entries shows.
  const b = await openTab(context, null, '?arg=1&arg=-2&arg=1.2&arg=-1.2&arg=60');
  await a.page.evaluate(() => { window.holdFolder = new Promise((resolve) => { window.letFolderGo = resolve; }); });
  const writes = (tab) => tab.page.evaluate(() => zoomreelPage.synced);
  const [aWrites, bWrites] = [await writes(a), await writes(b)];
  // (A tab in front: one behind draws no frames, where the page sees the save.)
  await a.page.bringToFront();
  await a.page.focus('#picture');
  await a.page.keyboard.press('d');
  await a.page.waitForFunction(() => window.folderHeld && zoomreelPage.syncing(), { timeout: PATIENCE_MS });
  await b.page.bringToFront();
  await b.page.focus('#picture');
  await b.page.keyboard.press('d');
  // B's write waits for the lock that A holds in the middle of its append.
  await b.page.waitForFunction(() => zoomreelPage.syncing(), { timeout: PATIENCE_MS });
  assert.equal(await writes(b), bWrites, 'B has stored nothing while A holds the folder');
  const bEntry = await downloaded(b.page, 'race-b');
  await a.page.evaluate(() => window.letFolderGo());
  for (const [tab, before_] of [[a, aWrites], [b, bWrites]]) {
    await tab.page.bringToFront();
    await tab.page.waitForFunction((n) => zoomreelPage.synced > n && !zoomreelPage.syncing(),
      { timeout: PATIENCE_MS }, before_);
    assert.doesNotMatch(await tab.page.$eval('#status', (line) => line.textContent), /NOT KEPT/);
  }
  // Each tab's program numbered its entry from the file it had (B's lacked
  // A's entry, still on its way): both are the 1st, A's first in the file.
  const c = await openTab(context);
  const aEntry = desktopFile('race-desktop', [1]);
  assert.ok(!bEntry.equals(aEntry) && bEntry.length > 0, 'B\'s entry is of another view');
  assert.ok((await downloaded(c.page, 'race')).equals(Buffer.concat([aEntry, bEntry])),
    'a new tab finds A\'s entry and then B\'s');
  for (const tab of [a, b, c]) assert.deepEqual(tab.errors, []);
  await context.close();
});

test('a full quota is named on the page, and the entry stays downloadable', async () => {
  const context = await browser.createBrowserContext();
  // Every write fails as a browser fails it when the quota is used up, once
  // the page has asked for it (window.storageFull).
  const { page, errors } = await openTab(context, () => {
    const put = window.IDBObjectStore.prototype.put;
    window.IDBObjectStore.prototype.put = function (...args) {
      if (window.storageFull) throw new window.DOMException('The quota has been exceeded.', 'QuotaExceededError');
      return put.apply(this, args);
    };
  });
  await page.evaluate(() => { window.storageFull = true; });
  const said = await save(page);
  assert.match(said.status, /NOT KEPT: the browser's storage for this page is full \(quota exceeded\)/);
  assert.ok((await downloaded(page, 'quota')).equals(desktopFile('quota-desktop', [1])),
    'the zoomreel.par button still gives the entry');
  // Room again: the next write keeps both entries and says nothing is wrong.
  await page.evaluate(() => { window.storageFull = false; });
  const again = await save(page);
  assert.doesNotMatch(again.status, /NOT KEPT/);
  await page.reload();
  await settled(page);
  assert.ok((await downloaded(page, 'quota-after')).equals(desktopFile('quota-after-desktop', [2])));
  assert.deepEqual(errors, []);
  await context.close();
});

test('without IndexedDB the explorer runs and says that nothing is kept', async () => {
  const context = await browser.createBrowserContext();
  const { page, errors } = await openTab(context, () => {
    Object.defineProperty(window, 'indexedDB', { value: undefined });
  });
  const status = () => page.$eval('#status', (line) => line.textContent);
  assert.match(await status(), /NOT KEPT: this browser gives the page no storage \(no IndexedDB\)/);
  const said = await save(page);
  assert.match(said.title, /saved as the 1st of zoomreel.par/);
  assert.match(said.status, /NOT KEPT/);
  assert.ok((await downloaded(page, 'no-idb')).equals(desktopFile('no-idb-desktop', [1])));
  assert.deepEqual(errors, []);
  await context.close();
});

test('"kept" lists the stored files, and a delete lasts over a reload', async () => {
  const context = await browser.createBrowserContext();
  const { page, errors } = await openTab(context);
  await save(page);
  const listed = () => page.$$eval('#kept-list li span', (names) => names.map((name) => name.textContent));
  await page.click('#kept-button');
  await page.waitForSelector('#kept[open]');
  assert.deepEqual(await listed(), [`zoomreel.par (${desktopFile('kept-desktop', [1]).length} bytes)`]);
  const writes = await page.evaluate(() => zoomreelPage.synced);
  await page.click('#kept-list button[aria-label="delete zoomreel.par"]');
  await page.waitForFunction((n) => zoomreelPage.synced > n && !zoomreelPage.syncing(), { timeout: PATIENCE_MS },
    writes);
  await page.waitForFunction(() => !document.querySelector('#kept-list span'), { timeout: PATIENCE_MS });
  await page.reload();
  await settled(page);
  await page.click('#kept-button');
  await page.waitForSelector('#kept[open]');
  assert.deepEqual(await listed(), []);
  await page.click('#kept form button');
  await page.waitForSelector('#kept:not([open])');
  const fresh = await save(page);
  assert.match(fresh.title, /saved as the 1st of zoomreel.par/, 'after the delete the file starts anew');
  assert.deepEqual(errors, []);
  await context.close();
});
