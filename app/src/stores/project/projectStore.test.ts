import { flushSync } from 'svelte';
import { describe, expect, it, vi } from 'vitest';

import { listen } from '../../lib/ipc/events';
import type { FileEntry, ResolvedView, Result } from '../../lib/ipc/bindings';
import { noOpenDocuments } from '../../lib/project/openDocuments';
import { openProject } from '../../lib/project/openProject';
import { ExternalChanges } from './externalChanges.svelte';
import { startFileWorkspace } from './fileWorkspace.svelte';
import { FileTreeStore } from './fileTree.svelte';
import { NoticeStore } from '../notices/notices.svelte';
import { ProjectStore } from './projectStore.svelte';
import { RecentProjectsList } from './recentProjects.svelte';
import { SettingsStore } from '../settings/settingsStore.svelte';
import { TabsStore } from '../documents/tabs.svelte';
import { MemoryBackend, diskFile } from '../testing/memoryBackend';
import { fakeSettingsBackend } from '../testing/settingsBackend';
import { DEFAULT_VIEW, StoreViewSettings } from './treeViewSettings.svelte';
import { WorkspaceView } from '../documents/workspace.svelte';

const ok = <T>(data: T): Result<T, string> => ({ status: 'ok', data });
const entry = (path: string, isDir = false): FileEntry => ({
  name: path.split('/').pop()!,
  path,
  is_dir: isDir,
  size: 0,
  mtime: null,
  ctime: null,
});

function setup(listings: Record<string, FileEntry[]>) {
  const listDirectory = vi.fn(async (path: string) => ok(listings[path] ?? []));
  const loadSettings = vi.fn(async () => {});
  const tree = new FileTreeStore(
    { listDirectory, startFileWatcher: async () => ok(null), stopFileWatcher: async () => ok(null) },
    { view: DEFAULT_VIEW, load: async () => undefined, writeView: async () => undefined },
  );
  const store = new ProjectStore({
    backend: { listDirectory },
    tree,
    loadSettings,
    settingsDir: () => null,
    showHiddenFiles: () => false,
  });
  return { store, tree, listDirectory, loadSettings, listings };
}

describe('the project store', () => {
  it('loads the settings of what is open', () => {
    const { store, loadSettings } = setup({});
    store.setProject('/books/rain/', null, { entries: [entry('/books/rain/a.md')], showHidden: false });
    expect([store.dirPath, store.name, store.isOpen]).toEqual(['/books/rain/', 'rain', true]);
    expect(loadSettings).toHaveBeenLastCalledWith('/books/rain/');
    store.close();
    expect([store.dirPath, store.name, store.isOpen]).toEqual([null, 'No Project', false]);
    expect(loadSettings).toHaveBeenLastCalledWith(null);
  });

  it('has one tree: the one the sidebar shows, whose listed folders keep what they hold across a refresh', async () => {
    const { store, tree, listings, listDirectory } = setup({
      '/p': [entry('/p/ch', true), entry('/p/x')],
      '/p/ch': [entry('/p/ch/1.md')],
    });
    store.setProject('/p', null);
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

// The window as it is put together: the project store, the tree that
// follows the folder it shows, and the open flow, over one back end that
// counts what it is asked.
function windowParts(files: Record<string, string | null>, view: Partial<ResolvedView> = {}) {
  const backend = Object.assign(new MemoryBackend(files), {
    detectProject: async () => ok(null),
    addRecentProject: async () => ok(null),
  });
  const settingsBackend = fakeSettingsBackend();
  settingsBackend.global.view = { ...view };
  const settings = new SettingsStore({
    backend: settingsBackend,
    storage: () => null,
    console,
    announce: () => undefined,
  });
  const tree = new FileTreeStore(backend, new StoreViewSettings(settings));
  let tabIds = 0;
  const tabs = new TabsStore({
    backend,
    ask: async () => 'cancel',
    saveDialog: async () => null,
    newId: () => `t${++tabIds}`,
  });
  const notices = new NoticeStore();
  const external = new ExternalChanges({
    backend,
    tabs,
    tree,
    notices,
    listen,
  });
  const project = new ProjectStore({
    backend,
    tree,
    loadSettings: settings.load,
    settingsDir: () => settings.dirPath,
    showHiddenFiles: () => settings.effective.view.show_hidden_files,
  });
  const workspace = new WorkspaceView({ project, tabs, tree });
  const stop = startFileWorkspace({ workspace, tabs, tree, external, notices });
  const recent = new RecentProjectsList({
    getRecentProjects: async () => ok([]),
    removeRecentProject: async () => ok(null),
    setProjectPinned: async () => ok(null),
    reorderRecentProjects: async () => ok(null),
  });
  const open = (path: string) =>
    openProject(path, {
      backend,
      project,
      settings,
      stats: { ensure: () => undefined },
      recent,
      documents: () => ({ ...noOpenDocuments, closeAll: () => tabs.closeAll() }),
      showSidebar: () => undefined,
      configUnreadable: () => undefined,
      now: () => 0,
    });
  const calls = (name: string, path?: string) =>
    backend.calls.filter(([called, arg]) => called === name && (path === undefined || arg === path)).length;
  return { backend, tree, tabs, project, settings, settingsBackend, notices, open, stop, calls };
}

describe('opening a folder in the window', () => {
  it('lists its root once and starts one watcher', async () => {
    const { tree, settings, open, stop, calls } = windowParts({ '/p/ch1.md': 'a', '/p/notes/n.md': 'b' });
    expect(await open('/p')).toBe('opened');
    await vi.waitFor(() => expect(tree.rows.map((row) => row.node.name)).toEqual(['notes', 'ch1.md']));
    await vi.waitFor(() => expect(calls('startFileWatcher')).toBeGreaterThan(0));
    // The project's own settings are in force: what could list the folder again has acted.
    await vi.waitFor(() => expect(settings.effectiveDir).toBe('/p'));
    flushSync();
    expect([calls('listDirectory', '/p'), calls('startFileWatcher', '/p')]).toEqual([1, 1]);
    stop();
  });

  it('removed whole while its chapters are open: each keeps its text, marked unsaved, and gets its recovery copy', async () => {
    const { backend, tree, tabs, notices, open, stop } = windowParts({ '/p/ch1.md': 'one', '/p/notes/n.md': 'two' });
    await open('/p');
    flushSync();
    await vi.waitFor(() => expect(tree.dirPath).toBe('/p'));
    tabs.openTab('/p/ch1.md', diskFile('one'));
    tabs.openTab('/p/notes/n.md', diskFile('two'));
    backend.remove('/p');
    await tree.refreshLoadedFolders();
    await vi.waitFor(() =>
      expect(tabs.allTabs.map((tab) => [tab.content, tab.isDirty])).toEqual([
        ['one', true],
        ['two', true],
      ]),
    );
    expect(notices.items[0].text).toBe(
      'The project folder /p was removed or cannot be read. Open documents keep their text.',
    );
    await vi.waitFor(() => expect(backend.drafts.get('/p/notes/n.md.~recovery')).toBe('two'), { timeout: 10_000 });
    stop();
  });

  it('asks for the settings of the folder once, and again for each later folder, the last one opened winning', async () => {
    const { project, settings, settingsBackend, open, stop, calls } = windowParts({
      '/p/ch1.md': 'a',
      '/q/ch1.md': 'b',
    });
    settingsBackend.projects.set('/p', { view: { sort_mode: 'name_desc' } });
    settingsBackend.projects.set('/q', { view: { sort_mode: 'modified' } });
    const asked = () => settingsBackend.calls.filter((call) => call.startsWith('get_effective_settings'));
    await open('/p');
    flushSync();
    // The tree starts its watcher once it has the folder's settings and rows.
    await vi.waitFor(() => expect(calls('startFileWatcher', '/p')).toBe(1));
    expect(settings.effectiveDir).toBe('/p');
    expect(asked()).toEqual(['get_effective_settings /p']);
    // Two opens under way at once, the first one's settings answering last:
    // the folder chosen last shows, with its own settings.
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    const answer = settingsBackend.getEffectiveSettings;
    settingsBackend.getEffectiveSettings = async (dirPath) => {
      if (dirPath === '/p') await held;
      return answer(dirPath);
    };
    const first = open('/p');
    await open('/q');
    release();
    await first;
    await vi.waitFor(() => expect(settings.effectiveDir).toBe(project.dirPath));
    expect([project.dirPath, settings.effective.view.sort_mode]).toEqual(['/q', 'modified']);
    stop();
  });

  it('tells the writer, naming the folder and why, when it cannot be watched, and still shows it', async () => {
    const { backend, tree, notices, open, stop } = windowParts({ '/p/ch1.md': 'a' });
    const error = 'Failed to create file watcher: Too many open files (os error 24)';
    backend.startFileWatcher = async () => ({ status: 'error', error });
    expect(await open('/p')).toBe('opened');
    await vi.waitFor(() => expect(notices.items).toHaveLength(1));
    const [notice] = notices.items;
    expect([notice.text, notice.detail]).toEqual([
      'Changes made to /p outside Kestrane will not show here: the folder could not be watched.',
      error,
    ]);
    expect(tree.rows.map((row) => row.node.name)).toEqual(['ch1.md']);
    stop();
  });

  it('names each chapter it could not save when the window moves to another folder, and keeps it open', async () => {
    const { backend, tabs, project, notices, open, stop } = windowParts({ '/p/ch1.md': 'a', '/q/x.md': 'b' });
    expect(await open('/p')).toBe('opened');
    expect(await tabs.openFileInPane('pane-1', '/p/ch1.md')).toBe(true);
    const [tab] = tabs.tabs;
    tabs.updateContent(tab.id, 'typed');
    backend.failWrites.add('/p/ch1.md');
    // Typed after the open flow saved and before the window follows the new folder.
    project.setProject('/q', null);
    await vi.waitFor(() =>
      expect(notices.items.map((n) => n.text)).toContain(
        'Some documents could not be saved, so they stay open with their changes.',
      ),
    );
    const failed = notices.items.find((n) => n.text.startsWith('Could not save'));
    expect([failed?.text, failed?.detail]).toEqual([
      'Could not save ch1.md; your changes are still open.',
      'IO error: write /p/ch1.md.kestrane-tmp: No space left on device',
    ]);
    expect(tabs.tabs.map((t) => [t.doc.path, t.doc.text])).toEqual([['/p/ch1.md', 'typed']]);
    stop();
  });

  it('lists the root again only when the folder shows hidden entries, which the first look left out', async () => {
    const { tree, open, stop, calls } = windowParts({ '/p/ch1.md': 'a', '/p/.notes': '' }, { show_hidden_files: true });
    await open('/p');
    await vi.waitFor(() => expect(tree.rows.map((row) => row.node.name)).toEqual(['ch1.md', '.notes']));
    await vi.waitFor(() => expect(calls('startFileWatcher')).toBe(1));
    expect(calls('listDirectory', '/p')).toBe(2);
    stop();
  });
});
