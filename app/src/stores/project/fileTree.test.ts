import { beforeAll, describe, expect, it, vi } from 'vitest';

import { setCollatorLocale } from '../../lib/files/sort';
import type { ResolvedView } from '../../lib/ipc/bindings';
import { FileTreeStore } from './fileTree.svelte';
import { MemoryBackend } from '../testing/memoryBackend';
import { SettingsStore } from '../settings/settingsStore.svelte';
import { fakeSettingsBackend } from '../testing/settingsBackend';
import { StoreViewSettings } from './treeViewSettings.svelte';

beforeAll(() => setCollatorLocale('en'));

/** The window's view settings: the settings store over a back end that keeps what was written. */
function settings(view: Partial<ResolvedView> = {}) {
  const backend = fakeSettingsBackend();
  backend.global.view = { ...view };
  return new StoreViewSettings(new SettingsStore({ backend, storage: () => null, console, announce: () => undefined }));
}

async function openTree(files: Record<string, string | null>, view: Partial<ResolvedView> = {}) {
  const backend = new MemoryBackend(files);
  const tree = new FileTreeStore(backend, settings(view));
  await tree.open('/p');
  return { backend, tree };
}

const rowNames = (tree: FileTreeStore) => tree.rows.map((row) => `${'  '.repeat(row.depth)}${row.node.name}`);

describe('opening a folder', () => {
  it('stops the old watcher, lists the root, then watches it, and names the project', async () => {
    const { backend, tree } = await openTree({
      '/p/ch2.md': 'b',
      '/p/ch10.md': 'c',
      '/p/notes/a.md': 'a',
      '/p/.hidden': '',
    });
    expect(backend.calls.map(([name]) => name)).toEqual(['stopFileWatcher', 'listDirectory', 'startFileWatcher']);
    // A listing of the tree's, which the back end looks at again.
    expect(backend.treeListings).toEqual(['/p']);
    expect(rowNames(tree)).toEqual(['notes', 'ch2.md', 'ch10.md']);
    expect(tree.name).toBe('p');
  });

  /** Holds the answer to the back end's first `stopFileWatcher` until the returned function is called. */
  function holdFirstStop(backend: MemoryBackend): () => void {
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    const stopFileWatcher = backend.stopFileWatcher;
    let first = true;
    backend.stopFileWatcher = async () => {
      const answer = await stopFileWatcher();
      if (first) {
        first = false;
        await held;
      }
      return answer;
    };
    return release;
  }

  it('shows the offered rows before the old watcher has stopped, and watches only once it has', async () => {
    const backend = new MemoryBackend({ '/p/ch1.md': 'a', '/p/ch2.md': 'b' });
    const release = holdFirstStop(backend);
    const tree = new FileTreeStore(backend, settings());
    tree.offerFirstView('/p', false, [
      { name: 'ch1.md', path: '/p/ch1.md', is_dir: false, size: 1, mtime: null, ctime: null },
      { name: 'ch2.md', path: '/p/ch2.md', is_dir: false, size: 1, mtime: null, ctime: null },
    ]);
    const opening = tree.open('/p');
    await vi.waitFor(() => expect(rowNames(tree)).toEqual(['ch1.md', 'ch2.md']));
    expect(backend.count('startFileWatcher')).toBe(0);
    release();
    await opening;
    expect(backend.calls.map(([name]) => name)).toEqual(['stopFileWatcher', 'startFileWatcher']);
  });

  it('starts no watcher for a folder that a later open replaced while the old watcher stopped', async () => {
    const backend = new MemoryBackend({ '/a/one.md': '', '/b/two.md': '' });
    const release = holdFirstStop(backend);
    const tree = new FileTreeStore(backend, settings());
    const opening = tree.open('/a');
    await vi.waitFor(() => expect(rowNames(tree)).toEqual(['one.md']));
    const next = tree.open('/b');
    await vi.waitFor(() => expect(rowNames(tree)).toEqual(['two.md']));
    release();
    await Promise.all([opening, next]);
    expect(backend.calls.filter(([name]) => name === 'startFileWatcher')).toEqual([['startFileWatcher', '/b']]);
    expect(rowNames(tree)).toEqual(['two.md']);
  });

  it('watches the later project when the earlier one’s watcher was still starting', async () => {
    // As the back end does: each call runs as it comes, and the watch a start
    // makes replaces the running one once it is made (a large folder takes long).
    const backend = new MemoryBackend({ '/a/one.md': '', '/b/two.md': '' });
    let watching: string | null = null;
    let made!: () => void;
    const slow = new Promise<void>((resolve) => (made = resolve));
    const { startFileWatcher, stopFileWatcher } = backend;
    backend.startFileWatcher = async (dirPath) => {
      const answer = await startFileWatcher(dirPath);
      if (dirPath === '/a') await slow;
      watching = dirPath;
      return answer;
    };
    backend.stopFileWatcher = async () => {
      watching = null;
      return stopFileWatcher();
    };
    const tree = new FileTreeStore(backend, settings());
    const first = tree.open('/a');
    await vi.waitFor(() => expect(backend.count('startFileWatcher')).toBe(1));
    const second = tree.open('/b');
    await vi.waitFor(() => expect(rowNames(tree)).toEqual(['two.md']));
    made();
    await Promise.all([first, second]);
    expect(watching).toBe('/b');
    await tree.close();
    expect(watching).toBeNull();
  });

  it('keeps only the later of two opens that overlap', async () => {
    const backend = new MemoryBackend({ '/a/one.md': '', '/b/two.md': '' });
    const tree = new FileTreeStore(backend, settings());
    const first = tree.open('/a');
    const second = tree.open('/b');
    await Promise.all([first, second]);
    expect(tree.dirPath).toBe('/b');
    expect(rowNames(tree)).toEqual(['two.md']);
  });

  it('reports a root it cannot list once, and opens with an empty tree', async () => {
    const backend = new MemoryBackend({});
    const tree = new FileTreeStore(backend, settings());
    const rootUnavailable = vi.fn();
    tree.listeners = { rootUnavailable };
    await tree.open('/gone');
    await tree.refreshFolder('/gone');
    expect(tree.files).toEqual([]);
    expect(rootUnavailable).toHaveBeenCalledTimes(1);
    expect(rootUnavailable).toHaveBeenCalledWith('/gone', 'Not a directory: /gone');
  });
});

describe('expanding and refreshing', () => {
  it('lists a folder once, on its first expansion; collapse keeps the children', async () => {
    const { backend, tree } = await openTree({ '/p/notes/b.md': '', '/p/notes/a.md': '' });
    await tree.expandFolder('/p/notes');
    tree.collapseFolder('/p/notes');
    await tree.expandFolder('/p/notes');
    expect(backend.count('listDirectory')).toBe(2);
    expect(rowNames(tree)).toEqual(['notes', '  a.md', '  b.md']);
  });

  it('leaves a folder whose listing failed expanded and empty', async () => {
    const { backend, tree } = await openTree({ '/p/locked/a.md': '' });
    backend.failListings.add('/p/locked');
    await tree.expandFolder('/p/locked');
    expect(tree.findFolder('/p/locked')).toMatchObject({ expanded: true, children: [] });
  });

  it('merges a new listing: folders keep children and expansion, a file that became a folder starts afresh', async () => {
    const { backend, tree } = await openTree({ '/p/notes/a.md': '', '/p/x.md': '' });
    await tree.expandFolder('/p/notes');
    backend.remove('/p/x.md');
    backend.put('/p/x.md/inner.md', '');
    backend.put('/p/new.md', '');
    await tree.refreshFolder('/p');
    expect(rowNames(tree)).toEqual(['notes', '  a.md', 'x.md', 'new.md']);
    expect(tree.findFolder('/p/x.md')?.expanded).toBe(false);
    expect(tree.findFolder('/p/x.md')?.children).toBeUndefined();
  });

  /** Has the back end's next listing made at once but answer only once the returned function is called. */
  function holdNextListing(backend: MemoryBackend): () => void {
    const list = backend.listDirectory;
    let answer = () => {};
    const held = new Promise<void>((go) => (answer = go));
    backend.listDirectory = async (...args) => {
      backend.listDirectory = list;
      const listing = await list(...args);
      await held;
      return listing;
    };
    return answer;
  }

  it('never merges a listing over a newer one of the same folder, whichever answers last', async () => {
    const { backend, tree } = await openTree({ '/p/notes/a.md': '', '/p/b.md': '' });
    await tree.expandFolder('/p/notes');
    for (const folder of ['/p', '/p/notes']) {
      // The first listing is taken now and answers only after the second.
      const answer = holdNextListing(backend);
      const older = tree.refreshFolder(folder);
      await Promise.resolve();
      backend.remove(folder === '/p' ? '/p/b.md' : '/p/notes/a.md');
      await tree.refreshFolder(folder);
      answer();
      await older;
    }
    expect(rowNames(tree)).toEqual(['notes']);
  });

  // A file made or deleted as the project opens or a folder first expands: the change's refresh answers before the
  // first listing, made before the change, which must not bring the old rows back.
  it.each([
    ['made as the project opens', 'open', ['notes', 'a.md', 'new.md']],
    ['deleted as a folder first expands', 'expand', ['notes', '  x.md', 'a.md']],
  ])('shows a file %s, whichever listing answers last', async (_, first, rows) => {
    const backend = new MemoryBackend({ '/p/notes/x.md': '', '/p/notes/y.md': '', '/p/a.md': '' });
    const tree = new FileTreeStore(backend, settings());
    if (first === 'expand') await tree.open('/p');
    const listings = backend.count('listDirectory');
    const answer = holdNextListing(backend);
    const listing = first === 'open' ? tree.open('/p') : tree.expandFolder('/p/notes');
    await vi.waitFor(() => expect(backend.count('listDirectory')).toBe(listings + 1));
    if (first === 'open') backend.put('/p/new.md', '');
    else backend.remove('/p/notes/y.md');
    await tree.refreshFolder(first === 'open' ? '/p' : '/p/notes');
    answer();
    await listing;
    expect(rowNames(tree)).toEqual(rows);
  });

  it('expands a folder whose node a refresh of the folder above made anew while it was listed', async () => {
    const { backend, tree } = await openTree({ '/p/notes/x.md': '', '/p/a.md': '' });
    const answer = holdNextListing(backend);
    const expanding = tree.expandFolder('/p/notes');
    backend.put('/p/b.md', '');
    await tree.refreshFolder('/p');
    answer();
    await expanding;
    expect(rowNames(tree)).toEqual(['notes', '  x.md', 'a.md', 'b.md']);
  });

  // The first expansion's listings stop after three, and the changes heard during the last are listed once more.
  it('expands a folder that changes during each of its listings after three of them, showing its last change', async () => {
    const { backend, tree } = await openTree({ '/p/notes/x.md': '' });
    const list = backend.listDirectory;
    let changes = 0;
    backend.listDirectory = async (...args) => {
      const listing = await list(...args);
      // A file made after each listing of the expansion was taken.
      if (args[0] === '/p/notes' && tree.findFolder('/p/notes')?.children === undefined) {
        backend.put(`/p/notes/n${++changes}.md`, '');
        await tree.refreshFolder('/p/notes');
      }
      return listing;
    };
    const before = backend.count('listDirectory');
    await tree.expandFolder('/p/notes');
    expect(rowNames(tree)).toEqual(['notes', '  n1.md', '  n2.md', '  n3.md', '  x.md']);
    expect(backend.count('listDirectory') - before).toBe(4);
  });

  it('keeps the nodes of a listing that did not change', async () => {
    const { backend, tree } = await openTree({ '/p/notes/a.md': '', '/p/b.md': '' });
    await tree.expandFolder('/p/notes');
    const [rows, revision] = [tree.rows, tree.revision];
    await tree.refreshLoadedFolders();
    expect(tree.revision).toBe(revision);
    expect(tree.rows).toBe(rows);
    backend.put('/p/b.md', 'changed');
    await tree.refreshFolder('/p');
    expect(tree.revision).toBe(revision + 1);
  });

  it('does not list a folder never listed, and a failed refresh changes nothing', async () => {
    const { backend, tree } = await openTree({ '/p/notes/a.md': '' });
    const before = backend.count('listDirectory');
    await tree.refreshFolder('/p/notes');
    expect(backend.count('listDirectory')).toBe(before);
    await tree.expandFolder('/p/notes');
    backend.failListings.add('/p/notes');
    await tree.refreshFolder('/p/notes');
    expect(rowNames(tree)).toEqual(['notes', '  a.md']);
  });

  it('refreshes every listed folder, a folder before its children, and the root last', async () => {
    const { backend, tree } = await openTree({ '/p/a/b/c.md': '', '/p/a/d.md': '', '/p/z/e.md': '' });
    await tree.expandFolder('/p/a');
    await tree.expandFolder('/p/a/b');
    await tree.expandFolder('/p/z');
    backend.calls.length = 0;
    backend.treeListings.length = 0;
    await tree.refreshLoadedFolders();
    expect(backend.calls.map(([, path]) => path)).toEqual(['/p/a', '/p/a/b', '/p/z', '/p']);
    expect(backend.treeListings).toEqual(['/p/a', '/p/a/b', '/p/z', '/p']);
  });

  it('expands everything below breadth first, one listing at a time, and collapses without listing', async () => {
    const { backend, tree } = await openTree({ '/p/a/b/c.md': '', '/p/a/x/y.md': '', '/p/z/e.md': '' });
    backend.calls.length = 0;
    await tree.expandFolderRecursive('/p');
    expect(backend.calls.map(([, path]) => path)).toEqual(['/p/a', '/p/z', '/p/a/b', '/p/a/x']);
    expect(rowNames(tree)).toEqual(['a', '  b', '    c.md', '  x', '    y.md', 'z', '  e.md']);
    tree.collapseFolderRecursive('/p/a');
    expect(rowNames(tree)).toEqual(['a', 'z', '  e.md']);
    await tree.expandFolder('/p/a');
    expect(rowNames(tree)).toEqual(['a', '  b', '  x', 'z', '  e.md']);
    expect(backend.calls.length).toBe(4);
  });
});

describe('view settings', () => {
  it('sorts rows by the stored mode, falling back to numeric order for an unknown one', async () => {
    const { tree } = await openTree({ '/p/b10.md': '', '/p/b9.md': '', '/p/a.md': '' }, { sort_mode: 'bogus' });
    expect(tree.sortMode).toBe('numeric-asc');
    expect(rowNames(tree)).toEqual(['b9.md', 'b10.md', 'a.md']);
    await tree.setSortMode('name-desc');
    expect(rowNames(tree)).toEqual(['b9.md', 'b10.md', 'a.md']);
    await tree.setSortMode('name-asc');
    expect(rowNames(tree)).toEqual(['a.md', 'b10.md', 'b9.md']);
  });

  it('shows dot-files at the root at once when hidden files are turned on', async () => {
    const { tree } = await openTree({ '/p/.env': '', '/p/a.md': '' });
    expect(rowNames(tree)).toEqual(['a.md']);
    await tree.setShowHiddenFiles(true);
    expect(rowNames(tree)).toEqual(['.env', 'a.md']);
  });
});
