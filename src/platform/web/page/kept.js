// What the page keeps in the browser's storage, listed with each file's
// size, a download and a delete for each, and what the browser says the
// storage holds and allows.
import { download } from './storage.js';

const KIB = 1024;
function size(bytes) {
  if (bytes < KIB) return bytes + ' bytes';
  if (bytes < KIB * KIB) return (bytes / KIB).toFixed(1) + ' KB';
  return (bytes / (KIB * KIB)).toFixed(1) + ' MB';
}

function typeOf(name) {
  return /\.png$/i.test(name) ? 'image/png' : 'text/plain';
}

export function makeKeptView(view) {
  const { dialog, list, summary } = view;

  async function fill() {
    const folder = view.folder();
    list.replaceChildren();
    const files = folder.list();
    let total = 0;
    for (const file of files) {
      total += file.size;
      const row = document.createElement('li');
      const name = document.createElement('span');
      name.textContent = `${file.name} (${size(file.size)})`;
      const take = document.createElement('button');
      take.type = 'button';
      take.textContent = 'download';
      take.setAttribute('aria-label', 'download ' + file.name);
      take.addEventListener('click', () => {
        const bytes = folder.readFile(file.path);
        if (bytes) download(bytes, file.name.split('/').pop(), typeOf(file.name));
      });
      const remove = document.createElement('button');
      remove.type = 'button';
      remove.textContent = 'delete';
      remove.setAttribute('aria-label', 'delete ' + file.name);
      remove.addEventListener('click', async () => {
        if (!window.confirm(`Delete ${file.name} from the browser's storage?`)) return;
        await folder.remove(file.path);
        await fill();
      });
      row.append(name, ' ', take, ' ', remove);
      list.append(row);
    }
    if (files.length === 0) {
      const row = document.createElement('li');
      row.textContent = 'nothing yet ("d" appends to zoomreel.par, F12 takes a screenshot)';
      list.append(row);
    }
    let estimate = '';
    if (navigator.storage && navigator.storage.estimate) {
      try {
        const { usage, quota } = await navigator.storage.estimate();
        estimate = `; the browser counts ${size(usage)} used of ${size(quota)} allowed`;
      } catch (error) {
        estimate = `; the browser cannot say how much it holds (${error.message})`;
      }
    }
    const error = folder.state.error ? ` The last write failed: ${folder.state.error}.` : '';
    summary.textContent = `${files.length} file(s), ${size(total)}${estimate}.${error}`;
  }

  return {
    async open() {
      await fill();
      dialog.showModal();
    },
  };
}
