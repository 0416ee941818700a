// Every core on a static host that sends no headers: a page that is not
// cross-origin isolated registers the page's service worker
// (service_worker.js, which adds the two headers) and, once the worker is
// active, reloads itself once; the reloaded page comes through the worker,
// isolated. The start waits for the worker's state, never for an event that
// may have passed already: a worker already active (a second tab, a hard
// reload, which the browser answers without the worker) or one that took
// control before the page listened reloads the page at once, and a page
// that an older worker answered without isolating it first waits for the
// host's worker to replace that one.
//
// One reload at most: a page that is still not isolated after it (the
// browser bypasses or refuses the worker) runs on one core and says why,
// and so does a page where the browser has no service workers (plain http
// to another host than this machine, some private windows).

const WORKER = 'service_worker.js';
// Set in the tab's session storage just before the reload, taken out by
// the page that comes after it.
const RELOADED = 'zoomreel-isolation-reload';

function takeMark() {
  try {
    const marked = sessionStorage.getItem(RELOADED) !== null;
    sessionStorage.removeItem(RELOADED);
    return marked;
  } catch (error) {
    return false;
  }
}

function setMark() {
  try {
    sessionStorage.setItem(RELOADED, '1');
    return sessionStorage.getItem(RELOADED) !== null;
  } catch (error) {
    return false;
  }
}

// The registration's active worker once no other is on its way: a worker
// installing (the first, or a new version of the file) is waited for until
// it is active or has failed; null when none is active then.
async function activeWorker(registration) {
  const coming = registration.installing || registration.waiting;
  if (coming) {
    await new Promise((resolve) => {
      const look = () => {
        if (coming.state === 'activated' || coming.state === 'redundant') resolve();
      };
      coming.addEventListener('statechange', look);
      look();
    });
  }
  return registration.active;
}

// Resolves with '' where the page is isolated (it runs on every core) or
// with why it is not (it runs on one core); never resolves where the page
// reloads itself. say(text) shows how the start goes meanwhile.
export async function isolate(say) {
  const reloaded = takeMark();
  if (window.crossOriginIsolated) return '';
  if (!window.isSecureContext || !('serviceWorker' in navigator)) {
    return 'the browser runs no service worker here (the page is served over plain http, or from a private ' +
      'window), and the host sends no isolation headers';
  }
  if (reloaded) {
    return navigator.serviceWorker.controller
      ? 'the browser did not isolate the page through its service worker'
      : 'the browser answered the page without its service worker (as after a hard reload: reload once more)';
  }
  say('ZoomReel: loading (setting up the service worker that gives the page every core)');
  let registration;
  try {
    registration = await navigator.serviceWorker.register(WORKER, { updateViaCache: 'none' });
  } catch (error) {
    return `the page's service worker could not be registered (${error.message})`;
  }
  // A worker that answers without isolating the page (one of an older
  // build) is replaced by the host's: the browser fetches the file again.
  if (navigator.serviceWorker.controller) {
    try {
      await registration.update();
    } catch (error) {
      return `the page's service worker could not be updated (${error.message})`;
    }
  }
  const worker = await activeWorker(registration);
  if (!worker) return 'the page\'s service worker could not be installed';
  if (!setMark()) return 'the browser keeps no session storage here, which the one reload into the worker needs';
  // A new load of the same address rather than location.reload(): in
  // chromium a reload asked for by a page that was itself reloaded can be
  // dropped when the browser has just reloaded it (the start stayed at
  // "loading" for good). The address's fragment goes, or this would only
  // scroll.
  location.replace(location.href.split('#')[0]);
  return new Promise(() => {});
}
