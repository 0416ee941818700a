// The page's side of the machine: it loads the program's module, scans its
// frame out onto the canvas at each animation frame, and hands the keys, the
// shift flags and the mouse to the program's keyboard BIOS and mouse driver
// (keyboard.js, pointer.js, screen.js). The program's folder is kept in the
// browser's storage (storage.js).
import { isolate } from './isolation.js';
import { listenToKeyboard } from './keyboard.js';
import { makeKeptView } from './kept.js';
import { loadMachine, notIsolated, oneCore, oneCoreHint, startProgram, written } from './machine.js';
import { listenToPointer } from './pointer.js';
import { makeScreen } from './screen.js';
import { download, HOME, makeFolder, PARAMETER_FILE } from './storage.js';
import { makeTestHooks } from './test_hooks.js';

const $ = (id) => document.getElementById(id);
const canvas = $('picture');

let module = null;
let constants = null;
let ended = false;
let savesStored = 0;
// Whether the program has shown a picture since it started: one that ends
// before (a usage message, an entry it cannot open) ended on a bad request.
let sawGraphics = false;
// Back or forward asked for the address's view; the Escape that ends the
// program for it has been sent.
let viewAsked = false;
let escapeSent = false;

const screen = makeScreen({
  canvas, statusLine: $('status'), help: $('help'), area: $('screen'), live: $('notices'), busy: $('busy'),
  framed, tick,
});
const folderPorts = { module: null, changed: showStorage };
const folder = makeFolder(folderPorts);
const hooks = makeTestHooks({
  oneCore, written, module: () => module, constants: () => constants, folder: () => folder, screen,
});
const keptView = makeKeptView({
  dialog: $('kept'), list: $('kept-list'), summary: $('kept-summary'), folder: () => folder,
});
const restartButton = $('restart-button');
const pointer = {
  canvas, module: null, wake: () => screen.wake(), notice: (text) => screen.notice('ZoomReel: ' + text),
};

function framed() { hooks.frames++; }

function showStorage(state) {
  let text = '';
  if (state.storing) text = 'storing in the browser';
  else if (state.error) text = `NOT KEPT: ${state.error}; the zoomreel.par button downloads the file`;
  screen.setStorage(text);
  if (!state.storing) hooks.synced = state.writes;
}

// --- the program's state, read at each frame -----------------------------------
function tick() {
  hooks.ticks++;
  const state = module._web_state();
  if (viewAsked && !escapeSent && state === constants.state.graphics && module._web_program_waiting() === 1) {
    escapeSent = true;
    pressEscape();
  }
  if (state === constants.state.ended) {
    programEnded(module._web_exit_status());
    return false;
  }
  if (state === constants.state.graphics) sawGraphics = true;
  const title = module.UTF8ToString(module._web_title());
  const saves = module._web_saves_noted();
  if (saves !== savesStored) {
    savesStored = saves;
    folder.keep();
  }
  screen.setTitle(title + (oneCore ? ' | one core' : ''));
  if (module._web_program_waiting() === 1) followView();
  if (title === hooks.title) return false;
  hooks.titleShown(title);
  return true;
}

// The program has ended (Escape, a usage error, an entry it cannot open, a
// fault): what it wrote last is shown, and the page offers to start again.
// A request in the address that ended it is taken out of the address, so
// that a reload does not repeat it.
function programEnded(status, runtimeGone = false) {
  if (ended) return;
  ended = true;
  hooks.ended = true;
  screen.stop();
  if (viewAsked && status === 0) {
    // Ended by the Escape that back or forward sent: on at the address's view.
    startAgain(runtimeGone, () => commandLine());
    return;
  }
  viewAsked = false;
  if (document.pointerLockElement) document.exitPointerLock();
  const said = written.filter((line) => line.trim() !== '').slice(-3).join(' | ');
  const how = status === 0 ? 'ZoomReel has ended' : `ZoomReel has ended (exit status ${status})`;
  screen.setTitle(how + (said ? ': ' + said : ''));
  if (status !== 0 || !sawGraphics) cleanAddress();
  restartButton.hidden = false;
  restartButton.dataset.runtimeGone = runtimeGone ? '1' : '';
  restartButton.focus();
}

function cleanAddress() {
  const query = new URLSearchParams(location.search);
  query.delete('arg');
  query.delete('view');
  const rest = query.toString();
  history.replaceState(null, '', location.pathname + (rest ? '?' + rest : ''));
}

// --- the address holds the view ---------------------------------------------------
// Once the program has finished a picture the address holds its view
// (?view=, as web_view_address writes it), so that the address can be kept,
// shared and opened again. A view shown after a pause of VIEW_STEP_MS or more
// is a step of its own in the browser's history; quicker ones replace the
// step they follow. Back and forward open the views again.
const VIEW_STEP_MS = 1500;
let shownView = '';
let viewShownAt = 0;
const VIEW_ENTRY = '/tmp/address.par';

function followView() {
  const view = module.UTF8ToString(module._web_view_address());
  if (view === '' || view === shownView) return;
  const query = new URLSearchParams(location.search);
  query.delete('arg');
  query.set('view', view);
  const address = location.pathname + '?' + query.toString();
  const now = performance.now();
  if (shownView !== '' && now - viewShownAt >= VIEW_STEP_MS) history.pushState(null, '', address);
  else history.replaceState(null, '', address);
  shownView = view;
  viewShownAt = now;
  hooks.view = view;
  hooks.viewShownAt = now;
  hooks.viewStepMs = VIEW_STEP_MS;
}

// Back and forward open the address's view in the running page: the
// program ends as its user ends it (Escape), once it sleeps over a finished
// picture, and starts again at that view (as the desktop's zoomreel --open
// of the view's entry); where it has ended already, it starts again there.
window.addEventListener('popstate', () => {
  if (!module) return;
  if (ended) {
    startAgain(restartButton.dataset.runtimeGone === '1', () => commandLine());
    return;
  }
  viewAsked = true;
  escapeSent = false;
  screen.wake();
});

function pressEscape() {
  writeText('Escape');
  module._web_key_down(0, 0, 0, 0, 0, 0);
  screen.wake();
}

// The program's command line for the address: its ?arg=s, or for ?view= the
// view written as an entry and opened (--open), as the desktop opens it.
function commandLine() {
  const query = new URLSearchParams(location.search);
  const args = query.getAll('arg');
  const view = query.get('view');
  if (args.length > 0 || view === null) return args;
  writeText(view);
  if (module.ccall('web_write_view_entry', 'number', ['string'], [VIEW_ENTRY]) === 0) {
    return ['--open', VIEW_ENTRY, '1'];
  }
  screen.notice(`ZoomReel: the address's view (${view}) is not one the explorer can show: the whole set instead`);
  cleanAddress();
  return [];
}

// --- the window's keys -----------------------------------------------------------
function toggleHelp() {
  if (screen.help.shown()) {
    screen.help.hide();
    return;
  }
  if (!module) return;
  const lines = module.UTF8ToString(module._web_view_lines());
  screen.help.show((lines ? lines + '\n\n' : '') + module.UTF8ToString(module._web_help()) +
    '\n(or "?")  The browser keeps F5, F6, Tab and the keys with Ctrl (but Ctrl+F10)' +
    (oneCore ? '\n\n' + oneCoreHint() + '.' : ''));
}

function toggleFullscreen() {
  if (document.fullscreenElement) {
    document.exitFullscreen().catch((error) => screen.notice(`ZoomReel: still full screen (${error.message})`));
  } else {
    document.body.requestFullscreen().catch((error) => screen.notice(`ZoomReel: no full screen (${error.message})`));
  }
}

// F12 and Shift+F12: the screenshot is written into the folder, as the
// desktop writes it into its own (so that the numbers go on over reloads),
// and downloaded under its name. The status line says what became of it.
function screenshot(scaled) {
  const name = module.UTF8ToString(module._web_screenshot(scaled ? 1 : 0));
  if (name === '') return;
  const bytes = module.FS.readFile(HOME + '/' + name);
  download(bytes, name, 'image/png');
  folder.keep();
}

function windowKey(name) {
  switch (name) {
    case 'help': toggleHelp(); break;
    case 'fullscreen': toggleFullscreen(); break;
    // As in the window, which the desktop has only in the graphics mode.
    case 'screenshot':
    case 'screenshot-scaled':
      if (module._web_state() === constants.state.graphics) screenshot(name === 'screenshot-scaled');
      break;
    case 'release-mouse': if (pointer.locked()) document.exitPointerLock(); break;
    default: break;
  }
}

const keys = {
  module: null,
  windowKey,
  released: () => !pointer.locked(),
  // Any key of the explorer hides the key table, as in the window.
  anyKey: (event, given) => {
    if (screen.help.shown() && given !== 'help' && given !== 'fullscreen') screen.help.hide();
  },
  wake: () => screen.wake(),
};
listenToKeyboard(keys);
listenToPointer(pointer);
window.addEventListener('blur', () => pointer.releaseAll());

// --- the controls ------------------------------------------------------------------
$('download-button').addEventListener('click', () => {
  if (!module) return;
  const bytes = folder.readFile(PARAMETER_FILE);
  if (!bytes) {
    screen.notice('ZoomReel: there is no zoomreel.par yet (d appends the view to it)');
    return;
  }
  download(bytes, 'zoomreel.par', 'text/plain');
});
$('help-button').addEventListener('click', toggleHelp);
$('fullscreen-button').addEventListener('click', toggleFullscreen);
$('kept-button').addEventListener('click', () => { if (module) keptView.open(); });
restartButton.addEventListener('click', () => startAgain(restartButton.dataset.runtimeGone === '1', () => []));

// A picked parameter file is kept in the folder's "opened" folder (never
// over zoomreel.par itself), and the program starts again at its entry, as
// zoomreel --open FILE N. The entry box's text goes to the program as it is
// typed, so the program reads it (and says what is wrong with it) as the
// desktop's command line; empty, the last entry.
$('open-file').addEventListener('change', async (event) => {
  const file = event.target.files[0];
  event.target.value = '';
  if (!file || !module) return;
  let name = file.name.replace(/[^A-Za-z0-9._-]/g, '_');
  if (name === '' || /^\.+$/.test(name)) name = 'opened.par';
  const path = HOME + '/opened/' + name;
  // Refused before it is read, as the desktop refuses it.
  const refusal = fileRefusal('opened/' + name, file.size);
  if (refusal) {
    screen.notice('ZoomReel: ' + refusal);
    return;
  }
  let bytes;
  try {
    bytes = new Uint8Array(await file.arrayBuffer());
  } catch (error) {
    screen.notice(`ZoomReel: cannot read ${file.name}: ${error.message}`);
    return;
  }
  try { module.FS.mkdir(HOME + '/opened'); } catch (error) { /* there already */ }
  module.FS.writeFile(path, bytes);
  await folder.keep();
  const args = ['--open', 'opened/' + name];
  const entry = $('open-entry').value.trim();
  if (entry !== '') args.push(entry);
  const query = new URLSearchParams(location.search);
  query.delete('arg');
  for (const arg of args) query.append('arg', arg);
  location.search = query.toString();
});

// Writes text into the module's text buffer (web_file_refusal and
// web_write_view_entry read it).
function writeText(text) {
  const at = module._web_text_buffer();
  const encoded = new TextEncoder().encode(text).subarray(0, module._web_text_buffer_size() - 1);
  module.HEAPU8.set(encoded, at);
  module.HEAPU8[at + encoded.length] = 0;
}

function fileRefusal(name, bytes) {
  writeText(name);
  return module.UTF8ToString(module._web_file_refusal(bytes));
}

// --- starting ------------------------------------------------------------------------
// The program's end, as a fault ends it, takes its process along; the
// process's module then runs nothing more, and a fresh one is loaded.
const exitedWithProcess = (status) => programEnded(status, true);

async function begin() {
  // Not isolated by the host: the service worker isolates it, or the page
  // says why it runs on one core.
  const why = await isolate((text) => screen.setTitle(text));
  if (why) {
    notIsolated(why);
    screen.notice('ZoomReel: one core: ' + why);
  }
  if (!await newMachine()) return;
  run(commandLine());
}

// Loads the module and mounts the folder in it; whether it could.
async function newMachine() {
  try {
    ({ module, constants } = await loadMachine(location.search, { exited: exitedWithProcess }));
  } catch (error) {
    screen.setTitle(`ZoomReel: ${error.message}` + (location.protocol === 'file:'
      ? ' (the page must be served over http: make serve, or any static host; see README)' : ''));
    return false;
  }
  keys.module = pointer.module = module;
  folderPorts.module = module;
  await folder.mount();
  return true;
}

function run(args) {
  shownView = '';
  ended = false;
  sawGraphics = false;
  viewAsked = false;
  hooks.ended = false;
  hooks.view = '';
  hooks.starts++;
  restartButton.hidden = true;
  try {
    startProgram(module, args, exitedWithProcess);
  } catch (error) {
    screen.setTitle('ZoomReel: ' + error.message);
    cleanAddress();
    restartButton.hidden = false;
    return;
  }
  if (oneCore) $('status').title = oneCoreHint();
  hooks.ready = true;
  hooks.startedAt = performance.now();
  savesStored = module._web_saves_noted();
  canvas.focus();
  screen.start(module, constants);
}

// Starts the program again, without a reload, with the arguments that
// args() gives then (the whole set for "start again"; the address's view
// for back and forward). Where its module ended with its process (a fault),
// the folder that module holds is stored first and a fresh module loaded.
let starting = false;
async function startAgain(processGone, args) {
  if (starting) return;
  starting = true;
  restartButton.disabled = true;
  try {
    if (processGone) {
      screen.setTitle('ZoomReel: starting again');
      await folder.keep();
      if (!await newMachine()) return;
    } else {
      module._web_restart();
    }
    run(args());
  } finally {
    starting = false;
    restartButton.disabled = false;
  }
}

begin();
