// The module's loading. Where the page is cross-origin isolated, the program
// runs on a worker of its own (zoomreel.js, page_machine.cpp) and may block
// there; nothing on the page ever waits for it. Elsewhere no workers share
// memory: the page loads the module built for one thread (zoomreel-single.js),
// whose program runs on the page's thread and gives it back wherever it would
// block.

// One core: not cross-origin isolated, the module built for one thread.
export const oneCore = !window.crossOriginIsolated;
let whyNotIsolated = 'the host sends no isolation headers';
export function notIsolated(why) { whyNotIsolated = why; }
export const oneCoreHint = () => `ZoomReel renders on one core here, as the page is not cross-origin isolated: ` +
  `${whyNotIsolated} (make serve, or a host that sends the two headers, gives it every core)`;

// The lines the program wrote on its standard output and error (its usage
// message, why an entry cannot be opened), the last few kept.
const WRITTEN_KEPT = 20;
export const written = [];
function keep(text) {
  written.push(text);
  if (written.length > WRITTEN_KEPT) written.shift();
}

// The sizes and codes the program works with, as the module gives them
// (web_constants in page_machine.cpp).
function readConstants(module) {
  const at = module._web_constants() >> 2;
  const [frameWidth, frameHeight, paletteBytes, screenHeight, text, graphics, ended] =
    module.HEAP32.subarray(at, at + 7);
  return Object.freeze({
    frameWidth, frameHeight, frameSize: frameWidth * frameHeight, paletteBytes, screenHeight,
    state: Object.freeze({ text, graphics, ended }),
  });
}

function loadScript(source) {
  return new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = source;
    script.onload = resolve;
    script.onerror = () => reject(new Error('cannot load ' + source));
    document.body.appendChild(script);
  });
}

// ?threads=N: the renderer's threads, as ZOOMREEL_THREADS gives them on the
// desktop (the program reads the setting and says on the console when it
// cannot use it). Every thread has its worker made before the program
// starts: one per core, or one per thread asked for where that is more.
// (The module built for one thread has the one.)
const MOST_THREADS = 256;
// The program's own worker, and one spare.
const WORKERS_BESIDE_THE_RENDERER = 2;

// Loads and instantiates the module; gives { module, constants }. exited(status)
// is called when the process ends with the program (a fault ends it), after
// which the module can run nothing more.
// Called again after the process ended (a fault ends it), it makes a fresh
// module; exited is the same each time.
let listening = false;
export async function loadMachine(search, { exited }) {
  // The program's _exit (after a fault's report) ends the process: on the
  // program's worker it reaches the page as an ExitStatus thrown here.
  const exitOf = (error) => (error && error.name === 'ExitStatus' ? error.status : null);
  if (!listening) {
    listening = true;
    window.addEventListener('error', (event) => {
      const status = exitOf(event.error);
      if (status === null) return;
      event.preventDefault();
      exited(status);
    });
    window.addEventListener('unhandledrejection', (event) => {
      const status = exitOf(event.reason);
      if (status === null) return;
      event.preventDefault();
      exited(status);
    });
  }
  const threads = new URLSearchParams(search).get('threads');
  const asked = /^[0-9]{1,3}$/.test(threads || '') ? Math.min(Number(threads), MOST_THREADS) : 0;
  if (!window.ZoomReelModule) await loadScript(oneCore ? 'zoomreel-single.js' : 'zoomreel.js');
  const module = await window.ZoomReelModule({
    workerPool: Math.max(navigator.hardwareConcurrency || 1, asked) + WORKERS_BESIDE_THE_RENDERER,
    thisProgram: 'zoomreel',
    preRun: [(instance) => { if (threads !== null && !oneCore) instance.ENV.ZOOMREEL_THREADS = threads; }],
    print: (text) => { keep(text); console.log(text); },
    printErr: (text) => { keep(text); console.error(text); },
    onExit: (status) => exited(status),
    onAbort: (what) => {
      keep(String(what));
      exited(1);
    },
  });
  return { module, constants: readConstants(module) };
}

// Starts the program with the address's arguments (?arg=...&arg=...: its
// command line, as on the desktop). Built for one thread, the program runs
// here, on the page's thread: the call returns each time it waits. Throws when the address holds more
// arguments than any command line of the program takes.
export function startProgram(module, args, exited) {
  if (args.some((a) => a.includes('\n')) ||
      module.ccall('web_start', 'number', ['string'], [args.join('\n')]) !== 0) {
    throw new Error('too many arguments in the address');
  }
  if (!oneCore) return;
  module.ccall('web_run', null, [], [], { async: true }).catch((error) => {
    if (error && error.name === 'ExitStatus') {
      exited(error.status);
      return;
    }
    console.error(error);
    keep(String(error));
    exited(1);
  });
}
