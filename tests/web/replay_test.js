// One script of input (replay.script) played in the page, in Debian's
// chromium, and by the desktop program on a private Xvfb server driven by
// xdotool. At each "frame" of the script the page's colour indices and
// palette, and its F12 file, must be the desktop's F12 screenshot of that
// moment (decoded here, apart from the programs' own PNG code), and at the end the page's
// downloaded zoomreel.par must be the desktop's, byte for byte. Then an
// entry of that file, opened through the page's file picker, must show the
// picture that `zoomreel --open FILE N` shows, and so must the page's
// address that held the view when that entry was saved (?view=), opened
// afresh: the address round trip, against the desktop's F12 of --open.
//
//   node replay_test.js URL WORK_DIR ZOOMREEL CHROMIUM
//
// Both sides show the picture at 960 x 720 (a 1000 x 800 page; the window's
// first size on a 1280 x 1024 screen), so that the same pixels of motion are
// the same motion of the mouse driver.
'use strict';

const assert = require('node:assert/strict');
const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const puppeteer = require('puppeteer-core');
const {
  sleep, PATIENCE_MS, fileArrives, shownTitle, launch, settled, shownPicture, pictureHash, differingPixels,
  encodeIndexedPng, decodeIndexedPng,
} = require('./support');

const [url, work, zoomreel, chromium = '/usr/bin/chromium'] = process.argv.slice(2);
// The renderer's threads in the page and on the desktop (see replay.script).
const PAGE_THREADS = 8;
const DESKTOP_THREADS = 1;
// The entry of the file that the picker opens.
const OPENED_ENTRY = 3;

const ordinal = (n) => n + (n % 100 >= 11 && n % 100 <= 13 ? 'th' : ['th', 'st', 'nd', 'rd'][n % 10] || 'th');

// --- the script -------------------------------------------------------------------
function readScript(file) {
  const steps = [];
  fs.readFileSync(file, 'utf8').split('\n').forEach((raw, index) => {
    const line = raw.replace(/#.*/, '').trim();
    if (line === '') return;
    const words = line.split(/\s+/);
    const where = `${path.basename(file)}:${index + 1}`;
    let modifier = null;
    if (['shift', 'ctrl', 'alt'].includes(words[0])) modifier = words.shift();
    const [verb, ...rest] = words;
    const number = (text) => {
      if (!/^-?\d+$/.test(text || '')) throw new Error(`${where}: not a whole number: ${text}`);
      return Number(text);
    };
    const button = (text) => {
      if (text !== 'left' && text !== 'right') throw new Error(`${where}: no such button: ${text}`);
      return text;
    };
    if (modifier && verb !== 'move') throw new Error(`${where}: ${modifier} goes with move only`);
    if (verb === 'start') steps.push({ verb, args: rest, where });
    else if (verb === 'click') steps.push({ verb, button: button(rest[0]), where });
    else if (verb === 'hold') steps.push({ verb, button: button(rest[0]), ms: number(rest[1]), where });
    else if (verb === 'move') steps.push({ verb, dx: number(rest[0]), dy: number(rest[1]), modifier, where });
    else if (verb === 'key' && rest.length === 1 && (rest[0].length === 1 || rest[0] === 'up')) {
      steps.push({ verb, key: rest[0], where });
    } else if (verb === 'frame' && rest.length === 0) steps.push({ verb, where });
    else throw new Error(`${where}: cannot read "${line}"`);
  });
  if (steps.length === 0 || steps[0].verb !== 'start') throw new Error('the script must begin with start');
  return steps;
}

const isSave = (step) => step.verb === 'key' && step.key.toLowerCase() === 'd';
// Characters typed with Shift on the keyboard both sides have.
const needsShift = (key) => key.length === 1 && /[A-Z~!@#$%^&*()_+{}|:"<>?]/.test(key);

const PAGE_KEYS = { up: 'ArrowUp' };
const PAGE_MODIFIERS = { shift: 'Shift', ctrl: 'Control', alt: 'Alt' };

// Plays the script in a fresh page; returns the pictures at its frames and
// the downloaded zoomreel.par.
async function playPage(browser, steps) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.setViewport({ width: 1000, height: 800 });
  // A fixed number of threads, whatever the machine's cores: the presses of
  // the script must be over before the coarse pass of their first step ends.
  const query = [`threads=${PAGE_THREADS}`, ...steps[0].args.map((a) => 'arg=' + encodeURIComponent(a))];
  await page.goto(url + '?' + query.join('&'));
  await settled(page);
  const box = await page.evaluate(() => {
    const r = document.getElementById('picture').getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height };
  });
  assert.deepEqual([box.width, box.height], [960, 720], 'the page shows the picture at 960 x 720');
  // The first click only takes the pointer.
  let x = Math.round(box.x + box.width / 2), y = Math.round(box.y + box.height / 2);
  await page.mouse.click(x, y);
  await page.waitForFunction(() => document.pointerLockElement !== null, { timeout: PATIENCE_MS });

  const downloads = path.join(work, 'replay-downloads');
  fs.rmSync(downloads, { recursive: true, force: true });
  fs.mkdirSync(downloads);
  const client = await page.createCDPSession();
  await client.send('Page.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });

  const frames = [];
  // The address's view once each entry was saved.
  const savedViews = [];
  let saves = 0;
  for (const step of steps.slice(1)) {
    const started = Date.now();
    if (step.verb === 'click') {
      await page.mouse.click(x, y, { button: step.button });
    } else if (step.verb === 'hold') {
      // The script's own length of the hold: the input itself.
      await page.mouse.down({ button: step.button });
      await sleep(step.ms);
      await page.mouse.up({ button: step.button });
    } else if (step.verb === 'move') {
      if (step.modifier) await page.keyboard.down(PAGE_MODIFIERS[step.modifier]);
      // One event: the locked pointer's movementX and movementY are the
      // difference from the last position.
      x += step.dx;
      y += step.dy;
      await page.mouse.move(x, y, { steps: 1 });
      if (step.modifier) {
        await settled(page);
        await page.keyboard.up(PAGE_MODIFIERS[step.modifier]);
      }
    } else if (step.verb === 'key') {
      const key = PAGE_KEYS[step.key] || step.key;
      if (needsShift(key)) await page.keyboard.down('Shift');
      await page.keyboard.press(key);
      if (needsShift(key)) await page.keyboard.up('Shift');
      if (isSave(step)) {
        saves++;
        await shownTitle(page, ` the ${ordinal(saves)} of zoomreel\\.par`);
      }
    }
    if (step.verb === 'frame') {
      const shown = await shownPicture(page);
      // F12, as on the desktop: the page's screenshot of the same moment.
      const name = `zoomreel_${String(frames.length).padStart(3, '0')}.png`;
      await page.keyboard.press('F12');
      const file = path.join(downloads, name);
      // The browser may show the file's name before the last of its bytes:
      // read it until it decodes.
      let screenshot = null, why = 'no such file';
      for (const deadline = Date.now() + PATIENCE_MS; screenshot === null && Date.now() < deadline;) {
        try {
          screenshot = decodeIndexedPng(fs.readFileSync(file));
        } catch (error) {
          why = error.message;
          await sleep(100);
        }
      }
      if (screenshot !== null) {
        const palettes = screenshot.palette.equals(shown.palette) ? 'agree' : 'differ';
        why = `read back: ${differingPixels(screenshot, shown)} pixels differ, the palettes ${palettes}`;
      }
      assert.ok(screenshot !== null &&
        pictureHash(screenshot.indices, screenshot.palette) === pictureHash(shown.indices, shown.palette),
      `${step.where}: the page's F12 file ${name} holds the picture it shows (${screenshot === null ? why : why})`);
      frames.push({ ...shown, where: step.where, title: await page.evaluate(() => zoomreelPage.title) });
    } else {
      await settled(page);
      step.pageMs = Date.now() - started;
      if (isSave(step)) savedViews[saves] = await page.evaluate(() => zoomreelPage.view);
    }
  }
  await page.waitForFunction(() => !zoomreelPage.syncing(), { timeout: PATIENCE_MS });

  // A click reaches the button once the picture has let go of the pointer.
  await page.evaluate(() => document.exitPointerLock());
  await page.waitForFunction(() => document.pointerLockElement === null, { timeout: PATIENCE_MS });
  await page.click('#download-button');
  const got = path.join(downloads, 'zoomreel.par');
  const arrived = await fileArrives(got);
  assert.deepEqual(errors, [], 'no script errors in the page');
  return { page, frames, savedViews, parameterFile: arrived ? fs.readFileSync(got) : null };
}

// --- the desktop program on a private X server -------------------------------------------
class Desktop {
  async startServer() {
    this.server = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp', '-noreset'],
      { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
    const display = await new Promise((resolve, reject) => {
      let text = '';
      const timer = setTimeout(() => reject(new Error('Xvfb did not start')), PATIENCE_MS);
      this.server.stdio[3].on('data', (data) => {
        text += data;
        if (/^\d+\n/.test(text)) {
          clearTimeout(timer);
          resolve(text.trim());
        }
      });
      this.server.on('exit', () => reject(new Error('Xvfb ended')));
    });
    this.env = { ...process.env, DISPLAY: ':' + display, ZOOMREEL_THREADS: String(DESKTOP_THREADS) };
    delete this.env.WAYLAND_DISPLAY;
  }

  stopServer() {
    if (this.program && !this.ended) this.program.kill('SIGKILL');
    if (this.server) this.server.kill();
  }

  xdotool(...args) {
    return execFileSync('xdotool', args, { env: this.env, encoding: 'utf8' }).trim();
  }

  // Starts the explorer in DIR and waits until its window has the focus
  // (and so the mouse).
  async start(dir, args) {
    fs.mkdirSync(dir, { recursive: true });
    this.dir = dir;
    this.shots = 0;
    const out = fs.openSync(path.join(dir, 'stdout'), 'w'), err = fs.openSync(path.join(dir, 'stderr'), 'w');
    this.program = spawn(zoomreel, args, { cwd: dir, env: this.env, stdio: ['ignore', out, err] });
    fs.closeSync(out);
    fs.closeSync(err);
    this.ended = false;
    this.program.on('exit', () => { this.ended = true; });
    const deadline = Date.now() + PATIENCE_MS;
    for (;;) {
      if (this.ended) throw new Error('zoomreel ended: ' + fs.readFileSync(path.join(dir, 'stderr'), 'utf8'));
      if (Date.now() > deadline) throw new Error('no window titled ZoomReel got the focus');
      try {
        this.window = this.xdotool('search', '--all', '--onlyvisible', '--pid', String(this.program.pid),
          '--name', '^ZoomReel(:|$)').split('\n')[0];
        if (this.window) {
          this.xdotool('windowfocus', this.window);
          if (this.xdotool('getwindowfocus') === this.window) break;
        }
      } catch (error) { /* not there yet */ }
      await sleep(50);
    }
    const size = this.xdotool('getwindowgeometry', this.window);
    assert.match(size, /Geometry: 960x720/, 'the desktop\'s window is 960 x 720');
  }

  async stop() {
    for (let i = 0; i < 10 && !this.ended; i++) {
      this.xdotool('key', 'Escape');
      for (let j = 0; j < 30 && !this.ended; j++) await sleep(100);
    }
    if (!this.ended) this.program.kill('SIGKILL');
  }

  title() {
    try { return this.xdotool('getwindowname', this.window); } catch (error) { return ''; }
  }

  cpuTicks() {
    const stat = fs.readFileSync(`/proc/${this.program.pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return Number(fields[11]) + Number(fields[12]);  // utime and stime of all its threads
  }

  // Waits until the program has used no processor time for a while: the
  // events sent have been taken and the picture is finished.
  async settled() {
    await sleep(100);
    let last = this.cpuTicks(), quiet = 0;
    const deadline = Date.now() + 60000;
    while (quiet < 3 && Date.now() < deadline) {
      await sleep(100);
      const now = this.cpuTicks();
      quiet = now === last ? quiet + 1 : 0;
      last = now;
    }
  }

  // F12: the screenshot's picture, once the file is there whole.
  async screenshot() {
    const file = path.join(this.dir, `zoomreel_${String(this.shots).padStart(3, '0')}.png`);
    this.shots++;
    this.xdotool('key', 'F12');
    for (const deadline = Date.now() + PATIENCE_MS; Date.now() < deadline;) {
      try {
        return { ...decodeIndexedPng(fs.readFileSync(file)), file };
      } catch (error) {
        await sleep(50);
      }
    }
    throw new Error('F12 wrote no whole ' + path.basename(file));
  }

  // F12 once the program has settled; should the look at the processor have
  // been wrong (a program kept from the processor by others looks idle),
  // more screenshots a moment apart until one is WANT, for a minute at most.
  async screenshotOf(want) {
    let shot = await this.screenshot();
    for (const deadline = Date.now() + 60000; Date.now() < deadline;) {
      if (pictureHash(shot.indices, shot.palette) === pictureHash(want.indices, want.palette)) break;
      await sleep(500);
      shot = await this.screenshot();
    }
    return shot;
  }

  errors() {
    return fs.readFileSync(path.join(this.dir, 'stderr'), 'utf8').trim();
  }

  entries() {
    try {
      return (fs.readFileSync(path.join(this.dir, 'zoomreel.par'), 'latin1').match(/^\S.*\{/gm) || []).length;
    } catch (error) {
      return 0;
    }
  }
}

const XDOTOOL_BUTTONS = { left: '1', right: '3' };
const XDOTOOL_KEYS = { up: 'Up', '+': 'plus', '-': 'minus', ' ': 'space' };

// Plays the script on the desktop; compares each frame with the page's.
async function playDesktop(desktop, steps, pageFrames) {
  const dir = path.join(work, 'replay-desktop');
  fs.rmSync(dir, { recursive: true, force: true });
  await desktop.start(dir, steps[0].args);
  await desktop.settled();
  let frame = 0, saves = 0;
  for (const step of steps.slice(1)) {
    const started = Date.now();
    if (step.verb === 'click') {
      desktop.xdotool('click', XDOTOOL_BUTTONS[step.button]);
    } else if (step.verb === 'hold') {
      desktop.xdotool('mousedown', XDOTOOL_BUTTONS[step.button]);
      await sleep(step.ms);
      desktop.xdotool('mouseup', XDOTOOL_BUTTONS[step.button]);
    } else if (step.verb === 'move') {
      if (step.modifier) desktop.xdotool('keydown', step.modifier);
      desktop.xdotool('mousemove_relative', '--', String(step.dx), String(step.dy));
      if (step.modifier) {
        await desktop.settled();
        desktop.xdotool('keyup', step.modifier);
      }
    } else if (step.verb === 'key') {
      desktop.xdotool('key', XDOTOOL_KEYS[step.key] || step.key);
      if (isSave(step)) {
        saves++;
        for (const deadline = Date.now() + PATIENCE_MS; desktop.entries() < saves && Date.now() < deadline;) {
          await sleep(50);
        }
      }
    }
    if (step.verb !== 'frame') {
      await desktop.settled();
      step.desktopMs = Date.now() - started;
      continue;
    }
    const want = pageFrames[frame++];
    const shot = await desktop.screenshotOf(want);
    const same = pictureHash(shot.indices, shot.palette) === pictureHash(want.indices, want.palette);
    if (!same) {
      const file = path.join(work, `replay-page-${frame}.png`);
      fs.writeFileSync(file, encodeIndexedPng(want.indices, want.palette));
      console.log(`  page:    ${want.title} (${file})`);
      console.log(`  desktop: ${desktop.title()} (${shot.file})`);
    }
    const palette = shot.palette.equals(want.palette) ? '' : ' and the palette';
    assert.ok(same, `${step.where}: frame ${frame} is the same in the page and on the desktop` +
      (same ? '' : ` (${differingPixels(shot, want)} pixels${palette} differ)`));
  }
  await desktop.stop();
  assert.equal(desktop.errors(), '', 'the desktop program wrote nothing to standard error');
  try { return fs.readFileSync(path.join(desktop.dir, 'zoomreel.par')); } catch (error) { return null; }
}

// --- an opened entry ----------------------------------------------------------------------------
async function openedEntry(page, desktop, file, entry) {
  await page.goto(url);
  await settled(page);
  await page.$eval('#open-entry', (input, n) => { input.value = String(n); }, entry);
  const picker = await page.$('#open-file');
  await Promise.all([page.waitForNavigation({ timeout: PATIENCE_MS }), picker.uploadFile(file)]);
  // The notice shows for a few seconds: looked for among every line shown.
  const named = await shownTitle(page, `opened the ${ordinal(entry)} entry of opened/zoomreel\\.par`)
    .then(() => true, () => false);
  await settled(page);
  const titles = await page.evaluate(() => zoomreelPage.titles.slice(-4).join(' / '));
  assert.ok(named, `the status line names the opened entry (${titles})`);
  const shown = await shownPicture(page);

  const dir = path.join(work, 'replay-open');
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir);
  fs.copyFileSync(file, path.join(dir, 'zoomreel.par'));
  await desktop.start(dir, ['--open', 'zoomreel.par', String(entry)]);
  await desktop.settled();
  const shot = await desktop.screenshotOf(shown);
  const same = pictureHash(shot.indices, shot.palette) === pictureHash(shown.indices, shown.palette);
  assert.ok(same, `the page shows entry ${entry} as zoomreel --open shows it` +
    (same ? '' : ` (${differingPixels(shot, shown)} pixels differ; ${desktop.title()})`));
  await desktop.stop();
  return shot;
}

// The address that held the view when the entry was saved, opened afresh,
// shows the desktop's picture of zoomreel --open of that entry.
async function openedAddress(page, view, want) {
  const address = url + '?view=' + encodeURIComponent(view);
  await page.goto(address);
  await page.waitForFunction(() => zoomreelPage.view !== undefined && zoomreelPage.view !== '',
    { timeout: PATIENCE_MS });
  await settled(page);
  const shown = await shownPicture(page);
  assert.equal(await page.evaluate(() => zoomreelPage.view), view, 'the address still holds the view');
  assert.ok(shown.indices.equals(want.indices), `the same colour indices (${differingPixels(shown, want)} differ)`);
  assert.ok(shown.palette.equals(want.palette), 'the same colours');
}

test('one script in the page and on the desktop: the same pictures, file and opened entry', async (t) => {
  const steps = readScript(path.join(__dirname, 'replay.script'));
  const began = Date.now();
  const browser = await launch(puppeteer, chromium);
  const desktop = new Desktop();
  t.after(async () => {
    await browser.close();
    desktop.stopServer();
  });
  const played = await playPage(browser, steps);
  const pageDone = Date.now();
  console.log(`the page played ${steps.length} steps in ${((pageDone - began) / 1000).toFixed(1)} s`);
  await desktop.startServer();
  const desktopFile = await playDesktop(desktop, steps, played.frames);
  console.log(`the desktop played them in ${((Date.now() - pageDone) / 1000).toFixed(1)} s`);
  for (const step of steps) {
    if (step.pageMs !== undefined) {
      console.log(`  ${step.where} ${step.verb}: page ${step.pageMs} ms, desktop ${step.desktopMs} ms`);
    }
  }
  const have = played.parameterFile;
  assert.ok(have !== null && desktopFile !== null && have.equals(desktopFile),
    `the page's zoomreel.par is the desktop's, byte for byte (${have ? have.length : 'no'} and ` +
    `${desktopFile ? desktopFile.length : 'no'} bytes)`);
  const opened = await openedEntry(played.page, desktop, path.join(desktop.dir, 'zoomreel.par'), OPENED_ENTRY);
  await t.test('the address of the saved view shows the desktop\'s --open of that entry, bit for bit', async () => {
    assert.ok(played.savedViews[OPENED_ENTRY], `the view when entry ${OPENED_ENTRY} was saved`);
    await openedAddress(played.page, played.savedViews[OPENED_ENTRY], opened);
  });
  console.log(`replay_test.js took ${((Date.now() - began) / 1000).toFixed(1)} s`);
});
