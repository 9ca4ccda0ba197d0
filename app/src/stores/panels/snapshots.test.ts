// @vitest-environment node
import { describe, expect, it } from 'vitest';

import type { Result, SnapshotMeta } from '../../lib/ipc/bindings';
import { dispatch, listen } from '../../lib/ipc/events';
import { i18n } from '../../lib/i18n';
import { ExternalChanges } from '../project/externalChanges.svelte';
import { FileTreeStore } from '../project/fileTree.svelte';
import { NoticeStore } from '../notices/notices.svelte';
import { holdingSaves, isBeforeRestore, savingOpen, SnapshotStore } from './snapshots.svelte';
import { TabsStore } from '../documents/tabs.svelte';
import { MemoryBackend, diskFile } from '../testing/memoryBackend';

const ok = <T>(data: T): Result<T, string> => ({ status: 'ok', data });
const fail = (error: string): Result<never, string> => ({ status: 'error', error });

// The real outside-change path over an in-memory disk; the snapshot commands
// keep copies of the disk's files and write them back, as the back end does.
async function setup(files: Record<string, string>) {
  const disk = new MemoryBackend(files);
  let next = 0;
  const tabs = new TabsStore({
    backend: disk,
    ask: async () => 'cancel',
    saveDialog: async () => null,
    newId: () => `t${++next}`,
  });
  const tree = new FileTreeStore(disk, {
    view: { sort_mode: 'name-asc', show_hidden_files: false, wrap_file_names: false, sidebar_font_size: 14 },
    load: async () => undefined,
    writeView: async () => undefined,
  });
  await tree.open('/p');
  const external = new ExternalChanges({
    backend: disk,
    tabs,
    tree,
    notices: new NoticeStore(),
    listen,
  });
  const taken = new Map<string, Record<string, string>>();
  const metas: SnapshotMeta[] = [];
  const calls: string[] = [];
  const failures: { create?: string; restore?: string } = {};
  // What happens between a restore's look at the files and its writes.
  const hooks: { duringRestore?: () => Promise<void> } = {};
  const take = (name: string) => {
    const id = `snap-${metas.length + 1}`;
    const copy: Record<string, string> = {};
    for (const path of Object.keys(files)) {
      const text = disk.entries.get(path);
      if (typeof text === 'string') copy[path] = text;
    }
    taken.set(id, copy);
    const meta = { id, name, timestamp: metas.length + 1, file_count: Object.keys(copy).length, total_bytes: 0 };
    metas.push(meta);
    return meta;
  };
  const store = new SnapshotStore({
    backend: {
      listSnapshots: async () => ok([...metas].reverse()),
      createSnapshot: async (dir, name) => {
        calls.push(`create ${dir} ${JSON.stringify(name)}`);
        if (failures.create) return fail(failures.create);
        return ok(take(name));
      },
      restoreSnapshot: async (_dir, id) => {
        calls.push(`restore ${id}`);
        if (failures.restore) return fail(failures.restore);
        // Like the back end, it keeps the files it replaces first and names those it changed (relative to the project).
        const restored = Object.entries(taken.get(id) ?? {}).filter(([path, text]) => disk.entries.get(path) !== text);
        const before = restored.length > 0 ? take('Before restore') : null;
        await hooks.duringRestore?.();
        const changed: string[] = [];
        for (const [path, text] of restored) {
          disk.put(path, text);
          changed.push(path.slice('/p/'.length));
        }
        return ok({ changed, before_restore: before?.id ?? null });
      },
      deleteSnapshot: async (_dir, id) => {
        calls.push(`delete ${id}`);
        metas.splice(
          metas.findIndex((meta) => meta.id === id),
          1,
        );
        return ok(null);
      },
    },
    projectDir: () => '/p',
    filesChanged: (dir, paths) => external.filesChanged(dir, paths),
    holdingSaves: (dir, work) => holdingSaves(tabs, dir, work),
    saveOpen: (dir) => savingOpen(tabs, dir),
    refreshTree: () => tree.refreshLoadedFolders(),
    listen,
    warn: () => undefined,
  });
  return { disk, tabs, external, store, calls, failures, hooks, taken };
}

describe('the snapshot panel', () => {
  it('creates with the trimmed name only when there is one, and shows a failure until the next try', async () => {
    const { store, calls, failures } = await setup({ '/p/a.md': 'one' });
    store.name = '   ';
    expect(store.canCreate).toBe(false);
    await store.create();
    expect(calls).toEqual([]);

    store.name = '  Draft 1  ';
    failures.create = 'IO error: No space left on device (os error 28)';
    await store.create();
    expect(store.error).toBe(failures.create);
    expect(store.name).toBe('  Draft 1  ');

    delete failures.create;
    const running = store.create();
    expect(store.busy).toBe(true);
    expect(store.canCreate).toBe(false);
    await running;
    expect(calls.at(-1)).toBe('create /p "Draft 1"');
    expect([store.busy, store.error, store.name]).toEqual([false, '', '']);
    expect(store.list.map((meta) => meta.name)).toEqual(['Draft 1']);
  });

  it.each([
    ['takes the unsaved typing of the project’s open chapters, and of no other file', () => {}, null],
    [
      'takes nothing when a chapter’s typing could not be written, and says which and why',
      (disk: MemoryBackend) => disk.failWrites.add('/p/b.md'),
      'No snapshot was taken: the unsaved changes of b.md could not be saved first: IO error: write /p/b.md.kestrane-tmp: No space left on device',
    ],
    [
      'takes nothing when a chapter changed on disk meanwhile, and names it',
      (disk: MemoryBackend) => disk.put('/p/b.md', 'b, rewritten outside'),
      'No snapshot was taken: b.md was changed on disk while it had unsaved changes here. Answer the question about it, then take the snapshot again.',
    ],
  ] as const)('%s', async (_case, arrange, error) => {
    await i18n.loadParts(['snapshots']);
    const { disk, tabs, store, calls, taken } = await setup({ '/p/a.md': 'a', '/p/b.md': 'b', '/q/c.md': 'c' });
    for (const path of ['/p/a.md', '/p/b.md', '/q/c.md']) {
      const tab = tabs.openTab(path, diskFile(disk.entries.get(path) as string));
      if (path !== '/p/a.md') tabs.updateContent(tab.id, `${disk.entries.get(path)}, typed`);
    }
    arrange(disk);
    store.name = 'now';
    await store.create();
    expect(disk.entries.get('/q/c.md')).toBe('c');
    if (error === null) {
      // (The stand-in snapshot copies every file it was given, the other project's too.)
      expect(taken.get('snap-1')).toEqual({ '/p/a.md': 'a', '/p/b.md': 'b, typed', '/q/c.md': 'c' });
      expect(tabs.dirtyTabs.map((tab) => tab.filePath)).toEqual(['/q/c.md']);
    } else {
      expect(store.error).toBe(error);
      expect(calls).toEqual([]);
    }
  });

  it('restores: a clean tab shows the old text at once, a dirty one asks, an unchanged one is left alone', async () => {
    const { disk, tabs, external, store } = await setup({
      '/p/a.md': 'a old',
      '/p/b.md': 'b old',
      '/p/c.md': 'c same',
    });
    store.name = 'before';
    await store.create();
    disk.put('/p/a.md', 'a new');
    disk.put('/p/b.md', 'b new');
    const a = tabs.openTab('/p/a.md', diskFile('a new'));
    const b = tabs.openTab('/p/b.md', diskFile('b new'));
    const c = tabs.openTab('/p/c.md', diskFile('c same'));
    tabs.updateContent(b.id, 'b new, typed');
    tabs.updateContent(c.id, 'c same, typed');

    store.askRestore('snap-1');
    disk.calls.length = 0;
    await store.restore('snap-1');
    expect(store.confirming).toBeNull();
    // The files as they were before the restore are a snapshot, shown at once as the way back.
    expect(store.list.map((meta) => [meta.id, meta.name])).toEqual([
      ['snap-2', 'Before restore'],
      ['snap-1', 'before'],
    ]);
    expect(store.undoSnapshot).toBe('snap-2');
    expect(isBeforeRestore(store.list[0])).toBe(true);
    expect(tabs.documents.get('/p/a.md')?.text).toBe('a old');
    expect(tabs.documents.get('/p/a.md')?.dirty).toBe(false);
    expect(tabs.documents.get('/p/b.md')?.text).toBe('b new, typed');
    expect(external.conflicts).toEqual(['/p/b.md']);
    expect(tabs.documents.get('/p/c.md')?.text).toBe('c same, typed');
    expect(a.filePath).toBe('/p/a.md');
    // Only the files the restore changed are read, once each.
    expect(disk.calls.filter(([name]) => name === 'readFile')).toEqual([
      ['readFile', '/p/a.md'],
      ['readFile', '/p/b.md'],
    ]);
  });

  it('a save asked for while a restore runs waits for it, then asks: the typing is neither replaced nor lost', async () => {
    const { disk, tabs, external, store, hooks, taken } = await setup({ '/p/a.md': 'a old' });
    store.name = 'before';
    await store.create();
    disk.put('/p/a.md', 'a new');
    const tab = tabs.openTab('/p/a.md', diskFile('a new'));
    tabs.updateContent(tab.id, 'a new, typed');
    // The autosave comes after the restore looked at the files and kept them.
    let saving: Promise<unknown> = Promise.resolve();
    hooks.duringRestore = async () => {
      saving = tabs.saveTab(tab.id);
      await Promise.resolve();
    };
    await store.restore('snap-1');
    await saving;
    expect(disk.entries.get('/p/a.md')).toBe('a old');
    expect([tab.content, tab.isDirty]).toEqual(['a new, typed', true]);
    expect(external.conflicts).toEqual(['/p/a.md']);
    // The way back holds the file as it was before the restore.
    expect(taken.get('snap-2')).toEqual({ '/p/a.md': 'a new' });
  });

  it('a save of a chapter without unsaved text asked for while a restore runs asks nothing: the chapter shows the restored text', async () => {
    const { disk, tabs, external, store, hooks } = await setup({ '/p/a.md': 'a old' });
    store.name = 'before';
    await store.create();
    disk.put('/p/a.md', 'a new');
    const tab = tabs.openTab('/p/a.md', diskFile('a new'));
    // Ctrl+S out of habit, twice, after the restore looked at the files and kept them.
    let saving: Promise<unknown> = Promise.resolve();
    hooks.duringRestore = async () => {
      saving = Promise.all([tabs.saveTab(tab.id), tabs.saveTab(tab.id)]);
      await Promise.resolve();
    };
    await store.restore('snap-1');
    await saving;
    expect(disk.entries.get('/p/a.md')).toBe('a old');
    expect(external.conflicts).toEqual([]);
    expect([tab.content, tab.isDirty]).toEqual(['a old', false]);
  });

  it('deletes only after the writer confirms, one question at a time', async () => {
    const { store, calls } = await setup({ '/p/a.md': 'x' });
    store.name = 'first';
    await store.create();
    store.name = 'second';
    await store.create();
    // Asking does not delete; a remove of another snapshot than the one asked
    // about does nothing, and asking about a restore withdraws the question.
    store.askDelete('snap-1');
    expect(calls.filter((call) => call.startsWith('delete'))).toEqual([]);
    await store.remove('snap-2');
    store.askRestore('snap-2');
    expect([store.confirmingDelete, store.confirming]).toEqual([null, 'snap-2']);
    await store.remove('snap-1');
    expect(calls.filter((call) => call.startsWith('delete'))).toEqual([]);
    store.askDelete('snap-1');
    expect(store.confirming).toBeNull();
    store.cancelDelete();
    await store.remove('snap-1');
    expect(calls.filter((call) => call.startsWith('delete'))).toEqual([]);
    // Confirmed, it goes, and the list follows.
    store.askDelete('snap-1');
    await store.remove('snap-1');
    expect(calls.filter((call) => call.startsWith('delete'))).toEqual(['delete snap-1']);
    expect([store.confirmingDelete, store.list.map((meta) => meta.id)]).toEqual([null, ['snap-2']]);
  });

  it('keeps the question open and shows why when a restore fails', async () => {
    const { store, failures } = await setup({ '/p/a.md': 'x' });
    store.name = 's';
    await store.create();
    failures.restore = 'Snapshot not found: snap-1';
    store.askRestore('snap-1');
    await store.restore('snap-1');
    expect([store.confirming, store.error, store.busy]).toEqual(['snap-1', 'Snapshot not found: snap-1', false]);

    // A chapter saved meanwhile (in another window) stopped it: said in the writer's words.
    await i18n.loadParts(['snapshots']);
    failures.restore = 'Changed on disk: /p/part one/a.md changed since it was read; nothing was written';
    await store.restore('snap-1');
    expect(store.error).toBe(
      'The restore stopped: a.md was saved while it ran, and was not replaced. Restore again to replace it too.',
    );
  });

  it('shows the progress of its own project while busy', async () => {
    const { store } = await setup({ '/p/a.md': 'x' });
    const stop = store.wire();
    await Promise.resolve();
    store.busy = true;
    dispatch([{ event: 'snapshot-progress', payload: { project_dir: '/other', action: 'create', done: 1, total: 9 } }]);
    expect(store.progress).toBeNull();
    dispatch([{ event: 'snapshot-progress', payload: { project_dir: '/p', action: 'create', done: 3, total: 9 } }]);
    expect(store.progress).toEqual({ project_dir: '/p', action: 'create', done: 3, total: 9 });
    stop();
  });
});
