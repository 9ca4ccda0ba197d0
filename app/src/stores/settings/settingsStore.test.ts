// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';

import type {
  EffectiveSettings,
  NewFileConfig,
  PluginsConfig,
  ProjectConfig,
  Result,
  ViewConfig,
} from '../../lib/ipc/bindings';
import { fakeSettingsBackend as fakeBackend } from '../testing/settingsBackend';
import {
  DEFAULT_SETTINGS,
  NEW_FILE_SETTINGS_KEY,
  SettingsStore,
  clampSidebarFontSize,
  type SettingsChange,
} from './settingsStore.svelte';

const ok = <T>(data: T): Result<T, string> => ({ status: 'ok', data });
const err = (error: string): Result<never, string> => ({ status: 'error', error });

function memoryStorage(initial: Record<string, string> = {}) {
  const values = new Map(Object.entries(initial));
  return {
    values,
    getItem: (k: string) => values.get(k) ?? null,
    setItem: (k: string, v: string) => void values.set(k, v),
    removeItem: (k: string) => void values.delete(k),
  };
}

function setup(options: { storage?: ReturnType<typeof memoryStorage> } = {}) {
  const backend = fakeBackend();
  const console = { error: vi.fn() };
  const changes: SettingsChange[] = [];
  const storage = options.storage ?? memoryStorage();
  const store = new SettingsStore({ backend, storage: () => storage, console, announce: (c) => changes.push(c) });
  return { backend, console, changes, storage, store };
}

describe('clampSidebarFontSize', () => {
  it.each([
    [30, 18],
    [11.6, 12],
    [12.4, 12],
    [15, 15],
    [undefined, 14],
    ['16', 14],
    [NaN, 14],
    [Infinity, 14],
  ] as [unknown, number][])('%s becomes %i', (value, expected) => {
    expect(clampSidebarFontSize(value)).toBe(expected);
  });
});

describe('loading', () => {
  it('clamps a loaded sidebar font size and falls back to the defaults on an error', async () => {
    const { backend, store, console } = setup();
    backend.getEffectiveSettings = async () =>
      ok({ ...DEFAULT_SETTINGS, view: { ...DEFAULT_SETTINGS.view, sidebar_font_size: 30 } });
    await store.load(null);
    expect(store.effective.view.sidebar_font_size).toBe(18);

    backend.getEffectiveSettings = async () => err('boom');
    await store.load('/novel');
    expect(store.effective).toEqual({ ...DEFAULT_SETTINGS, is_project_scoped: true });
    expect(console.error).toHaveBeenCalledWith('[settings] load failed:', 'boom');

    backend.getEffectiveSettings = async () => {
      throw new Error('bridge down');
    };
    await store.load(null);
    expect(store.effective).toEqual(DEFAULT_SETTINGS);
    expect(console.error).toHaveBeenCalledTimes(1);
  });

  it('keeps the settings of the folder loaded last when an earlier load finishes later', async () => {
    const { backend, store } = setup();
    backend.projects.set('/a', { view: { sort_mode: 'name-asc' } });
    backend.projects.set('/b', { view: { sort_mode: 'name-desc' } });
    const real = backend.getEffectiveSettings.bind(backend);
    let releaseA!: () => void;
    backend.getEffectiveSettings = async (dir) => {
      if (dir === '/a') await new Promise<void>((r) => (releaseA = r));
      return real(dir);
    };
    const first = store.load('/a');
    await store.load('/b');
    releaseA();
    await first;
    expect(store.dirPath).toBe('/b');
    expect(store.effective.view.sort_mode).toBe('name-desc');
  });

  it('loads the global settings at the end of a start only when nothing was loaded before', async () => {
    const asked = (backend: ReturnType<typeof fakeBackend>) =>
      backend.calls.filter((call) => call.startsWith('get_effective_settings'));
    const fresh = setup();
    fresh.backend.global.view = { sort_mode: 'name-desc' };
    await fresh.store.loadGlobalUnlessLoaded();
    expect([asked(fresh.backend), fresh.store.effective.view.sort_mode]).toEqual([
      ['get_effective_settings null'],
      'name-desc',
    ]);

    // The launch opened a folder: its settings stay, and nothing is asked again.
    const opened = setup();
    opened.backend.projects.set('/novel', { view: { sort_mode: 'modified' } });
    await opened.store.load('/novel');
    await opened.store.loadGlobalUnlessLoaded();
    expect([asked(opened.backend), opened.store.effectiveDir]).toEqual([['get_effective_settings /novel'], '/novel']);
  });
});

describe('writing', () => {
  it('writes to the global settings outside a project and to project.toml inside one', async () => {
    const { backend, store, changes } = setup();
    await store.load('/loose');
    await store.load('/loose'); // a folder without project.toml: not scoped
    expect(await store.writeView({ sort_mode: 'name-asc' })).toBeNull();
    expect(backend.global.view).toEqual({
      sort_mode: 'name-asc',
      show_hidden_files: false,
      wrap_file_names: false,
      sidebar_font_size: 14,
    });

    backend.projects.set('/novel', {});
    await store.load('/novel');
    expect(store.canWriteProjectSettings).toBe(true);
    expect(await store.writeView({ sidebar_font_size: 99 })).toBeNull();
    expect(backend.projects.get('/novel')!.view!.sidebar_font_size).toBe(18);
    expect(store.effective.view.sidebar_font_size).toBe(18);
    expect(changes).toEqual([{ scope: 'global' }, { scope: 'project', dirPath: '/novel' }]);
  });

  it('leaves the settings as they were when the back end refuses, and says why', async () => {
    const { backend, store, console, changes } = setup();
    backend.failWrites(true);
    expect(await store.writeView({ wrap_file_names: true })).toMatch(/^IO error/);
    expect(store.effective.view.wrap_file_names).toBe(false);
    expect(console.error).toHaveBeenCalledWith('[settings] writeView failed:', expect.stringMatching(/^IO error/));
    expect(changes).toEqual([]);
  });

  it('runs quick successive writes one after another so none undoes another', async () => {
    const { backend, store } = setup();
    await Promise.all([
      store.writeView({ sort_mode: 'name-desc' }),
      store.writeView({ wrap_file_names: true }),
      store.writeNewFile({ template: '{N}-{title}' }),
      store.writeView({ sidebar_font_size: 16 }),
    ]);
    expect(backend.global.view).toEqual({
      sort_mode: 'name-desc',
      show_hidden_files: false,
      wrap_file_names: true,
      sidebar_font_size: 16,
    });
    expect(backend.global.new_file!.template).toBe('{N}-{title}');
    expect(store.effective.view).toEqual(backend.global.view);
  });

  it('follows the last-used folder until a default folder is set, and again after Reset', async () => {
    const { backend, store } = setup();
    backend.projects.set('/n', {});
    await store.load('/n');
    await store.recordLastUsedDir('/n/a');
    expect(store.resolveNewFileDir('/n')).toBe('/n/a');
    await store.setDefaultDir('/n/fixed');
    const writes = backend.calls.length;
    await store.recordLastUsedDir('/n/b');
    expect(backend.calls.length).toBe(writes);
    expect(store.resolveNewFileDir('/n')).toBe('/n/fixed');
    await store.setDefaultDir(null);
    expect(store.effective.new_file.default_dir).toBeNull();
    await store.recordLastUsedDir('/n/b');
    expect(store.resolveNewFileDir('/n')).toBe('/n/b');
    await store.recordLastUsedDir('/n/b');
    expect(backend.calls.filter((c) => c.startsWith('write')).length).toBe(4);
  });

  it('keeps the last used folder per open folder, never in the global settings', async () => {
    const storage = memoryStorage();
    const { backend, store } = setup({ storage });
    // A folder opened with Open Directory has no project.toml.
    await store.load('/a');
    await store.recordLastUsedDir('/a/drafts');
    expect(store.resolveNewFileDir('/a')).toBe('/a/drafts');
    await store.load('/b');
    expect(store.resolveNewFileDir('/b')).toBe('/b');
    await store.recordLastUsedDir('/b');
    await store.load('/a');
    expect(store.resolveNewFileDir('/a')).toBe('/a/drafts');
    expect(backend.calls.filter((c) => c.startsWith('write'))).toEqual([]);

    // Another window shares the page's storage, and takes the value of its own folder.
    const other = new SettingsStore({
      backend,
      storage: () => storage,
      console: { error: vi.fn() },
      announce: () => {},
    });
    await other.load('/b');
    expect(other.resolveNewFileDir('/b')).toBe('/b');

    // A folder outside the open one is never recorded.
    await store.recordLastUsedDir('/b/elsewhere');
    expect(store.resolveNewFileDir('/a')).toBe('/a/drafts');
  });

  it("keeps a project's last used folder in its project.toml and never lends it another folder's", async () => {
    const { backend, store } = setup();
    backend.global.new_file = { last_used_dir: '/a/drafts' }; // written by an older build
    backend.projects.set('/novel', {});
    await store.load('/novel');
    expect(store.resolveNewFileDir('/novel')).toBe('/novel');
    await store.writeNewFile({ template: '{N}' });
    expect(backend.projects.get('/novel')!.new_file!.last_used_dir).toBeNull();
    await store.recordLastUsedDir('/novel/part-1');
    expect(backend.projects.get('/novel')!.new_file!.last_used_dir).toBe('/novel/part-1');
    expect(backend.global.new_file).toEqual({ last_used_dir: '/a/drafts' });
    expect(store.resolveNewFileDir('/novel')).toBe('/novel/part-1');
  });

  it('writes a change to the folder the window had when it was asked for, even after a switch', async () => {
    const { backend, store } = setup();
    backend.projects.set('/a', { new_file: { template: 'A{N}' } });
    backend.projects.set('/b', { new_file: { template: 'B{N}' }, view: { sort_mode: 'name-desc' } });
    await store.load('/a');
    const real = backend.writeProjectSettings.bind(backend);
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    backend.writeProjectSettings = async (...args) => {
      await held;
      return real(...args);
    };
    const first = store.writeView({ wrap_file_names: true });
    const queued = store.writeNewFile({ template: 'Chapter {N}' });
    const switched = store.load('/b');
    release();
    await Promise.all([first, queued, switched]);
    expect(backend.projects.get('/a')!.new_file!.template).toBe('Chapter {N}');
    expect(backend.projects.get('/a')!.view!.wrap_file_names).toBe(true);
    expect(backend.projects.get('/b')).toEqual({ new_file: { template: 'B{N}' }, view: { sort_mode: 'name-desc' } });
    expect(store.effective.new_file.template).toBe('B{N}');

    // Asked for while /b shows, run once /c loads: built from /b's values, written to /b.
    backend.projects.set('/c', {});
    const late = store.writeView({ show_hidden_files: true });
    await store.load('/c');
    await late;
    expect(backend.projects.get('/b')!.view).toEqual({
      sort_mode: 'name-desc',
      show_hidden_files: true,
      wrap_file_names: false,
      sidebar_font_size: 14,
    });
    expect(backend.projects.get('/c')).toEqual({});
  });

  it('keeps a plug-in switch in a project only where it differs from the global one', async () => {
    const { backend, store } = setup();
    backend.global.plugins = { enabled: { 'word-count': true } };
    backend.projects.set('/novel', {});
    await store.load('/novel');
    await store.writePluginEnabled('word-count', false);
    expect(backend.projects.get('/novel')!.plugins).toEqual({ enabled: { 'word-count': false } });
    expect(store.effective.plugins.enabled['word-count']).toBe(false);
    await store.writePluginEnabled('word-count', true);
    expect(backend.projects.get('/novel')!.plugins).toEqual({ enabled: {} });
    // without a global entry the global value counts as on
    await store.writePluginEnabled('other', true);
    expect(backend.projects.get('/novel')!.plugins).toEqual({ enabled: {} });

    await store.load(null);
    await store.writePluginEnabled('other', false);
    expect(backend.global.plugins).toEqual({ enabled: { 'word-count': true, other: false } });
  });
});

describe('moving old per-device preferences into a project', () => {
  it('writes both sections once, removes the keys, and finds nothing to do the second time', async () => {
    const storage = memoryStorage({
      'kestrane.sortMode./novel': 'mtime-desc',
      [NEW_FILE_SETTINGS_KEY]: JSON.stringify({ template: '{N}', detectFromFolder: false, autoRenameFromH1: 'yes' }),
    });
    const { backend, store } = setup({ storage });
    backend.projects.set('/novel', {});
    await store.load('/novel');
    expect(backend.projects.get('/novel')!.view).toEqual({
      sort_mode: 'mtime-desc',
      show_hidden_files: null,
      wrap_file_names: null,
      sidebar_font_size: null,
    });
    expect(backend.projects.get('/novel')!.new_file).toEqual({
      template: '{N}',
      detect_from_folder: false,
      auto_rename_from_h1: null,
    });
    expect(storage.values.size).toBe(0);
    expect(store.effective.view.sort_mode).toBe('mtime-desc');

    const writes = backend.calls.filter((c) => c.startsWith('write')).length;
    await store.load('/novel');
    expect(backend.calls.filter((c) => c.startsWith('write')).length).toBe(writes);
  });

  it('migrates nothing outside projects or over sections the project has, and retries after a failure', async () => {
    const storage = memoryStorage({ 'kestrane.sortMode./loose': 'name-asc', [NEW_FILE_SETTINGS_KEY]: 'not json' });
    const { backend, store } = setup({ storage });
    await store.load('/loose');
    expect(storage.values.size).toBe(2);

    backend.projects.set('/loose', { view: { sort_mode: 'name-desc' } });
    await store.load('/loose');
    // the project's own view wins; the unreadable value counts as moved
    expect(backend.projects.get('/loose')!.view).toEqual({ sort_mode: 'name-desc' });
    expect([...storage.values.keys()]).toEqual(['kestrane.sortMode./loose']);

    backend.projects.set('/other', {});
    storage.values.set('kestrane.sortMode./other', 'name-asc');
    backend.failWrites(true);
    await store.load('/other');
    expect(storage.values.has('kestrane.sortMode./other')).toBe(true);
  });
});
