// How fast the page draws against the native renderer on this machine: the
// same views, the page in Debian's chromium (headless, driven by
// puppeteer-core) on one thread and on one per core, the native explorer's
// own code (bench/explorer_view_bench.cpp) with the one-point kernel and
// with the x87 lanes on one thread and on all. Prints a table and whether
// the page meets its two goals. Figures, not a test: nothing here fails on
// a slow machine (scripts/web_speed runs it; ctest never does).
//
// The page's time of a picture is the program's own (zoomreelPage.
// pictureTime): from the key that asked for it to the sleep after it, less
// the wait for the display to show it. Each figure is the median of several
// pictures, each drawn again at the same view by "z" (the perturbation back
// to 0, which it is already).
//
// Where the page also has its module for one thread (zoomreel-single.js, the
// one it takes where it is not cross-origin isolated), ONE_CORE_URL serves
// it without the isolation headers (its service worker bypassed, so that it
// stays on one core) and its times make one more column.
//
//   node speed.js URL ZOOMREEL_BENCH WORK_DIR [CHROMIUM [ONE_CORE_URL]]
'use strict';

const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');
const { launch, loadCounter } = require('./support');

const [url, bench, work, chromium = '/usr/bin/chromium', oneCoreUrl = ''] = process.argv.slice(2);

// The goals: the default view on one thread within this many times the
// native one-point kernel's time on one thread, and the deep view on all
// threads within this many milliseconds.
const DEFAULT_VIEW_FACTOR = 10;
const DEEP_VIEW_MS = 1000;

// How many pictures each page figure is the median of, after a few more
// that are not counted: the browser compiles the module quickly at first
// and optimises the code that runs often while it runs.
const PAGE_PICTURES = { default: 25, 'deep_1e-12': 5 };
const WARM_UP_PICTURES = { default: 10, 'deep_1e-12': 1 };

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

// --- native --------------------------------------------------------------------
// { view: { arguments, one_point: { 1: ms, all: ms }, x87_lanes: {...}, threads } }
function nativeFigures() {
  const output = execFileSync(bench, ['--benchmark_filter=^explorer_view/', '--benchmark_format=json'], {
    encoding: 'utf8', maxBuffer: 1 << 26, stdio: ['ignore', 'pipe', 'inherit'],
  });
  const views = {};
  for (const b of JSON.parse(output).benchmarks) {
    if (b.error_occurred) throw new Error(`${b.name}: ${b.error_message}`);
    const [, view, kernel, threads] = /^explorer_view\/([^/]+)\/([^/]+)\/threads:(\w+)/.exec(b.name);
    const entry = (views[view] = views[view] || { arguments: b.label.split(' ').slice(1) });
    entry[kernel] = entry[kernel] || {};
    entry[kernel][threads] = b.median_ms;
    if (threads === 'all') entry.threads = b.threads;
  }
  return views;
}

// --- the page ------------------------------------------------------------------
async function settled(page, pictures) {
  await page.waitForFunction(
    (n) => zoomreelPage.ready && zoomreelPage.pictureTime().pictures >= n && zoomreelPage.waiting(),
    { timeout: 600000, polling: 5 }, pictures);
}

// The median time of the view's picture in the page at `site`, on `threads`
// threads (null: the page's default), and every time measured.
async function pageFigure(browser, site, view, args, threads, pictures, warmUp) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
  const query = new URLSearchParams();
  if (threads !== null) query.append('threads', String(threads));
  for (const a of args) query.append('arg', a);
  const oneCore = site === oneCoreUrl;
  const loaded = loadCounter(page);
  if (oneCore) await page.setBypassServiceWorker(true);
  await page.goto(`${site}?${query}`);
  // Not isolated, the page tries its service worker once and reloads.
  await loaded.reach(oneCore ? 2 : 1);
  await settled(page, 1);
  const times = [];
  for (let i = 0; i < warmUp + pictures; i++) {
    const before = await page.evaluate(() => zoomreelPage.pictureTime().pictures);
    await page.keyboard.press('z');
    await settled(page, before + 1);
    const time = await page.evaluate(() => zoomreelPage.pictureTime().workingMs);
    if (i >= warmUp) times.push(time);
  }
  const cores = await page.evaluate(() => navigator.hardwareConcurrency);
  await page.close();
  if (errors.length > 0) throw new Error(`the page of ${view} reported: ${errors.join(' | ')}`);
  return { ms: median(times), times, cores };
}

// --- the table -----------------------------------------------------------------
const ms = (value) => (value === undefined ? '-'
  : (value >= 100 ? value.toFixed(0) : value >= 10 ? value.toFixed(1) : value.toFixed(2)) + ' ms');
const times = (value) => value.toFixed(1) + 'x';

function table(rows) {
  const widths = rows[0].map((_, c) => Math.max(...rows.map((r) => r[c].length)));
  return rows.map((r) => r.map((cell, c) => (c === 0 ? cell.padEnd(widths[c]) : cell.padStart(widths[c]))).join('  '))
    .join('\n');
}

// A picture takes longer whenever another program shares the core (or its
// other hyperthread), here as in the page, so the native and the page's
// figures are taken in turns, in ROUNDS rounds, and each ratio is the median
// of the rounds' own ratios.
const ROUNDS = Number(process.env.WEB_SPEED_ROUNDS || 3);

async function main() {
  const load = os.loadavg()[0];
  const browser = await launch(puppeteer, chromium);
  const rounds = [];
  try {
    for (let r = 1; r <= ROUNDS; r++) {
      console.log(`round ${r} of ${ROUNDS}: native (${bench}), then the page`);
      const native = nativeFigures();
      const page = {};
      for (const [view, figures] of Object.entries(native)) {
        const pictures = PAGE_PICTURES[view] || 5, warmUp = WARM_UP_PICTURES[view] || 1;
        page[view] = {
          one: await pageFigure(browser, url, view, figures.arguments, 1, pictures, warmUp),
          all: await pageFigure(browser, url, view, figures.arguments, null, pictures, warmUp),
        };
        if (oneCoreUrl) {
          page[view].single = await pageFigure(browser, oneCoreUrl, view, figures.arguments, null, pictures, warmUp);
        }
      }
      rounds.push({ native, page });
    }
  } finally {
    await browser.close();
  }
  fs.writeFileSync(path.join(work, 'speed.json'), JSON.stringify({ load, rounds }, null, 2));

  const over = (f) => median(rounds.map(f));
  const views = Object.keys(rounds[0].native);
  const cores = rounds[0].page[views[0]].all.cores;
  const threads = rounds[0].native[views[0]].threads;
  const rows = [['view', 'page 1', `page ${cores}`, ...(oneCoreUrl ? ['one-core page'] : []), 'one-point 1',
    `one-point ${threads}`, 'page/native 1', `page/native ${threads}`, ...(oneCoreUrl ? ['one-core/native 1'] : []),
    'x87 lanes 1', `x87 lanes ${threads}`]];
  const ratio = {};
  for (const view of views) {
    ratio[view] = {
      one: over((r) => r.page[view].one.ms / r.native[view].one_point['1']),
      all: over((r) => r.page[view].all.ms / r.native[view].one_point.all),
    };
    const single = oneCoreUrl ? [ms(over((r) => r.page[view].single.ms))] : [];
    const singleRatio = oneCoreUrl
      ? [times(over((r) => r.page[view].single.ms / r.native[view].one_point['1']))] : [];
    rows.push([view, ms(over((r) => r.page[view].one.ms)), ms(over((r) => r.page[view].all.ms)), ...single,
      ms(over((r) => r.native[view].one_point['1'])), ms(over((r) => r.native[view].one_point.all)),
      times(ratio[view].one), times(ratio[view].all), ...singleRatio, ms(over((r) => r.native[view].x87_lanes?.['1'])),
      ms(over((r) => r.native[view].x87_lanes?.all))]);
  }
  console.log('');
  console.log(`Whole pictures (viewport 160 x 100), milliseconds, the median of ${ROUNDS} rounds; ` +
    'columns by threads. ' +
    `${os.cpus().length} cores, load average ${load.toFixed(1)} at the start.`);
  console.log(table(rows));
  for (const view of views) {
    console.log(`  ${view}: zoomreel ${rounds[0].native[view].arguments.join(' ')}`.trimEnd());
  }
  console.log('');
  const factor = ratio.default.one;
  const deep = over((r) => r.page['deep_1e-12'].all.ms);
  console.log(`goal: the default view in the page on 1 thread within ${DEFAULT_VIEW_FACTOR}x the native one-point ` +
    `kernel on 1 thread: ${times(factor)}, ${factor <= DEFAULT_VIEW_FACTOR ? 'met' : 'NOT met'}`);
  console.log(`goal: the deep view in the page on all cores under ${DEEP_VIEW_MS} ms: ${ms(deep)}, ` +
    `${deep < DEEP_VIEW_MS ? 'met' : 'NOT met'}`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
