import { describe, expect, it, vi } from 'vitest';

import type { FileEntry, Result } from '../lib/ipc/bindings';
import { ProjectStore } from './projectStore.svelte';
import { WorkspaceView } from './workspace.svelte';

const ok = <T>(data: T): Result<T, string> => ({ status: 'ok', data });
const entry = (path: string, isDir = false): FileEntry => ({ name: path.split('/').pop()!, path, is_dir: isDir, size: 0, mtime: null, ctime: null });

function setup(listings: Record<string, FileEntry[]>) {
  const listDirectory = vi.fn(async (path: string) => ok(listings[path] ?? []));
  const workspace = new WorkspaceView();
  const loadSettings = vi.fn(async () => {});
  const store = new ProjectStore({ backend: { listDirectory }, workspace, loadSettings, showHiddenFiles: () => false });
  return { store, workspace, listDirectory, loadSettings, listings };
}

describe('the project store', () => {
  it('mirrors what is open into the workspace view and loads its settings', () => {
    const { store, workspace, loadSettings } = setup({});
    store.setProject('/books/rain/', null, [entry('/books/rain/a.md')]);
    expect([workspace.projectDir, workspace.projectName, workspace.isOpen]).toEqual(['/books/rain/', 'rain', true]);
    expect(loadSettings).toHaveBeenLastCalledWith('/books/rain/');
    store.close();
    expect([workspace.projectDir, store.name, workspace.isOpen]).toEqual([null, 'No Project', false]);
    expect(loadSettings).toHaveBeenLastCalledWith(null);
  });

  it('keeps what listed folders hold across a refresh, and starts afresh where a file became a folder', async () => {
    const { store, listings, listDirectory } = setup({ '/p/ch': [entry('/p/ch/1.md')] });
    store.setProject('/p', null, [entry('/p/ch', true), entry('/p/x')]);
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
    listings['/p/ch'] = [entry('/p/ch/1.md'), entry('/p/ch/2.md')];
    await store.refreshFolder('/p/ch');
    expect(store.findFolder('/p/ch')?.children?.map((n) => n.name)).toEqual(['1.md', '2.md']);
  });
});
