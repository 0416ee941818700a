// What a cold and a warm load of the page cost behind a static host that
// sends no headers (python3 -m http.server, so the page's service worker
// isolates it): the requests the host answers, how many with a body (200)
// and without (304), the bytes of those bodies (the server compresses
// nothing), and the time to the first finished picture. Figures, not a
// test: ctest never runs it.
//
//   NODE_PATH=build/tests/web/work/npm/node_modules node tests/web/load_figures.js SITE_DIR [CHROMIUM]
'use strict';

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const puppeteer = require('puppeteer-core');
const { launch, loadCounter, settled } = require('./support');

const [site, chromium = '/usr/bin/chromium'] = process.argv.slice(2);

function plainServer(requests) {
  const child = spawn('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1', '--directory', site],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  child.stderr.on('data', (data) => {
    for (const line of String(data).split('\n')) {
      const request = /"GET (\S+) [^"]*" (\d+)/.exec(line);
      if (request) requests.push({ file: request[1].split('?')[0], code: request[2] });
    }
  });
  return new Promise((resolve) => {
    child.stdout.on('data', (data) => {
      const port = /port (\d+)/.exec(String(data));
      if (port) resolve({ child, url: `http://127.0.0.1:${port[1]}/` });
    });
  });
}

function figures(requests) {
  const bodies = requests.filter((r) => r.code === '200');
  const bytes = bodies.reduce((sum, r) => sum + fs.statSync(path.join(site, r.file === '/' ? 'index.html' : r.file))
    .size, 0);
  return `${requests.length} requests (${bodies.length} x 200, ` +
    `${requests.filter((r) => r.code === '304').length} x 304), ${(bytes / 1024).toFixed(0)} KB of bodies`;
}

async function main() {
  const requests = [];
  const { child, url } = await plainServer(requests);
  const browser = await launch(puppeteer, chromium);
  try {
    const context = await browser.createBrowserContext();
    for (const kind of ['cold', 'warm', 'warm']) {
      const from = requests.length;
      const page = await context.newPage();
      const loaded = loadCounter(page);
      const began = Date.now();
      await page.goto(url);
      // The first load reloads itself once into the worker.
      await loaded.reach(kind === 'cold' ? 2 : 1);
      await settled(page);
      const ms = Date.now() - began;
      const isolated = await page.evaluate(() => window.crossOriginIsolated);
      console.log(`${kind}: ${figures(requests.slice(from))}, the first picture finished after ${ms} ms` +
        (isolated ? '' : ' (NOT isolated)'));
      await page.close();
    }
  } finally {
    await browser.close();
    child.kill();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
