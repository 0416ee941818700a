// The program's folder (/zoomreel: zoomreel.par, the screenshots, the
// opened files), kept in the browser's IndexedDB through the module's
// IDBFS. A save is said to be kept only once IndexedDB has committed it;
// a failure says what failed, and the entry stays in the page's copy, which
// the zoomreel.par button downloads.
//
// Several tabs keep one folder. IDBFS writes a whole tree over the stored one,
// so each write here runs under a Web Lock and first takes in what the
// others stored: the stored zoomreel.par with this tab's new entries
// appended, never one tab's file over another's. The tabs tell each other
// of each write (BroadcastChannel), and an idle tab takes the folder in at
// once, so that the program's next entry is numbered after the others'.

export const HOME = '/zoomreel';
export const PARAMETER_FILE = HOME + '/zoomreel.par';
const LOCK_NAME = 'zoomreel-folder';
const CHANNEL_NAME = 'zoomreel-folder';

// IndexedDB writes committed to disk before they count as done.
let strict = false;
function strictWrites() {
  if (strict || typeof IDBDatabase === 'undefined') return;
  strict = true;
  const transaction = IDBDatabase.prototype.transaction;
  IDBDatabase.prototype.transaction = function (stores, mode, options) {
    return transaction.call(this, stores, mode, mode === 'readwrite' ? { durability: 'strict', ...options } : options);
  };
}

// The module's file system (emscripten 3.1.6) leaves a file that a rename
// replaced in its table of names, so that once the new file is deleted (as
// taking in the stored folder deletes it) the old one's name comes back: it
// is found, read and written, but listed nowhere and never stored. The
// program replaces zoomreel.par by a rename at every save.
function forgetReplacedFiles(FS) {
  const rename = FS.rename;
  FS.rename = function (from, to) {
    let replaced = null;
    try {
      replaced = FS.lookupPath(to).node;
    } catch (error) {
      replaced = null;  // nothing there to replace
    }
    rename.call(FS, from, to);
    if (replaced && FS.lookupPath(to).node !== replaced) FS.hashRemoveNode(replaced);
  };
}

// What a failure of the browser's storage is, in a person's words.
export function storageError(error) {
  const name = error && (error.name || (error.target && error.target.error && error.target.error.name));
  if (name === 'QuotaExceededError' || /quota/i.test(String(error && error.message))) {
    return 'the browser\'s storage for this page is full (quota exceeded)';
  }
  if (typeof indexedDB === 'undefined') return 'this browser gives the page no storage (no IndexedDB)';
  return 'the browser\'s storage failed (' + (error && error.message ? error.message : String(error)) + ')';
}

function sameBytes(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

function joined(a, b) {
  const both = new Uint8Array(a.length + b.length);
  both.set(a);
  both.set(b, a.length);
  return both;
}

const NOTHING = new Uint8Array(0);

// folder: { module, changed(state) }; state is { storing, error, writes },
// as the status line shows it.
export function makeFolder(folder) {
  const FS = () => folder.module.FS;
  const state = { storing: false, error: '', writes: 0, ready: false };
  let base = NOTHING;  // zoomreel.par as last stored or taken in
  const deleted = new Set();  // paths deleted here, not yet from the store
  let again = false;
  let channel = null;

  const readFile = (file) => {
    try { return FS().readFile(file); } catch (error) { return null; }
  };
  const exists = (file) => FS().analyzePath(file).exists;
  const sync = () => new Promise((resolve, reject) => {
    FS().syncfs(false, (error) => (error ? reject(error) : resolve()));
  });
  const locked = (job) => (navigator.locks ? navigator.locks.request(LOCK_NAME, job) : job());

  function show() { folder.changed(state); }

  // What the store holds: path -> { timestamp, mode, contents }, as IDBFS
  // keeps it.
  function readStored() {
    const IDBFS = FS().filesystems.IDBFS;
    return new Promise((resolve, reject) => {
      IDBFS.getDB(HOME, (error, db) => {
        if (error) {
          reject(error);
          return;
        }
        try {
          const store = db.transaction([IDBFS.DB_STORE_NAME], 'readonly').objectStore(IDBFS.DB_STORE_NAME);
          const keys = store.getAllKeys();
          const values = store.getAll();
          values.onsuccess = () => resolve(new Map(keys.result.map((key, i) => [key, values.result[i]])));
          values.onerror = () => reject(values.error);
        } catch (failure) {
          reject(failure);
        }
      });
    });
  }

  // Takes in the files other tabs stored that this copy lacks, never
  // deleting or replacing one here (the program may be writing it); gives
  // the stored zoomreel.par, or null.
  function takeInFiles(stored) {
    for (const path of [...stored.keys()].sort()) {
      if (path === PARAMETER_FILE || deleted.has(path) || !path.startsWith(HOME + '/') || exists(path)) continue;
      const entry = stored.get(path);
      if (FS().isDir(entry.mode)) {
        FS().mkdir(path, entry.mode);
      } else {
        FS().writeFile(path, entry.contents);
        FS().utime(path, entry.timestamp.getTime(), entry.timestamp.getTime());
      }
    }
    const par = stored.get(PARAMETER_FILE);
    return par && !deleted.has(PARAMETER_FILE) ? par.contents : null;
  }

  // The stored zoomreel.par with this tab's new entries after it, written
  // here where it differs; then the whole folder stored.
  async function merge() {
    const local = readFile(PARAMETER_FILE);
    const tail = local && local.length >= base.length && sameBytes(local.subarray(0, base.length), base)
      ? local.slice(base.length) : local;
    const storedPar = takeInFiles(await readStored());
    if (!deleted.has(PARAMETER_FILE)) {
      const merged = joined(storedPar || NOTHING, tail || NOTHING);
      if (merged.length > 0 && !(local && sameBytes(merged, local))) FS().writeFile(PARAMETER_FILE, merged);
    }
    await sync();
    // What was stored, read back: the program may have appended meanwhile,
    // and its new entry is this tab's to append next time.
    const stored = (await readStored()).get(PARAMETER_FILE);
    base = stored ? stored.contents : NOTHING;
    const gone = [...deleted];
    deleted.clear();
    return gone;
  }

  // Stores the folder; one write at a time, and one more when a change came
  // during it. Resolves once stored (or failed: state.error says how).
  async function keep() {
    if (state.storing) {
      again = true;
      return;
    }
    state.storing = true;
    show();
    try {
      const gone = await locked(merge);
      state.error = '';
      if (channel) channel.postMessage({ gone });
    } catch (error) {
      console.error('IndexedDB:', error);
      state.error = storageError(error);
    }
    state.storing = false;
    state.writes++;
    show();
    if (again) {
      again = false;
      await keep();
    }
  }

  // Another tab stored the folder: its deletions, then what it added, are
  // taken in; zoomreel.par only when this tab has no entry of its own
  // waiting to be stored (the next write appends it to the stored file).
  async function takeIn(gone) {
    if (!state.ready) return;
    for (const path of gone) {
      if (path === PARAMETER_FILE && !sameBytes(readFile(PARAMETER_FILE) || NOTHING, base)) continue;
      try { FS().unlink(path); } catch (error) { /* not here either */ }
      if (path === PARAMETER_FILE) base = NOTHING;
    }
    try {
      await locked(async () => {
        const storedPar = takeInFiles(await readStored());
        const local = readFile(PARAMETER_FILE) || NOTHING;
        if (storedPar && !state.storing && sameBytes(local, base) && !sameBytes(local, storedPar)) {
          FS().writeFile(PARAMETER_FILE, storedPar);
          base = storedPar;
        }
      });
    } catch (error) {
      console.error('IndexedDB:', error);
      state.error = storageError(error);
      show();
    }
  }

  return {
    state,
    // Mounts the folder and takes in what is stored; a failure is shown and
    // the program still runs on the page's copy.
    // Mounted again in a fresh module (the last one ended with its
    // process), it takes in what is stored anew.
    async mount() {
      state.ready = false;
      strictWrites();
      forgetReplacedFiles(FS());
      FS().mkdir(HOME);
      FS().mount(FS().filesystems.IDBFS, {}, HOME);
      try {
        const par = await locked(async () => takeInFiles(await readStored()));
        if (par) FS().writeFile(PARAMETER_FILE, par);
        base = readFile(PARAMETER_FILE) || NOTHING;
      } catch (error) {
        console.error('IndexedDB:', error);
        state.error = storageError(error);
      }
      FS().chdir(HOME);
      state.ready = true;
      if (typeof BroadcastChannel !== 'undefined') {
        if (channel) channel.close();
        channel = new BroadcastChannel(CHANNEL_NAME);
        channel.onmessage = (message) => { takeIn((message.data && message.data.gone) || []); };
      }
      show();
    },
    keep,
    remove(path) {
      deleted.add(path);
      try { FS().unlink(path); } catch (error) { /* gone already */ }
      if (path === PARAMETER_FILE) base = NOTHING;
      return keep();
    },
    readFile,
    // The folder's files: [{ path, name, size }], zoomreel.par first.
    list() {
      const files = [];
      const walk = (dir) => {
        for (const name of FS().readdir(dir)) {
          if (name === '.' || name === '..' || name.endsWith('.lock')) continue;
          const path = dir + '/' + name;
          const stat = FS().stat(path);
          if (FS().isDir(stat.mode)) walk(path);
          else files.push({ path, name: path.slice(HOME.length + 1), size: stat.size });
        }
      };
      walk(HOME);
      const rank = (file) => (file.path === PARAMETER_FILE ? '' : file.name);
      files.sort((a, b) => (rank(a) < rank(b) ? -1 : 1));
      return files;
    },
  };
}

export function download(bytes, name, type) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([bytes], { type }));
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}
