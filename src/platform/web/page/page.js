// The page's side of the machine: it scans the program's frame out onto the
// canvas at each animation frame, and hands the keys, the shift flags and the
// mouse to the program's keyboard BIOS and mouse driver. Where the page is
// cross-origin isolated, the program runs on a worker of its own
// (zoomreel.js, page_machine.cpp) and may block there; nothing here ever
// waits for it. Elsewhere there are no workers that share memory: the page
// loads the module built for one thread (zoomreel-single.js), whose program
// runs on the page's thread and gives it back wherever it would block.
'use strict';

(function () {
  const canvas = document.getElementById('picture');
  const context = canvas.getContext('2d', { alpha: false });
  const statusLine = document.getElementById('status');
  const help = document.getElementById('help');
  const screen = document.getElementById('screen');
  const image = context.createImageData(320, 200);

  // PC scan codes of the letter keys, by position (KeyA .. KeyZ).
  const LETTER_SCANS = [0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C];
  // Keys without a character: the scan code, and the one with Ctrl (0: none).
  // The keypad's keys with Num Lock off come by these names too.
  const CURSOR_KEYS = {
    Home: [0x47, 0x77], ArrowUp: [0x48, 0x8D], PageUp: [0x49, 0x84], ArrowLeft: [0x4B, 0x73],
    ArrowRight: [0x4D, 0x74], End: [0x4F, 0x75], ArrowDown: [0x50, 0x91], PageDown: [0x51, 0x76],
    Insert: [0x52, 0x92], Delete: [0x53, 0x93],
  };
  // The driver shows a button held for at least this long, so that a tap
  // (press and release in one instant) is seen by the program.
  const SHORTEST_PRESS_MS = 40;
  // The status lines the test hooks keep.
  const TITLES_KEPT = 1000;

  let module = null;
  let helpShown = false;
  let insertOn = false;
  const sides = { ShiftLeft: false, ShiftRight: false };
  let buttons = 0;
  const pressedAt = [0, 0, 0];
  let ended = false;
  // One core: not cross-origin isolated, the module built for one thread.
  const oneCore = !window.crossOriginIsolated;
  const ONE_CORE_HINT = 'ZoomReel renders on one core here, as the page is not cross-origin isolated' +
    ' (make serve sends the headers that give it every core)';

  // The test hooks: what the page has shown, for a browser driven by a test.
  const page = (window.zoomreelPage = {
    ready: false, frames: 0, ticks: 0, title: '', oneCore,
    // Every status line shown, the last TITLES_KEPT of them, so that a test
    // finds a notice that showed for a moment, whenever it looks.
    titles: [],
    indices: () => module.HEAPU8.slice(module._web_indices(), module._web_indices() + 320 * 200),
    palette: () => module.HEAPU8.slice(module._web_palette(), module._web_palette() + 768),
    waiting: () => module._web_program_waiting() === 1,
    // How long the program took over its last picture, its waits for the
    // display left out: { pictures, workingMs, awakeMs } (work_clock.h).
    pictureTime: () => {
      const at = module._web_picture_time() >> 3;
      const figures = module.HEAPF64.subarray(at, at + 3);
      return { pictures: figures[0], workingMs: figures[1], awakeMs: figures[2] };
    },
    syncing: () => syncing,
  });

  function keystroke(character, scan) {
    if (module) module._web_key(character, scan);
    wake();
  }

  function shiftFlags(event) {
    let flags = 0;
    if (sides.ShiftRight) flags |= 0x01;
    if (sides.ShiftLeft || (event.shiftKey && !sides.ShiftRight)) flags |= 0x02;
    if (event.ctrlKey) flags |= 0x04;
    if (event.altKey || event.getModifierState('AltGraph')) flags |= 0x08;
    if (event.getModifierState('ScrollLock')) flags |= 0x10;
    if (event.getModifierState('NumLock')) flags |= 0x20;
    if (event.getModifierState('CapsLock')) flags |= 0x40;
    if (insertOn) flags |= 0x80;
    return flags;
  }

  function toggleHelp() {
    helpShown = !helpShown;
    if (helpShown && module) {
      const lines = module.UTF8ToString(module._web_view_lines());
      help.textContent = (lines ? lines + '\n\n' : '') + module.UTF8ToString(module._web_help()) +
        (oneCore ? '\n\n' + ONE_CORE_HINT + '.' : '');
    }
    help.hidden = !helpShown;
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else document.body.requestFullscreen().catch(() => {});
  }

  // What a key press gives the keyboard BIOS; true when the page took it.
  function keyDown(event) {
    const ctrl = event.ctrlKey, alt = event.altKey, shift = event.shiftKey;
    if (event.code === 'F11' || (alt && event.key === 'Enter')) {
      if (!event.repeat) toggleFullscreen();
      return true;
    }
    if (event.code === 'F12') {
      // As in the window, which the desktop has only in the graphics mode.
      if (!event.repeat && module._web_state() === 1) screenshot(shift);
      return true;
    }
    if (event.code === 'F1' && !shift && !ctrl && !alt) {
      if (!event.repeat) toggleHelp();
      return true;
    }
    if (ctrl && event.code === 'F10') {
      if (locked()) document.exitPointerLock();
      return true;
    }
    if (event.code === 'Insert') insertOn = !insertOn;
    switch (event.key) {
      case 'Escape': keystroke(27, 0x01); return true;
      case 'Enter': keystroke(13, 0x1C); return true;
      case 'Backspace': keystroke(8, 0x0E); return true;
      case 'Tab': if (shift) keystroke(0, 0x0F); else keystroke(9, 0x0F); return true;
      default: break;
    }
    const fn = /^F([1-9]|10)$/.exec(event.code);
    if (fn) {
      const base = alt ? 0x68 : ctrl ? 0x5E : shift ? 0x54 : 0x3B;
      keystroke(0, base + Number(fn[1]) - 1);
      return true;
    }
    const cursor = CURSOR_KEYS[event.key];
    if (cursor) {
      const scan = ctrl ? cursor[1] : cursor[0];
      if (scan) keystroke(0, scan);
      return true;
    }
    const letter = /^Key([A-Z])$/.exec(event.code);
    if (alt && letter) {
      keystroke(0, LETTER_SCANS[letter[1].charCodeAt(0) - 65]);
      return true;
    }
    if (ctrl && !alt && /^[a-zA-Z]$/.test(event.key)) {
      keystroke(event.key.toLowerCase().charCodeAt(0) - 96, 0);
      return true;
    }
    // A typed character: printable ASCII as it is.
    if (!ctrl && !alt && event.key.length === 1) {
      const code = event.key.charCodeAt(0);
      if (code >= 32 && code < 127) keystroke(code, 0);
      return true;
    }
    return false;
  }

  document.addEventListener('keydown', (event) => {
    if (!module || ended) return;
    if (event.code in sides) sides[event.code] = true;
    const isModifier = ['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'CapsLock', 'NumLock', 'ScrollLock']
      .includes(event.key);
    if (helpShown && !isModifier && event.code !== 'F1' && event.code !== 'F11') toggleHelp();
    let taken = false;
    if (!isModifier) taken = keyDown(event);
    module._web_shift_flags(shiftFlags(event));
    wake();
    if (taken || isModifier) event.preventDefault();
  });
  document.addEventListener('keyup', (event) => {
    if (!module) return;
    if (event.code in sides) sides[event.code] = false;
    module._web_shift_flags(shiftFlags(event));
    wake();
  });
  // Held modifiers are let go when the page loses the keyboard.
  window.addEventListener('blur', () => {
    sides.ShiftLeft = sides.ShiftRight = false;
    if (module) module._web_shift_flags(insertOn ? 0x80 : 0);
    setButtons(0);
  });

  // --- the mouse ---------------------------------------------------------------
  function locked() { return document.pointerLockElement === canvas; }

  function setButtons(word) {
    buttons = word;
    if (module) module._web_mouse_buttons(word);
    wake();
  }

  canvas.addEventListener('mousedown', (event) => {
    event.preventDefault();
    canvas.focus();
    if (!locked()) {
      // A click on the free pointer only takes it into the picture.
      const request = canvas.requestPointerLock();
      if (request && request.catch) request.catch(() => {});
      return;
    }
    const bit = [1, 4, 2][event.button];
    if (!bit) return;
    pressedAt[event.button] = performance.now();
    setButtons(buttons | bit);
  });
  document.addEventListener('mouseup', (event) => {
    const bit = [1, 4, 2][event.button];
    if (!bit || !(buttons & bit)) return;
    const held = performance.now() - pressedAt[event.button];
    const release = () => setButtons(buttons & ~bit);
    if (held >= SHORTEST_PRESS_MS) release();
    else setTimeout(release, SHORTEST_PRESS_MS - held);
  });
  document.addEventListener('mousemove', (event) => {
    if (!module || !locked()) return;
    module._web_mouse_motion(event.movementX, event.movementY, canvas.clientWidth, canvas.clientHeight);
    wake();
  });
  document.addEventListener('pointerlockchange', () => { if (!locked()) setButtons(0); });
  canvas.addEventListener('contextmenu', (event) => event.preventDefault());

  // --- the picture -------------------------------------------------------------
  // 320 x 200 shown at 4:3: whole multiples of 320 x 240 where one fits, else
  // the largest 4:3 rectangle; the rest is black.
  function layout() {
    const width = screen.clientWidth, height = screen.clientHeight;
    let scale = Math.floor(Math.min(width / 320, height / 240));
    if (scale < 1) scale = Math.min(width / 320, height / 240);
    canvas.style.width = Math.floor(320 * scale) + 'px';
    canvas.style.height = Math.floor(240 * scale) + 'px';
  }
  window.addEventListener('resize', layout);
  document.addEventListener('fullscreenchange', layout);
  layout();

  // --- the program's folder, kept in IndexedDB ------------------------------------
  const HOME = '/zoomreel';
  const PARAMETER_FILE = HOME + '/zoomreel.par';
  let savesSynced = 0;
  let syncing = false, syncAgain = false;

  // Writes the folder back to the browser's storage; one write at a time,
  // and one more when a save came during it.
  function keepFolder() {
    if (syncing) { syncAgain = true; return; }
    syncing = true;
    module.FS.syncfs(false, (error) => {
      syncing = false;
      page.synced = (page.synced || 0) + 1;
      if (error) statusLine.textContent = 'ZoomReel: cannot keep zoomreel.par and the screenshots in the browser\'s storage: ' + error;
      if (syncAgain) { syncAgain = false; keepFolder(); }
    });
  }

  function mountFolder() {
    return new Promise((resolve) => {
      module.FS.mkdir(HOME);
      module.FS.mount(module.FS.filesystems.IDBFS, {}, HOME);
      module.FS.syncfs(true, (error) => {
        if (error) console.error('IndexedDB: ' + error);
        module.FS.chdir(HOME);
        resolve();
      });
    });
  }

  function download(bytes, name, type) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([bytes], { type }));
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }

  // F12 and Shift+F12: the screenshot is written into the folder, as the
  // desktop writes it into its own (so that the numbers go on over reloads),
  // and downloaded under its name. The status line says what became of it.
  function screenshot(scaled) {
    const name = module.UTF8ToString(module._web_screenshot(scaled ? 1 : 0));
    if (name === '') return;
    download(module.FS.readFile(HOME + '/' + name), name, 'image/png');
    keepFolder();
  }

  document.getElementById('download-button').addEventListener('click', () => {
    if (!module) return;
    let bytes = null;
    try { bytes = module.FS.readFile(PARAMETER_FILE); } catch (error) { bytes = null; }
    if (!bytes) {
      statusLine.textContent = 'ZoomReel: there is no zoomreel.par yet (d appends the view to it)';
      return;
    }
    download(bytes, 'zoomreel.par', 'text/plain');
  });

  // A picked parameter file is kept in the folder's "opened" folder (never
  // over zoomreel.par itself), and the program starts again at its entry, as
  // zoomreel --open FILE N.
  document.getElementById('open-file').addEventListener('change', async (event) => {
    const file = event.target.files[0];
    if (!file || !module) return;
    let name = file.name.replace(/[^A-Za-z0-9._-]/g, '_');
    if (name === '' || /^\.+$/.test(name)) name = 'opened.par';
    const bytes = new Uint8Array(await file.arrayBuffer());
    try { module.FS.mkdir(HOME + '/opened'); } catch (error) { /* there already */ }
    module.FS.writeFile(HOME + '/opened/' + name, bytes);
    const entry = document.getElementById('open-entry').value.trim();
    module.FS.syncfs(false, () => {
      const query = new URLSearchParams();
      query.append('arg', '--open');
      query.append('arg', 'opened/' + name);
      if (entry !== '') query.append('arg', entry);
      location.search = query.toString();
    });
  });

  let lastTitle = '';
  // While the program sleeps over a finished picture the page looks at it
  // twenty times a second instead of at every animation frame: drawing
  // frames nobody needs costs a tenth of a core. Any input, and any change
  // the program makes on its own (the refinement after a pause, a notice
  // that expires), brings the animation frames back at once.
  const IDLE_LOOK_MS = 50;
  const QUIET_FRAMES_BEFORE_IDLE = 10;
  let quietFrames = 0;
  let idleLook = 0;
  function nextLook() {
    if (quietFrames >= QUIET_FRAMES_BEFORE_IDLE) {
      idleLook = setTimeout(() => { idleLook = 0; refresh(); }, IDLE_LOOK_MS);
    } else {
      requestAnimationFrame(refresh);
    }
  }
  function wake() {
    quietFrames = 0;
    if (idleLook) {
      clearTimeout(idleLook);
      idleLook = 0;
      requestAnimationFrame(refresh);
    }
  }
  page.idle = () => idleLook !== 0;
  function refresh() {
    let changed = module._web_scan();
    if (changed) {
      image.data.set(module.HEAPU8.subarray(module._web_pixels(), module._web_pixels() + 320 * 200 * 4));
      context.putImageData(image, 0, 0);
      page.frames++;
    }
    page.ticks++;
    const state = module._web_state();
    if (state === 2 && !ended) {
      ended = true;
      if (document.pointerLockElement) document.exitPointerLock();
      const said = written.filter((line) => line.trim() !== '').slice(-3).join(' | ');
      statusLine.textContent = 'ZoomReel has ended' + (said ? ': ' + said : '') + ' (reload the page to start again)';
    }
    if (!ended) {
      const title = module.UTF8ToString(module._web_title());
      const saves = module._web_saves_noted();
      if (saves !== savesSynced) { savesSynced = saves; keepFolder(); }
      if (title !== lastTitle) statusLine.textContent = (lastTitle = title) + (oneCore ? ' | one core' : '');
      if (title !== page.title) {
        changed = 1;
        page.titles.push(title);
        if (page.titles.length > TITLES_KEPT) page.titles.shift();
      }
      page.title = title;
    }
    if (ended) return;
    quietFrames = !changed && module._web_program_waiting() === 1 ? quietFrames + 1 : 0;
    nextLook();
  }

  document.getElementById('help-button').addEventListener('click', toggleHelp);
  document.getElementById('fullscreen-button').addEventListener('click', toggleFullscreen);

  // What the program writes on its standard output and error (its usage
  // message, why an entry cannot be opened) shows once it has ended.
  const written = [];
  const keep = (text) => { written.push(text); if (written.length > 20) written.shift(); };
  page.written = written;
  // ?threads=N: the renderer's threads, as ZOOMREEL_THREADS gives them on the
  // desktop (the program reads the setting and says on the console when it
  // cannot use it). Every thread has its worker made before the program
  // starts: one per core, or one per thread asked for where that is more.
  // (The module built for one thread has the one.)
  const threads = new URLSearchParams(location.search).get('threads');
  const asked = /^[0-9]{1,3}$/.test(threads || '') ? Math.min(Number(threads), 256) : 0;
  const script = document.createElement('script');
  script.src = oneCore ? 'zoomreel-single.js' : 'zoomreel.js';
  script.onerror = () => { statusLine.textContent = 'ZoomReel: cannot load ' + script.src; };
  script.onload = () => ZoomReelModule({
    workerPool: Math.max(navigator.hardwareConcurrency || 1, asked) + 2,
    thisProgram: 'zoomreel',
    preRun: [(instance) => { if (threads !== null && !oneCore) instance.ENV.ZOOMREEL_THREADS = threads; }],
    print: (text) => { keep(text); console.log(text); },
    printErr: (text) => { keep(text); console.error(text); },
  }).then(async (instance) => {
    module = instance;
    await mountFolder();
    // ?arg=...&arg=...: the program's command line, as on the desktop.
    const args = new URLSearchParams(location.search).getAll('arg');
    if (args.some((a) => a.includes('\n')) ||
        module.ccall('web_start', 'number', ['string'], [args.join('\n')]) !== 0) {
      statusLine.textContent = 'ZoomReel: too many arguments in the address';
      return;
    }
    if (oneCore) {
      statusLine.textContent = statusLine.title = ONE_CORE_HINT;
      // Returns each time the program waits; settles when it has ended.
      module.ccall('web_run', null, [], [], { async: true }).catch((error) => {
        console.error(error);
        keep(String(error));
      });
    }
    page.ready = true;
    page.startedAt = performance.now();
    canvas.focus();
    requestAnimationFrame(refresh);
  });
  document.body.appendChild(script);
})();
