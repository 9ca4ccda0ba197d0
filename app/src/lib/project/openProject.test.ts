// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';

import type { FileEntry, ProjectConfig, Result } from '../ipc/bindings';
import { RecentProjectsList } from '../../stores/project/recentProjects.svelte';
import { noOpenDocuments } from './openDocuments';
import { openProject, type OpenProjectEnvironment } from './openProject';

const ok = <T>(data: T): Result<T, string> => ({ status: 'ok', data });
const err = (error: string): Result<never, string> => ({ status: 'error', error });
const file = (path: string): FileEntry => ({
  name: path.split('/').pop()!,
  path,
  is_dir: false,
  size: 1,
  mtime: null,
  ctime: null,
});
const config = (name: string): ProjectConfig => ({
  project: { name, type: 'novel', version: '0.1.0' },
  outline: { order: [] },
  writing: { daily_goal: 2000, auto_save_minutes: 5 },
});

function setup(
  options: {
    config?: ProjectConfig | null;
    configError?: string;
    missing?: boolean;
    unreadable?: boolean;
    saveFails?: boolean;
    open?: boolean;
  } = {},
) {
  const calls: string[] = [];
  const backend = {
    detectProject: vi.fn(async () => {
      calls.push('detect');
      return options.configError !== undefined ? err(options.configError) : ok(options.config ?? null);
    }),
    listDirectory: vi.fn(async (path: string, hidden?: boolean | null, inTree?: boolean | null) => {
      calls.push(`list ${path} ${hidden}${inTree ? ' (the tree)' : ''}`);
      if (options.unreadable) return err('IO error: Permission denied (os error 13)');
      return options.missing ? err(`Not a directory: ${path}`) : ok([file(`${path}/a.md`)]);
    }),
    addRecentProject: vi.fn(async () => ok(null)),
  };
  const recent = new RecentProjectsList({
    getRecentProjects: async () => ok([]),
    removeRecentProject: async () => ok(null),
    setProjectPinned: async () => ok(null),
    reorderRecentProjects: async () => ok(null),
  });
  const shown = options.open ? '/books/shown' : null;
  const project = { isOpen: options.open ?? false, dirPath: shown, setProject: vi.fn() };
  const settings = {
    effective: { view: { show_hidden_files: true } },
    // As the store: the folder is its own as soon as a load begins.
    dirPath: shown,
    load: vi.fn(async (dir: string | null) => {
      settings.dirPath = dir;
      calls.push(`settings ${dir}`);
    }),
  };
  const stats = { ensure: vi.fn((dir: string) => void calls.push(`stats ${dir}`)) };
  const documents = { ...noOpenDocuments, saveAllDirty: vi.fn(async () => !options.saveFails), closeAll: vi.fn() };
  const env: OpenProjectEnvironment = {
    backend,
    project,
    settings,
    stats,
    recent,
    documents: () => documents,
    showSidebar: vi.fn(),
    configUnreadable: vi.fn(),
    now: () => 1_700_000_000_000,
  };
  return { env, backend, calls, project, settings, stats, recent, documents };
}

describe('openProject', () => {
  it('sees that the folder is there, loads its settings, shows it with that first listing and records it', async () => {
    const { env, backend, calls, project, recent, documents } = setup({ config: config('Rain') });
    expect(await openProject('/books/rain', env)).toBe('opened');
    // Nothing open, nothing to save: the configuration and the words of the day (for the
    // status bar drawn with the layout) are asked for beside the listing, which the tree
    // shows (so the back end looks at it again).
    expect(calls).toEqual(['detect', 'stats /books/rain', 'list /books/rain false (the tree)', 'settings /books/rain']);
    expect(project.setProject).toHaveBeenCalledWith('/books/rain', config('Rain'), {
      entries: [file('/books/rain/a.md')],
      showHidden: false,
    });
    expect(documents.closeAll).toHaveBeenCalled();
    expect(env.showSidebar).toHaveBeenCalled();
    expect(backend.addRecentProject).toHaveBeenCalledWith('/books/rain', 'Rain');
    expect(recent.items.map((p) => [p.path, p.name, p.last_opened])).toEqual([['/books/rain', 'Rain', '1700000000']]);
  });

  it('names a folder without configuration after itself', async () => {
    const { env, backend } = setup();
    await openProject('/books/plain/', env);
    expect(backend.addRecentProject).toHaveBeenCalledWith('/books/plain/', 'plain');
    expect(env.configUnreadable).not.toHaveBeenCalled();
  });

  it('opens a folder whose configuration cannot be read as a plain folder, and says so once', async () => {
    const error = 'TOML parse error: TOML parse error at line 1, column 8\nexpected value';
    const { env, backend, project } = setup({ configError: error });
    expect(await openProject('/books/broken/', env)).toBe('opened');
    expect(env.configUnreadable).toHaveBeenCalledTimes(1);
    expect(env.configUnreadable).toHaveBeenCalledWith('/books/broken/.kestrane/project.toml', error);
    expect(project.setProject).toHaveBeenCalledWith('/books/broken/', null, {
      entries: [file('/books/broken//a.md')],
      showHidden: false,
    });
    expect(backend.addRecentProject).toHaveBeenCalledWith('/books/broken/', 'broken');
  });

  it('does not open a folder that is gone, nor leave a project whose unsaved work failed to save', async () => {
    const gone = setup({ missing: true });
    expect(await openProject('/books/gone', gone.env)).toBe('missing');
    expect(gone.project.setProject).not.toHaveBeenCalled();
    expect(gone.backend.addRecentProject).not.toHaveBeenCalled();

    // A folder the program may not read is not opened as an empty project: the writer hears why.
    const unreadable = setup({ open: true, unreadable: true });
    expect(await openProject('/books/locked', unreadable.env)).toEqual({
      unreadable: 'IO error: Permission denied (os error 13)',
    });
    expect(unreadable.project.setProject).not.toHaveBeenCalled();
    expect(unreadable.env.documents().saveAllDirty).not.toHaveBeenCalled();
    expect(unreadable.backend.addRecentProject).not.toHaveBeenCalled();

    const unsaved = setup({ open: true, saveFails: true });
    expect(await openProject('/books/next', unsaved.env)).toBe('unsaved');
    expect(unsaved.project.setProject).not.toHaveBeenCalled();
    expect(unsaved.settings.load).not.toHaveBeenCalled();
    expect(unsaved.backend.detectProject).not.toHaveBeenCalled();
    // The old project's words of the day stay in the status bar.
    expect(unsaved.stats.ensure).not.toHaveBeenCalled();
  });

  it('with a project open, reads the new configuration and words of the day only after the saves, and saves again last', async () => {
    const { env, calls, documents } = setup({ open: true, config: config('Next') });
    documents.saveAllDirty.mockImplementation(async () => {
      calls.push('save');
      return true;
    });
    expect(await openProject('/books/next', env)).toBe('opened');
    expect(calls).toEqual([
      'list /books/next false (the tree)',
      'save',
      'stats /books/next',
      'detect',
      'settings /books/next',
      // What was typed meanwhile, before the tabs close.
      'save',
    ]);
  });

  it('shows the folder chosen last when opens overlap, whichever answers first', async () => {
    const { env, backend, project, settings } = setup({ open: true });
    // Each folder's listing answers when the test says so.
    const answers = new Map<string, () => void>();
    backend.listDirectory.mockImplementation(
      (path: string) =>
        new Promise<Result<FileEntry[], string>>((resolve) =>
          answers.set(path, () => resolve(ok([file(`${path}/a.md`)]))),
        ),
    );
    const opens = ['/books/a', '/books/b', '/books/c'].map((path) => openProject(path, env));
    await vi.waitFor(() => expect(answers.size).toBe(3));
    // The last chosen answers first, the first chosen last.
    for (const path of ['/books/c', '/books/b', '/books/a']) {
      answers.get(path)!();
      await new Promise((r) => setTimeout(r, 0));
    }
    expect(await Promise.all(opens)).toEqual(['replaced', 'replaced', 'opened']);
    expect(project.setProject.mock.calls.map(([path]) => path)).toEqual(['/books/c']);
    expect(settings.load.mock.calls.map(([path]) => path)).toEqual(['/books/c']);
    expect(backend.addRecentProject).toHaveBeenCalledOnce();
    expect(backend.addRecentProject).toHaveBeenCalledWith('/books/c', 'c');
  });
  // A folder chosen last that cannot be opened leaves the window as it was:
  // the settings an overtaken open had begun to load for its own folder give
  // way to those of the folder the window still shows.
  it.each([
    ['gone', err('Not a directory: /books/b'), 'missing'],
    [
      'unreadable',
      err('IO error: Permission denied (os error 13)'),
      { unreadable: 'IO error: Permission denied (os error 13)' },
    ],
  ])('keeps the shown folder and its settings when the folder chosen last is %s', async (_, failure, outcome) => {
    const { env, backend, project, settings } = setup({ open: true });
    backend.listDirectory.mockImplementation(async (path: string) =>
      path === '/books/b' ? failure : ok([file(`${path}/a.md`)]),
    );
    let settled = () => {};
    settings.load.mockImplementationOnce(async (dir: string | null) => {
      settings.dirPath = dir;
      await new Promise<void>((resolve) => (settled = resolve));
    });
    const first = openProject('/books/a', env);
    await vi.waitFor(() => expect(settings.load).toHaveBeenCalledWith('/books/a'));
    expect(await openProject('/books/b', env)).toEqual(outcome);
    settled();
    expect(await first).toBe('replaced');
    expect(project.setProject).not.toHaveBeenCalled();
    expect(settings.dirPath).toBe('/books/shown');
    expect(backend.addRecentProject).not.toHaveBeenCalled();
  });
});
