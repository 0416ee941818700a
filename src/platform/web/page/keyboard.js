// The keyboard: key presses go to the program's keyboard BIOS, whose
// translation (scan codes, the shift-flag byte) is the module's own
// (web_key_down, web_text, web_shift_state); the page only names the key and
// the modifiers held. The browser keeps the keys a person relies on to use
// the page itself (see passesThrough), and the page's inputs and buttons
// keep their own keys.

// The browser's names of the modifier keys whose side the BIOS tells apart.
const SHIFT_SIDES = ['ShiftLeft', 'ShiftRight'];

// Keys the browser keeps even over the picture: reloading (F5), the address
// bar (F6), and every key with Ctrl or the Meta key (the browser's tabs,
// find, zoom, Ctrl+R, Ctrl+L ...) except Ctrl+F10, which lets go of the
// mouse; Alt with the arrows and Home (back, forward, the home page); Tab
// and Shift+Tab (focus to the buttons). The explorer uses none of them.
export function passesThrough(event) {
  if (['Control', 'Alt', 'Shift', 'Meta'].includes(event.key)) return false;
  if (event.code === 'F5' || event.code === 'F6' || event.code === 'Tab') return true;
  if (event.metaKey) return true;
  if (event.ctrlKey && !event.altKey && event.code !== 'F10') return true;
  return event.altKey && !event.ctrlKey && ['ArrowLeft', 'ArrowRight', 'Home'].includes(event.code);
}

// True for a key press meant for one of the page's own controls: every key
// typed into a box or in the open dialog, Enter and Space on a button.
function forAControl(event) {
  const target = event.target;
  if (!(target instanceof Element)) return false;
  if (target.closest('input, select, textarea, dialog')) return true;
  return Boolean(target.closest('button, a')) && (event.key === 'Enter' || event.key === ' ');
}

// Writes text into the module's buffer for web_key_down and web_text.
function writeText(module, text) {
  const at = module._web_text_buffer();
  const size = module._web_text_buffer_size();
  const bytes = new TextEncoder().encode(text).subarray(0, size - 1);
  module.HEAPU8.set(bytes, at);
  module.HEAPU8[at + bytes.length] = 0;
}

// keys: { module, windowKey(name, event), anyKey(event), wake(), released() }
// windowKey handles the window's own keys ("help", "fullscreen",
// "screenshot", "screenshot-scaled", "release-mouse"); anyKey sees every key
// the program is given (it hides the help); released() is true while the
// pointer is not locked.
export function listenToKeyboard(keys) {
  const sides = { ShiftLeft: false, ShiftRight: false };

  function reportShift(event) {
    const left = sides.ShiftLeft || (event.shiftKey && !sides.ShiftRight);
    const state = (name) => (event.getModifierState(name) ? 1 : 0);
    keys.module._web_shift_state(sides.ShiftRight ? 1 : 0, left ? 1 : 0, event.ctrlKey ? 1 : 0,
      event.altKey || event.getModifierState('AltGraph') ? 1 : 0, state('ScrollLock'), state('NumLock'),
      state('CapsLock'));
  }

  function keyDown(event) {
    const module = keys.module;
    writeText(module, event.code);
    const letter = /^[a-zA-Z]$/.test(event.key) ? event.key.toLowerCase().charCodeAt(0) : 0;
    // A keypad key that types a character has Num Lock on, whatever the
    // browser reports of the lock.
    const numLock = event.getModifierState('NumLock') || (event.code.startsWith('Numpad') && event.key.length === 1);
    const given = module.UTF8ToString(module._web_key_down(letter, event.shiftKey ? 1 : 0, event.ctrlKey ? 1 : 0,
      event.altKey ? 1 : 0, numLock ? 1 : 0, event.repeat ? 1 : 0));
    if (given === 'modifier' || given === 'program') return given;
    if (given !== '') {
      if (!event.repeat) keys.windowKey(given, event);
      return given;
    }
    // A typed character: what the key gives, as typed text on the desktop.
    if (!event.ctrlKey && !event.altKey && event.key.length === 1) {
      writeText(module, event.key);
      module._web_text();
      return 'program';
    }
    return '';
  }

  document.addEventListener('keydown', (event) => {
    if (!keys.module) return;
    // The shift flags follow the keyboard whoever takes the key.
    if (SHIFT_SIDES.includes(event.code)) sides[event.code] = true;
    reportShift(event);
    if (forAControl(event) || passesThrough(event)) return;
    // "?" shows the keys, as F1 does (the explorer has no "?" key).
    if (event.key === '?' && !event.ctrlKey && !event.altKey) {
      if (!event.repeat) keys.windowKey('help', event);
      event.preventDefault();
      return;
    }
    // Escape while the pointer is locked lets go of the mouse (the browser
    // takes it for that where it delivers it at all); only an Escape with the
    // mouse free reaches the program.
    if (event.code === 'Escape' && !keys.released()) {
      document.exitPointerLock();
      event.preventDefault();
      return;
    }
    const given = keyDown(event);
    if (given !== 'modifier') keys.anyKey(event, given);
    keys.wake();
    if (given !== '') event.preventDefault();
  });
  document.addEventListener('keyup', (event) => {
    if (!keys.module) return;
    if (SHIFT_SIDES.includes(event.code)) sides[event.code] = false;
    reportShift(event);
    keys.wake();
  });
  // Held modifiers are let go when the page loses the keyboard.
  window.addEventListener('blur', () => {
    sides.ShiftLeft = sides.ShiftRight = false;
    if (keys.module) keys.module._web_shift_state(0, 0, 0, 0, 0, 0, 0);
  });
}
