// The mouse, touch and the wheel, as the program's mouse driver takes them:
// relative motion in CSS pixels with the picture's size on the page
// (web_mouse_motion), and the button word (web_mouse_buttons: left 1,
// right 2, middle 4).
//
// A click on the free pointer takes it into the picture (pointer lock), as
// the desktop's window grabs it. Where the browser has no pointer lock or
// refuses it, the pointer's own movement over the picture is the motion and
// its buttons press at once. On a touch screen one finger held is the left
// button, two fingers the right, and a finger's drag is the motion. Each
// notch of the wheel is one click: away from you the left button (zoom in),
// towards you the right.

const LEFT = 1, RIGHT = 2, MIDDLE = 4;
// The button word's bit of MouseEvent.button 0, 1, 2.
const BUTTON_BITS = [LEFT, MIDDLE, RIGHT];
// The driver shows a button held for at least this long, so that a tap
// (press and release in one instant) is seen by the program.
const SHORTEST_PRESS_MS = 40;
// A finger that stays within this many CSS pixels for this long holds the
// left button; one that moves first is a drag.
const TOUCH_SLOP_PX = 8;
const TOUCH_HOLD_MS = 250;
// The wheel's notch: a line mode's three lines, or a pixel mode's 100 pixels.
const LINES_PER_NOTCH = 3;
const PIXELS_PER_NOTCH = 100;

export function listenToPointer(pointer) {
  const { canvas } = pointer;
  let buttons = 0;
  const pressedAt = { [LEFT]: 0, [RIGHT]: 0, [MIDDLE]: 0 };
  // Set once the browser has no pointer lock or has refused it.
  let noLock = typeof canvas.requestPointerLock !== 'function';

  const locked = () => document.pointerLockElement === canvas;
  pointer.locked = locked;

  function setButtons(word) {
    buttons = word;
    if (pointer.module) pointer.module._web_mouse_buttons(word);
    pointer.wake();
  }
  function press(bit) {
    pressedAt[bit] = performance.now();
    setButtons(buttons | bit);
  }
  // Lets a button go, once it has been shown held for the shortest press.
  function release(bit) {
    if (!(buttons & bit)) return;
    const held = performance.now() - pressedAt[bit];
    const up = () => setButtons(buttons & ~bit);
    if (held >= SHORTEST_PRESS_MS) up();
    else setTimeout(up, SHORTEST_PRESS_MS - held);
  }
  function click(bit) {
    press(bit);
    release(bit);
  }
  function motion(dx, dy) {
    if (!pointer.module || (dx === 0 && dy === 0)) return;
    pointer.module._web_mouse_motion(dx, dy, canvas.clientWidth, canvas.clientHeight);
    pointer.wake();
  }
  pointer.releaseAll = () => setButtons(0);

  function askForLock() {
    let request;
    try {
      request = canvas.requestPointerLock();
    } catch (error) {
      request = Promise.reject(error);
    }
    if (request && typeof request.then === 'function') {
      request.catch((error) => {
        noLock = true;
        pointer.notice(`the picture takes the pointer's movement over it (no pointer lock: ${error.message})`);
      });
    }
  }

  // --- the mouse -------------------------------------------------------------
  canvas.addEventListener('mousedown', (event) => {
    event.preventDefault();
    canvas.focus();
    const bit = BUTTON_BITS[event.button];
    if (!noLock && !locked()) {
      askForLock();
      return;
    }
    if (bit) press(bit);
  });
  document.addEventListener('mouseup', (event) => {
    const bit = BUTTON_BITS[event.button];
    if (bit) release(bit);
  });
  document.addEventListener('mousemove', (event) => {
    if (locked() || (noLock && event.target === canvas)) motion(event.movementX, event.movementY);
  });
  document.addEventListener('pointerlockchange', () => { if (!locked()) setButtons(0); });
  document.addEventListener('pointerlockerror', () => {
    noLock = true;
    pointer.notice('the picture takes the pointer\'s movement over it (the browser refused the pointer lock)');
  });
  canvas.addEventListener('contextmenu', (event) => event.preventDefault());

  // --- the wheel -------------------------------------------------------------
  let wheelTravel = 0;
  canvas.addEventListener('wheel', (event) => {
    event.preventDefault();
    const notch = event.deltaMode === WheelEvent.DOM_DELTA_LINE ? LINES_PER_NOTCH
      : event.deltaMode === WheelEvent.DOM_DELTA_PAGE ? 1 : PIXELS_PER_NOTCH;
    wheelTravel += event.deltaY / notch;
    // One click for each whole notch; a part of one waits for the rest.
    while (Math.abs(wheelTravel) >= 1 - 1e-9) {
      click(wheelTravel < 0 ? LEFT : RIGHT);
      wheelTravel -= Math.sign(wheelTravel);
    }
  }, { passive: false });

  // --- touch -----------------------------------------------------------------
  let finger = null;  // the first finger: { id, x, y, dragged, timer }
  function touchOf(list, id) {
    for (const touch of list) if (touch.identifier === id) return touch;
    return null;
  }
  canvas.addEventListener('touchstart', (event) => {
    event.preventDefault();
    canvas.focus();
    if (event.touches.length >= 2) {
      // The first finger is no tap or hold now.
      if (finger) {
        clearTimeout(finger.timer);
        finger.dragged = true;
      }
      if (buttons & LEFT) release(LEFT);
      if (!(buttons & RIGHT)) press(RIGHT);
      return;
    }
    const touch = event.changedTouches[0];
    finger = { id: touch.identifier, x: touch.clientX, y: touch.clientY, dragged: false, timer: 0 };
    const held = finger;
    finger.timer = setTimeout(() => { if (!held.dragged && finger === held) press(LEFT); }, TOUCH_HOLD_MS);
  }, { passive: false });
  canvas.addEventListener('touchmove', (event) => {
    event.preventDefault();
    if (!finger) return;
    const touch = touchOf(event.touches, finger.id);
    if (!touch) return;
    const dx = touch.clientX - finger.x, dy = touch.clientY - finger.y;
    if (!finger.dragged && Math.hypot(dx, dy) < TOUCH_SLOP_PX) return;
    finger.dragged = true;
    finger.x = touch.clientX;
    finger.y = touch.clientY;
    motion(dx, dy);
  }, { passive: false });
  const touchEnd = (event) => {
    event.preventDefault();
    if (event.touches.length < 2) release(RIGHT);
    if (!finger || touchOf(event.touches, finger.id)) return;
    clearTimeout(finger.timer);
    // A tap, neither held nor dragged, is a click of the left button.
    if (!finger.dragged && !(buttons & LEFT)) click(LEFT);
    else release(LEFT);
    finger = null;
  };
  canvas.addEventListener('touchend', touchEnd, { passive: false });
  canvas.addEventListener('touchcancel', touchEnd, { passive: false });
}
