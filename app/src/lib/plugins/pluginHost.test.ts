// @vitest-environment node
import { describe, expect, it } from 'vitest';

import type { PluginInfo, PluginReplacementResult, RegisteredCommandInfo } from '../ipc/bindings';
import { editRequest, MAX_HANDLER_TEXT, navigationRequest, panelUrl } from './panelFrame';
import {
  applyReplacements,
  PluginHost,
  rebaseReplacements,
  type PaletteEntry,
  type PluginBackend,
  type PluginTarget,
} from './pluginHost.svelte';

const ok = <T>(data: T) => Promise.resolve({ status: 'ok' as const, data });
const fail = (error: string) => Promise.resolve({ status: 'error' as const, error });

function info(id: string, extra: Partial<PluginInfo> = {}): PluginInfo {
  return {
    id,
    name: id.toUpperCase(),
    version: '1',
    permissions: [],
    active: false,
    ui: null,
    description: null,
    author: null,
    icon: null,
    builtin: false,
    enabled: false,
    ...extra,
  };
}

function setup() {
  const calls: string[] = [];
  const state = { plugins: [info('kanban', { builtin: true })], commands: [] as RegisteredCommandInfo[] };
  let reply: PluginReplacementResult[] | string = [];
  /** What happens while the command runs (the writer typing on). */
  let meanwhile = () => {};
  let listed = 0;
  const backend: PluginBackend = {
    listPlugins: () => (listed++, ok(state.plugins.map((p) => ({ ...p })))),
    setPluginEnabled: (id, enabled) => {
      calls.push(`set ${id} ${enabled}`);
      state.plugins = state.plugins.map((p) => (p.id === id ? { ...p, enabled, active: enabled } : p));
      state.commands = enabled ? [{ plugin_id: id, command_id: 'sort', label: 'Sort' }] : [];
      return ok(null);
    },
    reloadPlugin: (id) => {
      calls.push(`reload ${id}`);
      state.plugins = state.plugins.map((p) => (p.id === id ? { ...p, active: true } : p));
      return ok(null);
    },
    getPluginCommands: () => ok(state.commands),
    setPluginDocumentState: (content, from, to, words) => (
      calls.push(`doc ${content} ${from} ${to} ${words}`),
      ok(null)
    ),
    invokePluginCommand: (p, c) => (
      calls.push(`invoke ${p} ${c}`),
      meanwhile(),
      typeof reply === 'string' ? fail(reply) : ok(reply)
    ),
    scaffoldPlugin: (id, name) => {
      calls.push(`scaffold ${id} ${name}`);
      if (id !== 'notes') return fail(`Invalid input: Plugin ID must match [a-z0-9][a-z0-9-]*, got '${id}'`);
      state.plugins = [...state.plugins, info('notes')];
      return ok('/p/notes');
    },
    getPluginsDir: () => ok('/p'),
    revealInFileManager: (path) => (calls.push(`reveal ${path}`), ok(null)),
  };
  const palette = new Map<string, PaletteEntry>();
  const notices: string[] = [];
  let target: PluginTarget | null = null;
  const host = new PluginHost({
    backend,
    palette: { register: (e) => palette.set(e.id, e), unregister: (id) => palette.delete(id) },
    target: () => target,
    recordEnabled: (id, enabled) => (calls.push(`record ${id} ${enabled}`), Promise.resolve()),
    panelLabel: (label) => `Toggle ${label}`,
    notify: (key, params, detail) => notices.push(`${key} ${JSON.stringify(params)} ${detail}`),
  });
  return {
    host,
    calls,
    palette,
    notices,
    state,
    listed: () => listed,
    setTarget: (t: PluginTarget | null) => (target = t),
    reply: (r: PluginReplacementResult[] | string) => (reply = r),
    whileRunning: (work: () => void) => (meanwhile = work),
  };
}

describe('applyReplacements', () => {
  it.each([
    ['replaces the selection', 'hello world', [{ from: 0, to: 5, text: 'HELLO' }], 'HELLO world'],
    [
      'applies several against the original text',
      'abcdef',
      [
        { from: 4, to: 6, text: 'X' },
        { from: 0, to: 1, text: 'Y' },
      ],
      'YbcdX',
    ],
    ['clamps offsets beyond the text and swaps reversed ones', 'abc', [{ from: 99, to: 1, text: '!' }], 'a!'],
    [
      'drops a replacement overlapping an earlier one',
      'abcdef',
      [
        { from: 0, to: 4, text: 'X' },
        { from: 2, to: 5, text: 'Y' },
      ],
      'Xef',
    ],
    ['inserts at an empty range', 'ab', [{ from: 1, to: 1, text: '-' }], 'a-b'],
  ])('%s', (_name, text, replacements, expected) => {
    expect(applyReplacements(text, replacements)).toBe(expected);
  });
});

describe('rebaseReplacements', () => {
  it.each([
    ['unchanged text keeps them as they are', 'abcdef', 'abcdef', [[1, 2]], [[1, 2]]],
    ['an insertion before shifts them', 'abcdef', 'XXabcdef', [[1, 2]], [[3, 4]]],
    ['an insertion after leaves them', 'abcdef', 'abcdefXX', [[1, 2]], [[1, 2]]],
    [
      'a deletion between two keeps both apart',
      'abcdef',
      'abef',
      [
        [0, 1],
        [5, 6],
      ],
      [
        [0, 1],
        [3, 4],
      ],
    ],
    [
      'touching the edited stretch refuses all',
      'abcdef',
      'abXdef',
      [
        [0, 1],
        [1, 3],
      ],
      null,
    ],
    ['an insertion inside a replaced range refuses all', 'abcdef', 'abcXdef', [[2, 4]], null],
    ['an insertion where the writer typed is kept', 'abcdef', 'abcXdef', [[3, 3]], [[3, 3]]],
  ])('%s', (_name, before, after, ranges, expected) => {
    const out = rebaseReplacements(
      before,
      after,
      ranges.map(([from, to]) => ({ from, to, text: '-' })),
    );
    expect(out === null ? null : out.map((r) => [r.from, r.to])).toEqual(expected);
  });
});

describe('PluginHost', () => {
  it('switching a plug-in on records it and puts its commands in the palette; off takes them out', async () => {
    const { host, calls, palette } = setup();
    await host.refresh();
    await host.setEnabled('kanban', true);
    expect(calls).toEqual(['set kanban true', 'record kanban true']);
    expect(host.plugins[0].active).toBe(true);
    expect([...palette.values()].map((e) => [e.id, e.label])).toEqual([['plugin:kanban:sort', 'KANBAN: Sort']]);
    await host.setEnabled('kanban', false);
    expect(palette.size).toBe(0);
  });

  it('a new plug-in is created, switched on and in the palette at once; a bad id answers with its message', async () => {
    const { host, calls, palette } = setup();
    expect(await host.create('notes', '  My Notes  ')).toBeNull();
    expect(calls).toEqual(['scaffold notes My Notes', 'set notes true', 'record notes true', 'reveal /p/notes']);
    expect(host.plugins.find((p) => p.id === 'notes')?.active).toBe(true);
    expect([...palette.keys()]).toEqual(['plugin:notes:sort']);
    expect(await host.create('No', '')).toBe("Invalid input: Plugin ID must match [a-z0-9][a-z0-9-]*, got 'No'");
    expect(calls.at(-1)).toBe('scaffold No null');
  });

  it('runs a command against the active document and applies its replacements through the document', async () => {
    const { host, calls, palette, setTarget, reply } = setup();
    await host.setEnabled('kanban', true);
    let text = 'one two';
    setTarget({ text, from: 4, to: 7, words: 2, current: () => text, setText: (next) => (text = next) });
    reply([{ from: 4, to: 7, text: 'TWO' }]);
    await palette.get('plugin:kanban:sort')!.handler();
    expect(calls.slice(-2)).toEqual(['doc one two 4 7 2', 'invoke kanban sort']);
    expect(text).toBe('one TWO');
  });

  it.each([
    ['typed before the change: kept, the change shifted', (t: string) => `> ${t}`, '> one TWO three', ''],
    ['typed after the change: kept', (t: string) => `${t}!`, 'one TWO three!', ''],
    ['deleted elsewhere: the change still lands', (t: string) => t.replace('one ', ''), 'TWO three', ''],
    [
      'typed inside the text the command replaces: nothing applied, the writer told',
      (t: string) => t.replace('two', 'twenty'),
      'one twenty three',
      'plugins.commandOutdated {"name":"KANBAN"} ',
    ],
  ])('the writer types while a command runs, %s', async (_name, typing, expected, notice) => {
    const { host, notices, setTarget, reply, whileRunning } = setup();
    await host.refresh();
    let text = 'one two three';
    setTarget({ text, from: 4, to: 7, words: 3, current: () => text, setText: (next) => (text = next) });
    reply([{ from: 4, to: 7, text: 'TWO' }]);
    whileRunning(() => (text = typing(text)));
    await host.run('kanban', 'sort');
    expect(text).toBe(expected);
    expect(notices.join('')).toBe(notice);
  });

  it('a failing command leaves the document alone and tells the writer', async () => {
    const { host, notices, setTarget, reply } = setup();
    await host.refresh();
    let changed = false;
    setTarget({ text: 'x', from: 0, to: 0, words: 1, current: () => 'x', setText: () => (changed = true) });
    reply('Command execution error: the script ran longer than 3000 ms and was stopped');
    await host.run('kanban', 'sort');
    expect(changed).toBe(false);
    expect(notices).toEqual([
      'plugins.commandFailed {"name":"KANBAN"} Command execution error: the script ran longer than 3000 ms and was stopped',
    ]);
  });

  it('start loads the plug-ins switched on earlier; file handlers come from the list', async () => {
    const { host, calls } = setup();
    const list = [
      info('canvas', {
        enabled: true,
        ui: { type: 'file-handler', entry: 'i.html', width: null, label: 'Canvas', file_extensions: ['.canvas'] },
      }),
      info('other', { ui: { type: 'panel', entry: 'p.html', width: null, label: null, file_extensions: null } }),
    ];
    (host as unknown as { plugins: PluginInfo[] }).plugins = list;
    const backend = host as unknown as { refresh: () => Promise<void> };
    backend.refresh = async () => {};
    await host.start();
    expect(calls).toEqual(['reload canvas']);
    expect(host.fileHandlers).toEqual([{ pluginId: 'canvas', label: 'Canvas', extension: '.canvas' }]);
  });

  it.each([
    ['lists the plug-ins once when none switched on waits to load', false, [], 1],
    ['lists them again after loading one switched on earlier', true, ['reload kanban'], 2],
  ])('start %s', async (_name, enabled, reloads, lists) => {
    const { host, calls, state, listed } = setup();
    state.plugins = [info('kanban', { builtin: true, enabled })];
    await host.start();
    expect(calls).toEqual(reloads);
    expect(listed()).toBe(lists);
    expect(host.plugins.map((p) => [p.id, p.active])).toEqual([['kanban', enabled]]);
  });
});

describe('plug-in panel frames', () => {
  it('are loaded only from inside the plug-in folder', () => {
    expect(panelUrl('/home/a/.kestrane/plugins/', 'mindmap', 'panel.html')).toBe(
      `asset://localhost/${encodeURIComponent('/home/a/.kestrane/plugins/mindmap/panel.html')}`,
    );
    expect(panelUrl('/p', 'mindmap', 'ui/panel.html')).not.toBeNull();
    for (const [id, entry] of [
      ['m', '../other/x.html'],
      ['m', '/etc/passwd'],
      ['m', 'a/../../x'],
      ['..', 'x.html'],
      ['m', 'a\\..\\x'],
      ['', 'x'],
    ]) {
      expect(panelUrl('/p', id, entry), `${id} ${entry}`).toBeNull();
    }
  });

  it('may only ask for a scroll to a position', () => {
    expect(navigationRequest({ type: 'kestrane:navigate', position: 12 })).toBe(12);
    for (const data of [
      null,
      'x',
      { type: 'kestrane:navigate', position: -1 },
      { type: 'kestrane:navigate', position: 1.5 },
      { type: 'kestrane:navigate', position: '3' },
      { type: 'invoke', command: 'read_file' },
    ]) {
      expect(navigationRequest(data)).toBeNull();
    }
  });
});

describe('plug-in file handlers', () => {
  const handler = (id: string, exts: string[], extra: Partial<PluginInfo> = { enabled: true }) =>
    info(id, {
      ui: { type: 'file-handler', entry: 'e.html', width: null, label: null, file_extensions: exts },
      ...extra,
    });
  const withPlugins = (plugins: PluginInfo[]) => {
    const { host } = setup();
    (host as unknown as { plugins: PluginInfo[] }).plugins = plugins;
    return host;
  };

  it('are found by the end of the lower-cased file name, the first plug-in switched on winning', () => {
    const host = withPlugins([
      handler('off', ['.mood'], { enabled: false }),
      handler('mood', ['.mood']),
      handler('other', ['.mood', '.x']),
      handler('empty', ['']),
    ]);
    expect(host.fileHandlerFor('Board.MOOD')).toEqual({ pluginId: 'mood', label: 'MOOD', entry: 'e.html' });
    expect(host.fileHandlerFor('a.x')?.pluginId).toBe('other');
    expect(host.fileHandlerFor('notes.md')).toBeNull();
    expect(host.fileHandlerFor('README')).toBeNull();
  });

  it('offer a new file of every kind they open while switched on, and the shipped ones always', () => {
    const host = withPlugins([
      handler('canvas', ['.canvas'], { builtin: true }),
      handler('mood', ['.mood']),
      handler('data', ['.mood.json']),
      handler('off', ['.off'], { enabled: false }),
      handler('empty', []),
    ]);
    // A kind no text extension covers opens too: in its plug-in's page.
    expect(host.fileHandlers).toEqual([
      { pluginId: 'canvas', label: 'CANVAS', extension: '.canvas' },
      { pluginId: 'mood', label: 'MOOD', extension: '.mood' },
      { pluginId: 'data', label: 'DATA', extension: '.mood.json' },
    ]);
    expect(host.fileHandlerFor('w.off')).toBeNull();
  });

  it('are known once the plug-ins are listed, asked for the list at most once', async () => {
    const { host, calls } = setup();
    let listings = 0;
    const list = host.refresh;
    (host as unknown as { refresh: () => Promise<void> }).refresh = () => (listings++, list());
    await Promise.all([host.whenListed(), host.whenListed()]);
    await host.whenListed();
    expect(listings).toBe(1);
    expect(host.plugins.map((p) => p.id)).toEqual(['kanban']);
    expect(calls).toEqual([]);
  });

  it('hand back only text, within a bound', () => {
    expect(editRequest({ type: 'kestrane:setText', text: 'new' })).toBe('new');
    expect(editRequest({ type: 'kestrane:setText', text: '' })).toBe('');
    for (const data of [
      null,
      { type: 'kestrane:setText', text: 5 },
      { type: 'kestrane:navigate', position: 1 },
      { type: 'kestrane:setText', text: 'x'.repeat(MAX_HANDLER_TEXT + 1) },
    ]) {
      expect(editRequest(data)).toBeNull();
    }
  });
});
