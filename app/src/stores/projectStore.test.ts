import { describe, expect, it, vi } from 'vitest';

import type { FileEntry, Result } from '../lib/ipc/bindings';
import { FileTreeStore } from './fileTree.svelte';
import { ProjectStore } from './projectStore.svelte';
import { DEFAULT_VIEW } from './treeViewSettings.svelte';

const ok = <T>(data: T): Result<T, string> => ({ status: 'ok', data });
const entry = (path: string, isDir = false): FileEntry => ({ name: path.split('/').pop()!, path, is_dir: isDir, size: 0, mtime: null, ctime: null });

function setup(listings: Record<string, FileEntry[]>) {
  const listDirectory = vi.fn(async (path: string) => ok(listings[path] ?? []));
  const loadSettings = vi.fn(async () => {});
  const tree = new FileTreeStore(
    { listDirectory, startFileWatcher: async () => ok(null), stopFileWatcher: async () => ok(null) },
    { view: DEFAULT_VIEW, load: async () => undefined, writeView: async () => undefined },
  );
  const store = new ProjectStore({ backend: { listDirectory }, tree, loadSettings, showHiddenFiles: () => false });
  return { store, tree, listDirectory, loadSettings, listings };
}

describe('the project store', () => {
  it('loads the settings of what is open', () => {
    const { store, loadSettings } = setup({});
    store.setProject('/books/rain/', null, [entry('/books/rain/a.md')]);
    expect([store.dirPath, store.name, store.isOpen]).toEqual(['/books/rain/', 'rain', true]);
    expect(loadSettings).toHaveBeenLastCalledWith('/books/rain/');
    store.close();
    expect([store.dirPath, store.name, store.isOpen]).toEqual([null, 'No Project', false]);
    expect(loadSettings).toHaveBeenLastCalledWith(null);
  });

  it('has one tree: the one the sidebar shows, whose listed folders keep what they hold across a refresh', async () => {
    const { store, tree, listings, listDirectory } = setup({ '/p': [entry('/p/ch', true), entry('/p/x')], '/p/ch': [entry('/p/ch/1.md')] });
    store.setProject('/p', null, []);
    await tree.open('/p');
    listDirectory.mockClear();
    await store.refreshFolder('/p/ch');
    expect(listDirectory).not.toHaveBeenCalled();
    await store.expandFolder('/p/ch');
    listings['/p'] = [entry('/p/ch', true), entry('/p/x', true), entry('/p/new.md')];
    await store.refreshFolder('/p');
    expect(store.files.map((n) => [n.name, n.expanded, n.children?.length])).toEqual([
      ['ch', true, 1],
      ['x', false, undefined],
      ['new.md', false, undefined],
    ]);
    // What the project's operations list is what the sidebar's rows show.
    expect(tree.rows.map((row) => row.node.name)).toEqual(['ch', '1.md', 'x', 'new.md']);
    listings['/p/ch'] = [entry('/p/ch/1.md'), entry('/p/ch/2.md')];
    await store.refreshFolder('/p/ch');
    expect(store.findFolder('/p/ch')?.children?.map((n) => n.name)).toEqual(['1.md', '2.md']);
  });
});
