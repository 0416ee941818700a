// The screen: the program's frame scanned out onto the canvas, the status
// line under it (what the desktop window's title shows, and the page's own
// notices), the key table (F1) over the picture, and how large the picture
// is shown.

// While the program sleeps over a finished picture the page looks at it
// twenty times a second instead of at every animation frame: drawing
// frames nobody needs costs a tenth of a core. Any input, and any change
// the program makes on its own (the refinement after a pause, a notice
// that expires), brings the animation frames back at once.
const IDLE_LOOK_MS = 50;
const QUIET_FRAMES_BEFORE_IDLE = 10;
// A render longer than this shows the "drawing" sign until it is done.
const BUSY_SIGN_MS = 400;
// How long a page notice stays on the status line.
const NOTICE_MS = 6000;
// The bytes of a pixel on the canvas: red, green, blue, alpha.
const RGBA = 4;

export function makeScreen(screen) {
  const { canvas, statusLine, help, area, live, busy } = screen;
  const context = canvas.getContext('2d', { alpha: false });
  let constants = null;
  let image = null;
  let quietFrames = 0;
  let idleLook = 0;
  let running = false;
  let notice = '';
  let noticeUntil = 0;
  let title = '';
  let storage = '';
  let busySince = 0;

  // The sign shows while the program has been at work (not waiting over a
  // finished picture) for BUSY_SIGN_MS.
  function showBusy(working) {
    const now = performance.now();
    if (!working) busySince = 0;
    else if (busySince === 0) busySince = now;
    const shown = working && now - busySince >= BUSY_SIGN_MS;
    if (busy.hidden === shown) busy.hidden = !shown;
  }

  // 320 x 200 shown at 4:3: whole multiples of 320 x 240 where one fits,
  // else the largest 4:3 rectangle; the rest is black.
  function layout() {
    const width = constants ? constants.frameWidth : canvas.width;
    const height = constants ? constants.screenHeight : (canvas.width * 3) / 4;
    const roomX = area.clientWidth, roomY = area.clientHeight;
    let scale = Math.floor(Math.min(roomX / width, roomY / height));
    if (scale < 1) scale = Math.min(roomX / width, roomY / height);
    canvas.style.width = Math.floor(width * scale) + 'px';
    canvas.style.height = Math.floor(height * scale) + 'px';
  }
  window.addEventListener('resize', layout);
  document.addEventListener('fullscreenchange', layout);
  layout();

  function showStatus() {
    let text = title;
    if (notice && performance.now() < noticeUntil) text = notice;
    if (storage) text += ' | ' + storage;
    if (statusLine.textContent !== text) statusLine.textContent = text;
  }

  function nextLook() {
    if (!running) return;
    if (quietFrames >= QUIET_FRAMES_BEFORE_IDLE) {
      idleLook = setTimeout(() => { idleLook = 0; refresh(); }, IDLE_LOOK_MS);
    } else {
      requestAnimationFrame(refresh);
    }
  }

  function refresh() {
    if (!running) return;
    const module = screen.module;
    let changed = module._web_scan();
    if (changed) {
      const at = module._web_pixels();
      image.data.set(module.HEAPU8.subarray(at, at + constants.frameSize * RGBA));
      context.putImageData(image, 0, 0);
      screen.framed();
    }
    if (screen.tick()) changed = 1;
    showStatus();
    if (!running) return;
    const waiting = module._web_program_waiting() === 1;
    showBusy(!waiting);
    quietFrames = !changed && waiting ? quietFrames + 1 : 0;
    nextLook();
  }

  return {
    start(module, machineConstants) {
      screen.module = module;
      constants = machineConstants;
      canvas.width = constants.frameWidth;
      canvas.height = constants.frameHeight;
      image = context.createImageData(constants.frameWidth, constants.frameHeight);
      layout();
      running = true;
      quietFrames = 0;
      requestAnimationFrame(refresh);
    },
    stop() {
      running = false;
      showBusy(false);
      if (idleLook) clearTimeout(idleLook);
      idleLook = 0;
    },
    wake() {
      quietFrames = 0;
      if (idleLook) {
        clearTimeout(idleLook);
        idleLook = 0;
        requestAnimationFrame(refresh);
      }
    },
    idle: () => idleLook !== 0,
    setTitle(text) { title = text; showStatus(); },
    // A notice of the page's own for a few seconds, over the title.
    notice(text) {
      notice = text;
      live.textContent = text;
      noticeUntil = performance.now() + NOTICE_MS;
      showStatus();
      setTimeout(showStatus, NOTICE_MS + 1);
    },
    // What became of the folder's last write, after the title.
    setStorage(text) {
      if (text !== storage && text.startsWith('NOT KEPT')) live.textContent = text;
      storage = text;
      showStatus();
    },
    help: {
      shown: () => !help.hidden,
      show(text) { help.textContent = text; help.hidden = false; },
      hide() { help.hidden = true; },
    },
  };
}
