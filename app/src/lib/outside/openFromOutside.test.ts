import { describe, expect, it, vi } from 'vitest';

import type { PendingFile, Result, RouteResult } from '../ipc/bindings';
import { opensInTab } from '../files/openable';
import { diskFile } from '../../stores/testing/memoryBackend';
import {
  bidForFile,
  OutsideOpens,
  parseSeed,
  seedAddress,
  type NewWindowOptions,
  type WindowSeed,
} from './openFromOutside';

function makeWindow(
  opts: {
    label?: string;
    projectDir?: string | null;
    tabs?: string[];
    files?: Record<string, string>;
    winner?: string | null;
    /** Reads are logged, and a project's opening waits for this. */
    projectOpening?: Promise<void>;
    /** Files the window turns down whatever their name says. */
    refuses?: string[];
  } = {},
) {
  const log: unknown[][] = [];
  const state = { projectDir: opts.projectDir ?? null, tabs: [...(opts.tabs ?? [])], singleFile: false, sidebar: true };
  const files = opts.files ?? {};
  const pending = { projects: [] as string[], files: [] as PendingFile[] };
  const opens = new OutsideOpens({
    backend: {
      routeSingleFileOpenCmd: async (...args): Promise<RouteResult> => {
        log.push(['route', ...args]);
        return { winner_label: opts.winner ?? null };
      },
      submitFileOpenBid: async (...args): Promise<Result<null, string>> => {
        log.push(['bid', ...args]);
        return { status: 'ok', data: null };
      },
      getPendingOpenProjects: async () => pending.projects.splice(0),
      getPendingOpenFiles: async () => pending.files.splice(0),
      // A read to open follows the file as an open one: not when it cannot be read.
      readFile: async (path, open) => {
        if (opts.projectOpening) log.push(['read', path]);
        if (!(path in files)) return { status: 'error', error: `File not found: ${path}` };
        if (open) log.push(['open', path]);
        return { status: 'ok', data: diskFile(files[path]) };
      },
      unregisterOpenFile: async (path) => {
        log.push(['close', path]);
        return { status: 'ok', data: null };
      },
    },
    window: {
      label: () => opts.label ?? 'main',
      projectDir: () => state.projectDir,
      isOpen: () => state.projectDir !== null || state.singleFile,
      tabPaths: () => state.tabs,
      enterSingleFileMode: () => (state.singleFile = true),
      hideSidebar: () => (state.sidebar = false),
      openTab: (path, _file, shown) => {
        state.tabs.push(path);
        log.push(shown === false ? ['unshown tab', path] : ['tab', path]);
      },
      openProject: async (path) => {
        await opts.projectOpening;
        state.projectDir = path;
        log.push(['project', path]);
      },
      gotoLine: (line) => log.push(['goto', line]),
      createWindow: async (options: NewWindowOptions) => log.push(['window', options.label, options.url]),
      // A plug-in's page edits ".mood" files; a file without an extension is text unless it holds a NUL.
      opens: async (path) =>
        !(opts.refuses ?? []).includes(path) &&
        opensInTab(path, {
          claimed: async (name) => name.endsWith('.mood'),
          isTextFile: async (p) =>
            p in files
              ? { status: 'ok', data: !files[p].includes('\0') }
              : { status: 'error', error: `File not found: ${p}` },
        }),
      refuseFile: (path) => log.push(['refused', path]),
      prepareToOpen: () => log.push(['prepare']),
    },
    now: () => 1700,
    random: () => 42,
    console: {
      warn: (...args: unknown[]) => log.push(['warn', ...args]),
      error: (...args: unknown[]) => log.push(['error', ...args]),
    },
  });
  return { opens, log, state, pending };
}

describe('bidding for a file', () => {
  it.each<[string, { projectDir?: string; tabs?: string[] }, string, { canClaim: boolean; hasProject: boolean }]>([
    ['a folder that holds it', { projectDir: '/p' }, '/p/ch/1.md', { canClaim: true, hasProject: true }],
    ['a folder that does not', { projectDir: '/p' }, '/q/1.md', { canClaim: false, hasProject: true }],
    ['the folder itself', { projectDir: '/p' }, '/p', { canClaim: false, hasProject: true }],
    ['tabs from the same folder', { tabs: ['/c/a.md'] }, '/c/b.md', { canClaim: true, hasProject: false }],
    ['tabs from another folder', { tabs: ['/c/a.md'] }, '/c/sub/b.md', { canClaim: false, hasProject: false }],
    ['nothing open', {}, '/anywhere/x.md', { canClaim: true, hasProject: false }],
  ])('%s', (_name, window, path, expected) => {
    const w = { projectDir: () => window.projectDir ?? null, tabPaths: () => window.tabs ?? [] };
    expect(bidForFile(w, path)).toEqual(expected);
  });

  it('answers a bid request with this window’s label', async () => {
    const { opens, log } = makeWindow({ label: 'kestrane-1', projectDir: '/p' });
    await opens.onBidRequest({ bid_id: 7, path: '/p/a.md' });
    expect(log).toEqual([['bid', 7, 'kestrane-1', true, true]]);
  });
});

describe('window seeds', () => {
  it.each<[WindowSeed, string]>([
    [{}, 'index.html'],
    [{ project: '/p q' }, 'index.html#project=%2Fp+q'],
    [{ file: '/p/a.md', line: 42, col: 5 }, 'index.html#file=%2Fp%2Fa.md&line=42&col=5'],
    [{ project: '/p', file: '/p/a.md', line: 0, col: null }, 'index.html#project=%2Fp&file=%2Fp%2Fa.md'],
  ])('%j is addressed as %s and reads back', (seed, address) => {
    expect(seedAddress(seed)).toBe(address);
    const back = parseSeed(address.split('#')[1] ?? '');
    expect(back).toEqual({ project: seed.project ?? null, file: seed.file ?? null, line: seed.line || null });
  });

  it.each(['line=abc', 'line=-3', 'line=0'])('ignores an unusable line: %s', (fragment) => {
    expect(parseSeed(`file=/a.md&${fragment}`).line).toBeNull();
  });

  it('opens the seeded project, then its file at the line, and says it named something', async () => {
    const { opens, log } = makeWindow({ files: { '/p/a.md': 'x' } });
    expect(await opens.consumeSeed('project=%2Fp&file=%2Fp%2Fa.md&line=9')).toBe(true);
    expect(log).toEqual([
      ['project', '/p'],
      ['open', '/p/a.md'],
      ['tab', '/p/a.md'],
      ['goto', 9],
    ]);
    expect(await opens.consumeSeed('')).toBe(false);
  });

  it('names a seeded file that is not text to the writer and opens nothing', async () => {
    const { opens, log, state } = makeWindow({ files: { '/d/scan.pdf': '%PDF-1.7' } });
    expect(await opens.consumeSeed('file=%2Fd%2Fscan.pdf')).toBe(true);
    expect(log).toEqual([['refused', '/d/scan.pdf']]);
    expect(state.singleFile).toBe(false);
  });
});

describe('opening a file routed here', () => {
  it('opens a text file in single-file mode with the sidebar hidden, then jumps to the line', async () => {
    const { opens, log, state } = makeWindow({ files: { '/c/ch.md': '# Ch' } });
    await opens.onDeliver({ path: '/c/ch.md', line: 120, target_label: 'main' });
    expect(log).toEqual([
      ['open', '/c/ch.md'],
      ['tab', '/c/ch.md'],
      ['goto', 120],
    ]);
    expect(state).toMatchObject({ singleFile: true, sidebar: false });
  });

  it.each([
    ['another window’s delivery', { path: '/c/ch.md', line: 3, target_label: 'kestrane-9' }],
    ['a file that is not text', { path: '/c/book.PDF', line: null, target_label: 'main' }],
    ['an unreadable file', { path: '/c/gone.md', line: null, target_label: 'main' }],
  ])('ignores %s', async (_name, delivery) => {
    const { opens, log } = makeWindow({ files: { '/c/ch.md': '', '/c/book.PDF': '' } });
    await opens.onDeliver(delivery);
    expect(log).toEqual([]);
  });

  it('does not jump for line 0 and keeps a shown project', async () => {
    const { opens, log, state } = makeWindow({ projectDir: '/p', files: { '/p/a.md': '' } });
    expect(await opens.openFileInThisWindow('/p/a.md', 0)).toBe(true);
    expect(log).toEqual([
      ['open', '/p/a.md'],
      ['tab', '/p/a.md'],
    ]);
    expect(state).toMatchObject({ singleFile: false, sidebar: true });
  });
});

describe('opens from outside the window', () => {
  it('spawns a window for a file nobody claims', async () => {
    const { opens, log } = makeWindow({ label: 'kestrane-5', winner: null });
    await opens.routeFileOpen('/x/a.md', 42, 5, true);
    expect(log).toEqual([
      ['route', 'kestrane-5', '/x/a.md', 42, 5, true],
      ['window', 'kestrane-1700-42', 'index.html#file=%2Fx%2Fa.md&line=42&col=5'],
    ]);
  });

  it('names a file from a second launch that is not text to the writer, routes nothing for it, and routes a board', async () => {
    const { opens, log } = makeWindow({ winner: null });
    const files = [
      { path: '/d/scan.pdf', line: 2, col: null },
      { path: '/d/plot.kanban', line: null, col: null },
    ];
    await opens.onCliOpen({ files, folders: [], force_new_window: false, target_label: 'main' });
    expect(log).toEqual([
      ['refused', '/d/scan.pdf'],
      ['route', 'main', '/d/plot.kanban', null, null, false],
      ['window', 'kestrane-1700-42', 'index.html#file=%2Fd%2Fplot.kanban'],
    ]);
  });

  it('names a file from the first launch that is not text to the writer and opens a board here', async () => {
    const { opens, log, pending, state } = makeWindow({ winner: null, files: { '/d/plot.kanban': '{}' } });
    pending.files.push(
      { path: '/d/scan.pdf', line: null, col: null },
      { path: '/d/plot.kanban', line: null, col: null },
    );
    await opens.takePendingOpens();
    // Getting ready to open is the first launch's alone, and no open of its own.
    expect(log).toEqual([
      ['prepare'],
      ['refused', '/d/scan.pdf'],
      ['open', '/d/plot.kanban'],
      ['tab', '/d/plot.kanban'],
    ]);
    expect(state).toMatchObject({ singleFile: true, sidebar: false });
  });

  it('routes a file a plug-in edits and a text file without an extension, and names a binary one to the writer', async () => {
    const { opens, log } = makeWindow({ winner: 'main', files: { '/d/README': '# Read me\n', '/d/core': 'ELF\0\0' } });
    const files = ['/d/week.mood', '/d/README', '/d/core', '/d/gone'].map((path) => ({ path, line: null, col: null }));
    await opens.onCliOpen({ files, folders: [], force_new_window: false, target_label: 'main' });
    expect(log).toEqual([
      ['route', 'main', '/d/week.mood', null, null, false],
      ['route', 'main', '/d/README', null, null, false],
      ['refused', '/d/core'],
      // One that cannot be looked at is routed: reading it tells what is wrong.
      ['route', 'main', '/d/gone', null, null, false],
    ]);
    log.length = 0;
    expect(await opens.openFileInThisWindow('/d/README')).toBe(true);
    expect(await opens.openFileInThisWindow('/d/core')).toBe(false);
    expect(log).toEqual([
      ['open', '/d/README'],
      ['tab', '/d/README'],
    ]);
  });

  it('leaves a claimed file to its winner', async () => {
    const { opens, log } = makeWindow({ winner: 'kestrane-2' });
    await opens.routeFileOpen('/x/a.md');
    expect(log).toEqual([['route', 'main', '/x/a.md', null, null, false]]);
  });

  it('opens each folder of a second launch in a new window, then routes its files', async () => {
    const { opens, log } = makeWindow({ winner: 'main' });
    const files = [
      { path: '/d/a.md', line: 7, col: 2 },
      { path: '/d/b.md', line: null, col: null },
    ];
    await opens.onCliOpen({ files, folders: ['/n1', '/n2'], force_new_window: true, target_label: 'main' });
    expect(log).toEqual([
      ['window', 'kestrane-1700-42', 'index.html#project=%2Fn1'],
      ['window', 'kestrane-1700-42', 'index.html#project=%2Fn2'],
      ['route', 'main', '/d/a.md', 7, 2, true],
      ['route', 'main', '/d/b.md', null, null, true],
    ]);
    log.length = 0;
    await opens.onCliOpen({ files, folders: ['/n1'], force_new_window: false, target_label: 'kestrane-3' });
    expect(log).toEqual([]);
  });

  it('routes dropped files in order and opens dropped folders as projects', async () => {
    const { opens, log } = makeWindow({ winner: 'main' });
    await opens.onDrop({ paths: ['/d/a.md', '/novel', '/d/b.png', '/essays'], folders: ['/novel', '/essays'] });
    expect(log).toEqual([
      ['route', 'main', '/d/a.md', null, null, false],
      // Nothing was shown here yet: the first folder opens in this window.
      ['project', '/novel'],
      ['refused', '/d/b.png'],
      ['window', 'kestrane-1700-42', 'index.html#project=%2Fessays'],
    ]);
  });

  it('takes the first launch’s folders and files once: the first folder here, its file at the line', async () => {
    const { opens, log, pending } = makeWindow({ winner: 'main', files: { '/a/x.md': 'x' } });
    pending.projects.push('/a', '/b');
    pending.files.push({ path: '/a/x.md', line: 3, col: null });
    await opens.takePendingOpens();
    await opens.takePendingOpens();
    // The window gets ready once, before the first open; empty queues ask for nothing.
    expect(log).toEqual([
      ['prepare'],
      // The file in the first folder is read while that folder opens.
      ['open', '/a/x.md'],
      ['project', '/a'],
      ['window', 'kestrane-1700-42', 'index.html#project=%2Fb'],
      ['tab', '/a/x.md'],
      ['goto', 3],
    ]);
  });
});

describe('the first launch’s files', () => {
  const files = {
    '/p/a.md': 'a',
    '/p/b.md': 'b',
    '/p/c.md': 'c',
    '/q/x.md': 'x',
    '/c/a.md': 'a',
    '/c/b.md': 'b',
    '/d/x.md': 'x',
  };
  const queue = (...paths: [string, number | null][]) => paths.map(([path, line]) => ({ path, line, col: null }));

  it('this window claims open here in one step, the last one shown: no editor for a tab passed through; the others are routed', async () => {
    const { opens, log, pending } = makeWindow({
      projectDir: '/p',
      winner: null,
      files: { ...files, '/p/scan.pdf': '%PDF' },
    });
    pending.files.push(
      ...queue(
        ['/p/a.md', null],
        ['/q/x.md', null],
        ['/p/scan.pdf', null],
        ['/p/b.md', null],
        ['/p/gone.md', null],
        ['/p/c.md', 40],
      ),
    );
    await opens.takePendingOpens();
    expect(log.filter(([kind]) => kind !== 'prepare')).toEqual([
      ['open', '/p/a.md'],
      ['refused', '/p/scan.pdf'],
      ['open', '/p/b.md'],
      ['open', '/p/c.md'],
      // An unreadable file opens nowhere; the others keep their order.
      ['unshown tab', '/p/a.md'],
      ['unshown tab', '/p/b.md'],
      ['tab', '/p/c.md'],
      ['goto', 40],
      // Outside the folder: the router decides (here nobody claims it).
      ['route', 'main', '/q/x.md', null, null, false],
      ['window', 'kestrane-1700-42', 'index.html#file=%2Fq%2Fx.md'],
    ]);
  });

  it('with nothing open, the first file’s folder is claimed and files of another folder are routed', async () => {
    const { opens, log, pending, state } = makeWindow({ winner: 'kestrane-2', files });
    pending.files.push(...queue(['/c/a.md', null], ['/d/x.md', null], ['/c/b.md', null]));
    await opens.takePendingOpens();
    expect(log.filter(([kind]) => kind !== 'prepare' && kind !== 'open')).toEqual([
      ['unshown tab', '/c/a.md'],
      ['tab', '/c/b.md'],
      ['route', 'main', '/d/x.md', null, null, false],
    ]);
    expect(state).toMatchObject({ singleFile: true, sidebar: false });
  });

  it('the files that open in the launch’s folder are read while it opens, and open once it has', async () => {
    let opened = () => {};
    const projectOpening = new Promise<void>((resolve) => (opened = resolve));
    const { opens, log, pending } = makeWindow({ winner: null, files: { ...files, '/p/notes': 'n' }, projectOpening });
    pending.projects.push('/p');
    pending.files.push(...queue(['/p/a.md', null], ['/q/x.md', null], ['/p/notes', null], ['/p/b.md', 7]));
    const taking = opens.takePendingOpens();
    await vi.waitFor(() => expect(log).toContainEqual(['read', '/p/b.md']));
    // Only files that open in a tab by their name and lie in the folder; nothing is shown yet.
    expect(log.filter(([kind]) => kind !== 'open')).toEqual([['prepare'], ['read', '/p/a.md'], ['read', '/p/b.md']]);
    opened();
    await taking;
    expect(log.filter(([kind]) => kind === 'open' || kind === 'close')).toEqual([
      ['open', '/p/a.md'],
      ['open', '/p/b.md'],
      ['open', '/p/notes'],
    ]);
    expect(log.filter(([kind]) => kind !== 'open').slice(3)).toEqual([
      ['project', '/p'],
      // The file without an extension is read once the window has claimed it, as before.
      ['read', '/p/notes'],
      ['unshown tab', '/p/a.md'],
      ['unshown tab', '/p/notes'],
      ['tab', '/p/b.md'],
      ['goto', 7],
      ['route', 'main', '/q/x.md', null, null, false],
      ['window', 'kestrane-1700-42', 'index.html#file=%2Fq%2Fx.md'],
    ]);
  });

  it('a file read while the folder opens that the window then refuses is no longer followed', async () => {
    const { opens, log, pending } = makeWindow({ winner: null, files, refuses: ['/p/b.md'] });
    pending.projects.push('/p');
    pending.files.push(...queue(['/p/b.md', null], ['/p/a.md', null]));
    await opens.takePendingOpens();
    await vi.waitFor(() => expect(log).toContainEqual(['close', '/p/b.md']));
    expect(log.filter(([kind]) => kind === 'open' || kind === 'close' || kind === 'refused')).toEqual([
      ['open', '/p/b.md'],
      ['open', '/p/a.md'],
      ['refused', '/p/b.md'],
      ['close', '/p/b.md'],
    ]);
  });

  it('a file at a line before the last sends each file through the router, so each jump reaches its editor', async () => {
    const { opens, log, pending } = makeWindow({ projectDir: '/p', winner: 'main', files });
    pending.files.push(...queue(['/p/a.md', 5], ['/p/b.md', null]));
    await opens.takePendingOpens();
    expect(log.filter(([kind]) => kind !== 'prepare')).toEqual([
      ['route', 'main', '/p/a.md', 5, null, false],
      ['route', 'main', '/p/b.md', null, null, false],
    ]);
  });
});
