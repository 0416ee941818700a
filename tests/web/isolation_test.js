// The page's service worker behind a server that sends no headers of its own
// (python3 -m http.server, on a copy of the site that the test may change),
// in Debian's chromium (headless, driven by puppeteer-core): the page ends up
// cross-origin isolated after one reload and renders on several threads; a
// start that a worker answered without isolating it (an older build's) is
// recovered once the host's worker replaces that one; where the worker is
// bypassed for good the page runs on one core and says why, never reloading
// more than once; and a changed worker on the host replaces the running one.
//
//   node isolation_test.js SITE_DIR OUT_DIR [CHROMIUM]
'use strict';

const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, test } = require('node:test');
const puppeteer = require('puppeteer-core');
const { launch, loadCounter, settled, PATIENCE_MS } = require('./support');

const [siteDir, out, chromium = '/usr/bin/chromium'] = process.argv.slice(2);
const site = path.join(out, 'site');

let browser;
let server;
let url;

// Python's own static server, on a port the system gives, once it listens
// (it prints the port on its first line).
function plainServer(folder) {
  return new Promise((resolve, reject) => {
    const child = spawn('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1', '--directory', folder],
      { stdio: ['ignore', 'pipe', 'inherit'] });
    let said = '';
    child.stdout.on('data', (data) => {
      said += data;
      const port = /port (\d+)/.exec(said);
      if (port) resolve({ child, url: `http://127.0.0.1:${port[1]}/` });
    });
    child.on('exit', (code) => reject(new Error(`python3 -m http.server ended (${code}): ${said}`)));
  });
}

before(async () => {
  fs.cpSync(siteDir, site, { recursive: true });
  ({ child: server, url } = await plainServer(site));
  browser = await launch(puppeteer, chromium);
});
after(async () => {
  await browser.close();
  server.kill();
});

// A page in the browser context, and the documents it loaded, once there
// are `loads` of them (a reload is one more) and its picture is finished.
// (The count first: see loadCounter in support.js.)
async function openPage(context, query = '', { bypass = false, loads = 1 } = {}) {
  const page = await context.newPage();
  const errors = [];
  const loaded = loadCounter(page);
  page.on('pageerror', (error) => errors.push(error.message));
  if (bypass) await page.setBypassServiceWorker(true);
  await page.setViewport({ width: 1000, height: 800 });
  await page.goto(url + query);
  await loaded.reach(loads);
  await settled(page);
  return { page, errors, loaded };
}

const facts = (page) => page.evaluate(async () => ({
  isolated: window.crossOriginIsolated, oneCore: zoomreelPage.oneCore, revision: await zoomreelPage.workerRevision(),
  status: document.getElementById('status').textContent, pictures: zoomreelPage.pictureTime().pictures,
}));

test('the page isolates itself through its worker, with one reload, and renders on several threads', async () => {
  const context = await browser.createBrowserContext();
  const { page, errors, loaded } = await openPage(context, '?threads=4', { loads: 2 });
  const seen = await facts(page);
  assert.deepEqual([seen.isolated, seen.oneCore, seen.revision], [true, false, 1]);
  assert.equal(loaded.count, 2, 'the first start loads the page twice');
  assert.match(seen.status, /^ZoomReel: 0 \+0i \| width 6 /);
  assert.ok(seen.pictures >= 1);
  // The program's worker and one for each of the four render threads.
  assert.ok(page.workers().length >= 5, `${page.workers().length} workers`);
  const said = await page.evaluate(() => zoomreelPage.written.join('\n'));
  assert.doesNotMatch(said, /ZOOMREEL_THREADS/, 'the four threads were taken');

  // A second tab comes through the worker at once.
  const second = await openPage(context);
  assert.equal((await facts(second.page)).isolated, true);
  assert.equal(second.loaded.count, 1, 'no reload where the worker already answers');
  assert.deepEqual([...errors, ...second.errors], []);
  await context.close();
});

// Writes the site's file anew with a modification time of a second of its
// own: python's server answers a revalidation by the second (304 while the
// file's time is not after the one the browser holds), so a change made
// within the second of the last one would otherwise not reach the browser.
function rewrite(file, text) {
  const stamp = Math.floor(Math.max(Date.now(), fs.statSync(file).mtimeMs) / 1000) + 2;
  fs.writeFileSync(file, text);
  fs.utimesSync(file, stamp, stamp);
}

// The host's worker as an older build might have had it: one that answers
// without adding the headers.
function sabotagedWorker(source) {
  const changed = source.replace(/^const REVISION = 1;$/m, 'const REVISION = 0;')
    .replace(/^ {2}for \(const \[name, value\] of ISOLATION_HEADERS\).*$/m, '');
  assert.notEqual(changed, source);
  return changed;
}

test('a start that a worker answers without isolating it is recovered once the host has a good one', async () => {
  const context = await browser.createBrowserContext();
  const worker = path.join(site, 'service_worker.js');
  const source = fs.readFileSync(worker, 'utf8');
  rewrite(worker, sabotagedWorker(source));
  let opened;
  try {
    opened = await openPage(context, '', { loads: 2 });
    const stuck = await facts(opened.page);
    assert.deepEqual([stuck.isolated, stuck.oneCore, stuck.revision], [false, true, 0]);
    assert.equal(opened.loaded.count, 2, 'one reload, no more');
  } finally {
    rewrite(worker, source);
  }
  const { page, loaded } = opened;
  await page.reload();
  await loaded.reach(4);
  await settled(page);
  const seen = await facts(page);
  assert.deepEqual([seen.isolated, seen.oneCore, seen.revision], [true, false, 1]);
  assert.equal(loaded.count, 4, 'the reload, and the page\'s own into the new worker');
  await context.close();
});

test('a page the worker cannot reach runs on one core and says why, after one reload', async () => {
  const context = await browser.createBrowserContext();
  const { page, errors, loaded } = await openPage(context, '', { bypass: true, loads: 2 });
  const seen = await facts(page);
  assert.deepEqual([seen.isolated, seen.oneCore], [false, true]);
  assert.equal(loaded.count, 2, 'one reload, no more');
  await page.waitForFunction(() => /\| one core$/.test(document.getElementById('status').textContent),
    { timeout: PATIENCE_MS });
  const notices = await page.evaluate(() => zoomreelPage.titles.concat(document.getElementById('notices').textContent));
  assert.ok(notices.some((line) => /one core: the browser answered the page without its service worker/.test(line)),
    notices.join(' | '));
  assert.deepEqual(errors, []);
  await context.close();
});

test('a changed worker on the host replaces the running one', async () => {
  const context = await browser.createBrowserContext();
  const { page, loaded } = await openPage(context, '', { loads: 2 });
  assert.equal((await facts(page)).revision, 1);
  const worker = path.join(site, 'service_worker.js');
  const source = fs.readFileSync(worker, 'utf8');
  assert.match(source, /^const REVISION = 1;$/m);
  rewrite(worker, source.replace(/^const REVISION = 1;$/m, 'const REVISION = 2;'));
  try {
    await page.reload();
    await loaded.reach(3);
    await settled(page);
    // The browser asks the host for the worker's file at the load and
    // installs the changed one, which takes over the page (controllerchange).
    await page.evaluate(async () => {
      for (;;) {
        const changed = new Promise((resolve) => {
          navigator.serviceWorker.addEventListener('controllerchange', resolve, { once: true });
        });
        if (await zoomreelPage.workerRevision() === 2) return;
        await changed;
      }
    });
    const seen = await facts(page);
    assert.deepEqual([seen.isolated, seen.oneCore], [true, false]);
    const fresh = await openPage(context);
    assert.equal((await facts(fresh.page)).revision, 2, 'a new tab gets the new worker');
    assert.equal(fresh.loaded.count, 1);
    assert.equal(loaded.count, 3, 'the new worker takes over the running page without a reload');
  } finally {
    rewrite(worker, source);
  }
  await context.close();
});
