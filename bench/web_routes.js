// The page's two routes for the program's blocking loop, measured in Debian's
// chromium (headless): the module on worker threads (isolated page; on one
// core with ZOOMREEL_THREADS=1, and on every core) and the module built for
// one thread (the page's own, served without the isolation headers).
//
//   make web
//   mkdir -p /tmp/npm && cp tests/web/package*.json /tmp/npm && (cd /tmp/npm && npm ci --ignore-scripts)
//   python3 scripts/serve_web -q build/web 8023 &
//   python3 scripts/serve_web -q --not-isolated build/web 8024 &
//   NODE_PATH=/tmp/npm/node_modules node bench/web_routes.js http://127.0.0.1:8023/ http://127.0.0.1:8024/
//
// (puppeteer-core as tests/web/package-lock.json pins it; no browser is
// downloaded.) For each route it prints: the time from the program's start to
// the last change of the start-up view's whole picture and of a costlier
// view (the cusp at 0.25, limit 10000), the delay from a key pressed during
// a long render to the page's next animation frame, and the CPU the page's
// processes take while the program idles at its finished picture.
'use strict';

const fs = require('fs');
const puppeteer = require('puppeteer-core');

const [isolatedUrl, plainUrl, chromium = '/usr/bin/chromium'] = process.argv.slice(2);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const CUSP = (limit) => ['0.2500004', '0.2500000', '0.0000002', '-0.0000002', String(limit)].map((n) => 'arg=' + n).join('&');

// Milliseconds from the program's start to the last change of its picture,
// once it has slept with the picture unchanged for half a second (wall), and
// the program's own time working on its last picture (working: the page's
// work clock, its waits for the display left out).
async function pictureTime(page, address) {
  await page.goto(address);
  await page.waitForFunction(() => window.zoomreelPage && zoomreelPage.ready, { timeout: 60000 });
  return page.evaluate(() => new Promise((resolve) => {
    let frames = zoomreelPage.frames, changedAt = performance.now(), quietSince = null;
    const look = () => {
      const now = performance.now();
      if (zoomreelPage.frames !== frames) { frames = zoomreelPage.frames; changedAt = now; quietSince = null; }
      if (zoomreelPage.waiting()) quietSince = quietSince ?? now; else quietSince = null;
      if (quietSince !== null && now - quietSince > 500) {
        resolve({ wall: changedAt - zoomreelPage.startedAt, working: zoomreelPage.pictureTime().workingMs });
      }
      else requestAnimationFrame(look);
    };
    requestAnimationFrame(look);
  }));
}

// During a long render: Shift pressed and let go ten times; for each, the
// time from the key's event to the next animation frame.
async function keyDelays(page, address) {
  await page.goto(address);
  await page.waitForFunction(() => window.zoomreelPage && zoomreelPage.ready, { timeout: 60000 });
  await sleep(1500);
  await page.evaluate(() => {
    window.keyDelays = [];
    document.addEventListener('keydown', (event) => {
      const at = event.timeStamp;
      requestAnimationFrame(() => window.keyDelays.push(performance.now() - at));
    }, true);
  });
  for (let i = 0; i < 10; i++) {
    await page.keyboard.down('Shift');
    await sleep(60);
    await page.keyboard.up('Shift');
    await sleep(140);
  }
  const delays = await page.evaluate(() => window.keyDelays);
  const busy = await page.evaluate(() => !zoomreelPage.waiting());
  // Animation frames a second while it renders.
  const ticks = await page.evaluate(async () => {
    const before = zoomreelPage.ticks;
    await new Promise((resolve) => setTimeout(resolve, 1000));
    return zoomreelPage.ticks - before;
  });
  return { delays, busy, ticks };
}

// CPU seconds of every renderer process of the browser.
function rendererCpu(browserPid) {
  const ticks = Number(require('child_process').execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));
  let total = 0;
  for (const pid of fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const command = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      if (!command.includes('--type=renderer')) continue;
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
      // After the name: state ppid ... utime is field 14, stime 15 (1-based).
      if (!isDescendant(Number(pid), browserPid)) continue;
      total += (Number(stat[11]) + Number(stat[12])) / ticks;
    } catch (error) { /* gone */ }
  }
  return total;
}
function isDescendant(pid, ancestor) {
  for (let p = pid, n = 0; p > 1 && n < 50; n++) {
    if (p === ancestor) return true;
    try { p = Number(fs.readFileSync(`/proc/${p}/stat`, 'utf8').split(') ')[1].split(' ')[1]); } catch (e) { return false; }
  }
  return false;
}

async function idleCpu(browser, page, address) {
  await pictureTime(page, address);
  const pid = browser.process().pid;
  const before = rendererCpu(pid);
  await sleep(10000);
  return (rendererCpu(pid) - before) / 10 * 100;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function route(name, address) {
  const browser = await puppeteer.launch({
    executablePath: chromium, headless: true,
    args: [...(process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : []), '--disable-gpu'],
  });
  try {
    const page = await browser.newPage();
    const start = [];
    for (let i = 0; i < 3; i++) start.push(await pictureTime(page, address));
    const deep = [];
    for (let i = 0; i < 2; i++) deep.push(await pictureTime(page, address + CUSP(10000)));
    const keys = await keyDelays(page, address + CUSP(65000));
    const cpu = await idleCpu(browser, page, address);
    const d = keys.delays;
    const shown = (times) => `${median(times.map((t) => t.wall)).toFixed(0)} ms ` +
      `(${times.map((t) => `${t.wall.toFixed(0)}/${t.working.toFixed(0)}`).join(', ')} wall/working)`;
    console.log(`${name}: start-up view ${shown(start)}; cusp at limit 10000 ${shown(deep)}; ` +
      `key to next frame during a render: mean ${(d.reduce((a, b) => a + b, 0) / d.length).toFixed(1)} ms, ` +
      `most ${Math.max(...d).toFixed(1)} ms over ${d.length} keys${keys.busy ? '' : ' (the render had ended!)'}, ` +
      `${keys.ticks} frames a second; ` +
      `idle CPU ${cpu.toFixed(1)} % of a core`);
  } finally {
    await browser.close();
  }
}

(async () => {
  await route('workers, one core (?threads=1)', isolatedUrl + '?threads=1&');
  await route('one thread (Asyncify, not isolated)', plainUrl + '?');
  await route('workers, every core', isolatedUrl + '?');
})().catch((error) => { console.error(error); process.exit(1); });
