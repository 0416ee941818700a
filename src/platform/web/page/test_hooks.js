// What the page has shown, for a browser driven by a test (window.zoomreelPage):
// the picture's colour indices and registers, the status line's title, how
// many frames were drawn, whether the program sleeps over a finished picture,
// and how the folder's writes went. Nothing on the page reads these.
const TITLES_KEPT = 1000;

export function makeTestHooks(page) {
  const hooks = {
    ready: false, frames: 0, ticks: 0, title: '', oneCore: page.oneCore, synced: 0, ended: false,
    // How many times the program has been started in this page (a restart
    // and back or forward start it again), and the view the address holds
    // since the last start ('' until its first finished picture).
    starts: 0, view: '',
    // Every status line shown, the last TITLES_KEPT of them, so that a test
    // finds a notice that showed for a moment, whenever it looks.
    titles: [],
    written: page.written,
    indices: () => {
      const at = page.module()._web_indices();
      return page.module().HEAPU8.slice(at, at + page.constants().frameSize);
    },
    palette: () => {
      const at = page.module()._web_palette();
      return page.module().HEAPU8.slice(at, at + page.constants().paletteBytes);
    },
    waiting: () => page.module()._web_program_waiting() === 1,
    // How long the program took over its last picture, its waits for the
    // display left out: { pictures, workingMs, awakeMs } (work_clock.h).
    pictureTime: () => {
      const at = page.module()._web_picture_time() >> 3;
      const figures = page.module().HEAPF64.subarray(at, at + 3);
      return { pictures: figures[0], workingMs: figures[1], awakeMs: figures[2] };
    },
    syncing: () => page.folder().state.storing,
    storageError: () => page.folder().state.error,
    idle: () => page.screen.idle(),
    // The revision of the service worker that controls the page (0: none).
    workerRevision: () => {
      const worker = navigator.serviceWorker && navigator.serviceWorker.controller;
      if (!worker) return Promise.resolve(0);
      return new Promise((resolve) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = (event) => resolve(event.data);
        worker.postMessage('revision', [channel.port2]);
      });
    },
  };
  hooks.titleShown = (title) => {
    hooks.title = title;
    hooks.titles.push(title);
    if (hooks.titles.length > TITLES_KEPT) hooks.titles.shift();
  };
  window.zoomreelPage = hooks;
  return hooks;
}
