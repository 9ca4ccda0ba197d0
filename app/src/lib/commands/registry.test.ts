// @vitest-environment node
import { beforeAll, describe, expect, it, vi } from 'vitest';

import { Translator } from '../i18n';
import { MENU_ITEMS } from '../ipc/bindings';
import { registerAppCommands, APP_COMMAND_ORDER, type AppActions } from './appCommands';
import { parseGotoLine } from './gotoLine';
import { PaletteState } from './palette.svelte';
import { CommandRegistry, TWIN_MS, secondaryLabel, type CommandSource } from './registry.svelte';
import { DEFAULT_SHORTCUTS } from './shortcuts';

// The ids the native menu's items send (besides the recent projects).
const MENU_ITEM_IDS = MENU_ITEMS.map((item) => item.id);

function clockedRegistry() {
  let now = 1_000;
  const registry = new CommandRegistry(() => now);
  return { registry, advance: (ms: number) => (now += ms) };
}

describe('running a command by id', () => {
  // Runs as [way, ms since the last]; one key press reaches the page and the
  // native menu both, in either order, the menu's copy late on a busy machine.
  it.each<[string, [CommandSource, number][], number]>([
    [
      'one press, page first',
      [
        ['key', 0],
        ['menu', 30],
      ],
      1,
    ],
    [
      'one press, menu first',
      [
        ['menu', 0],
        ['key', 30],
      ],
      1,
    ],
    [
      'one press, the menu late',
      [
        ['key', 0],
        ['menu', 400],
      ],
      1,
    ],
    [
      'one press, the copy later than its limit',
      [
        ['key', 0],
        ['menu', TWIN_MS],
      ],
      2,
    ],
    [
      'two presses the page alone sees',
      [
        ['key', 0],
        ['key', 20],
      ],
      2,
    ],
    [
      'two presses the menu alone sees',
      [
        ['menu', 0],
        ['menu', 300],
      ],
      2,
    ],
    [
      'two presses, copies in turn',
      [
        ['key', 0],
        ['menu', 300],
        ['key', 100],
        ['menu', 300],
      ],
      2,
    ],
    [
      'two presses, the menu behind both',
      [
        ['key', 0],
        ['key', 150],
        ['menu', 300],
        ['menu', 10],
      ],
      2,
    ],
  ])('%s', (_name, runs, times) => {
    const { registry, advance } = clockedRegistry();
    const handler = vi.fn();
    registry.register({ id: 'toggle-sidebar', label: 'Toggle Sidebar', shortcut: '', handler });
    for (const [from, gap] of runs) {
      advance(gap);
      registry.execute('toggle-sidebar', from);
    }
    expect(handler).toHaveBeenCalledTimes(times);
  });

  it('keeps ids apart, pairs the copies of unknown ids too, and forgets all on reset', () => {
    const { registry, advance } = clockedRegistry();
    const a = vi.fn();
    const b = vi.fn();
    registry.register({ id: 'a', label: 'A', shortcut: '', handler: a });
    registry.register({ id: 'b', label: 'B', shortcut: '', handler: b });
    registry.execute('a', 'key');
    registry.execute('b', 'menu');
    expect([a.mock.calls.length, b.mock.calls.length]).toEqual([1, 1]);

    registry.execute('nobody', 'key');
    advance(10);
    registry.register({ id: 'nobody', label: 'Late', shortcut: '', handler: a });
    registry.execute('nobody', 'menu');
    expect(a).toHaveBeenCalledTimes(1);

    registry.execute('a', 'menu');
    expect(a).toHaveBeenCalledTimes(1);
    registry.execute('a', 'key');
    registry._resetDedupe();
    registry.execute('a', 'menu');
    expect(a).toHaveBeenCalledTimes(3);
  });

  it('does not wait for an asynchronous handler', () => {
    const { registry } = clockedRegistry();
    let settled = false;
    registry.register({
      id: 'slow',
      label: 'Slow',
      shortcut: '',
      handler: () => new Promise(() => {}).then(() => (settled = true)),
    });
    expect(() => registry.execute('slow', 'key')).not.toThrow();
    expect(settled).toBe(false);
  });

  it('keeps the first registration of an id', () => {
    const { registry } = clockedRegistry();
    const first = vi.fn();
    registry.register({ id: 'x', label: 'First', shortcut: 'Cmd+1', handler: first });
    registry.register({ id: 'x', label: 'Second', shortcut: '', handler: vi.fn() });
    registry.execute('x', 'menu');
    expect(registry.commands.map((c) => c.label)).toEqual(['First']);
    expect(first).toHaveBeenCalledOnce();
  });
});

describe('searching', () => {
  const { registry } = clockedRegistry();
  for (const [id, label] of [
    ['toggle-sidebar', 'Toggle Sidebar'],
    ['toggle-split', 'Toggle Split View'],
    ['side-x', 'Sidecar'],
  ]) {
    registry.register({
      id,
      label,
      shortcut: '',
      handler: () => {},
      secondaryLabelFn: () => (id === 'toggle-sidebar' ? '切换侧边栏' : label),
    });
  }

  it.each([
    ['', ['toggle-sidebar', 'toggle-split', 'side-x']],
    ['   ', ['toggle-sidebar', 'toggle-split', 'side-x']],
    ['SIDE', ['toggle-sidebar', 'side-x']],
    [' side', ['toggle-sidebar']],
    [' toggle', []],
    ['侧边栏', ['toggle-sidebar']],
    ['zzz', []],
  ])('%j finds %j in registration order', (query, ids) => {
    expect(registry.search(query).map((c) => c.id)).toEqual(ids);
  });

  it('shows a secondary label only when it differs from the label', () => {
    expect(registry.commands.map(secondaryLabel)).toEqual(['切换侧边栏', undefined, undefined]);
  });
});

describe('the application commands', () => {
  const translator = new Translator({
    storage: () => localStorage,
    systemLanguage: () => 'en',
    loaders: { 'zh-CN': () => import('../i18n/zh-CN').then((m) => m.zhCN) },
  });
  beforeAll(() => translator.preloadAll());

  function registered(locale: 'en' | 'zh-CN' = 'en') {
    const { registry } = clockedRegistry();
    const calls: string[] = [];
    const actions = new Proxy({} as AppActions, {
      get: (_target, name: string) => (arg?: string) => calls.push(arg === undefined ? name : `${name}:${arg}`),
    });
    registerAppCommands(registry, actions, { locale: () => locale, text: translator.tIn }, (id) =>
      id === 'toggle-sidebar' ? 'Cmd+J' : (DEFAULT_SHORTCUTS.find((d) => d.id === id)?.shortcut ?? ''),
    );
    return { registry, calls };
  }

  it('registers every id once, with every shortcut table id and every menu item id among them', () => {
    const { registry } = registered();
    const ids = registry.commands.map((c) => c.id);
    expect(ids).toEqual(APP_COMMAND_ORDER);
    expect(ids).toHaveLength(45);
    expect(new Set(ids).size).toBe(45);
    for (const { id } of DEFAULT_SHORTCUTS) expect(ids).toContain(id);
    for (const id of MENU_ITEM_IDS) expect(ids).toContain(id);
  });

  it('leaves out the commands the build has not (the update check) and keeps the rest in order', () => {
    const { registry } = clockedRegistry();
    registerAppCommands(
      registry,
      {} as AppActions,
      { locale: () => 'en', text: translator.tIn },
      () => '',
      {},
      new Set(['check-for-updates']),
    );
    const ids = registry.commands.map((c) => c.id);
    expect(ids).toEqual(APP_COMMAND_ORDER.filter((id) => id !== 'check-for-updates'));
    expect(registry.find('about')!.label).toBe('About Kestrane');
  });

  it('takes labels in the current language, the other language as second line, and the live binding as shortcut', () => {
    const { registry } = registered();
    const sidebar = registry.find('toggle-sidebar')!;
    expect([sidebar.label, secondaryLabel(sidebar), sidebar.shortcut]).toEqual([
      'Toggle Sidebar',
      '切换侧边栏',
      'Cmd+J',
    ]);
    expect(registry.find('project-search')!.shortcut).toBe('Cmd+Shift+F');
    expect(registry.find('new-project')!.shortcut).toBe('');
    const shim = registry.find('install-cli-shim')!;
    expect([shim.label, secondaryLabel(shim)]).toEqual([
      "Install 'kestrane' Command in PATH",
      "在 PATH 中安装 'kestrane' 命令",
    ]);
    expect(registry.search('侧边栏').map((c) => c.id)).toEqual(['toggle-sidebar']);

    const chinese = registered('zh-CN').registry.find('toggle-sidebar')!;
    expect([chinese.label, secondaryLabel(chinese)]).toEqual(['切换侧边栏', 'Toggle Sidebar']);
    // Every command has its Chinese label, the diagnostics and the uploads too.
    const untranslated = registered('zh-CN').registry.commands.filter((c) => /^[\x20-\x7e]*$/.test(c.label));
    expect(untranslated.map((c) => c.id)).toEqual([]);
  });

  it('follows a switch of language at once: label, second line and search', () => {
    let locale: 'en' | 'zh-CN' = 'en';
    const { registry } = clockedRegistry();
    registerAppCommands(registry, {} as AppActions, { locale: () => locale, text: translator.tIn }, () => '');
    const stats = registry.find('toggle-stats')!;
    expect([stats.label, secondaryLabel(stats)]).toEqual(['Toggle Writing Stats', '切换写作统计']);
    locale = 'zh-CN';
    expect([stats.label, secondaryLabel(stats)]).toEqual(['切换写作统计', 'Toggle Writing Stats']);
    // Either language finds it.
    expect(registry.search('写作统计').map((c) => c.id)).toEqual(['toggle-stats']);
    expect(registry.search('writing stats').map((c) => c.id)).toEqual(['toggle-stats']);
  });

  it.each<['en' | 'zh-CN', string, string]>([
    ['en', '专注', 'toggle-zen'],
    ['zh-CN', '专注', 'toggle-zen'],
    ['zh-CN', 'focus', 'toggle-zen'],
    ['en', 'distraction', 'toggle-zen'],
    ['en', '字数', 'toggle-stats'],
    ['zh-CN', 'word count', 'toggle-stats'],
    ['en', '备份', 'toggle-snapshot'],
    ['zh-CN', 'backup', 'toggle-snapshot'],
    ['en', 'docx', 'export-project'],
    ['zh-CN', '分屏', 'toggle-split'],
    ['en', 'preferences', 'open-settings'],
  ])('in %s, the palette search %j finds %s by the words writers use', (locale, query, id) => {
    const { registry } = registered(locale);
    expect(registry.search(query.toLowerCase()).map((c) => c.id)).toContain(id);
  });

  it('runs the matching action, and says so when a feature is missing', () => {
    const { registry, calls } = registered();
    for (const id of ['toggle-sidebar', 'editor-bold', 'open-settings', 'export-project']) registry.execute(id, 'menu');
    expect(calls).toEqual(['toggleSidebar', 'bold', 'toggleSettings', 'unavailable:Export Project']);
  });
});

describe('the palette', () => {
  function paletteWith(labels: string[]) {
    const { registry } = clockedRegistry();
    const ran: string[] = [];
    for (const label of labels) registry.register({ id: label, label, shortcut: '', handler: () => ran.push(label) });
    const state = new PaletteState(registry);
    state.show();
    return { state, ran };
  }

  it('moves the highlight within the list and back to the first on a new query', () => {
    const { state } = paletteWith(['Alpha', 'Beta', 'Gamma']);
    state.up();
    expect(state.highlighted).toBe(0);
    state.down();
    state.down();
    state.down();
    expect(state.highlighted).toBe(2);
    state.query = 'a';
    expect(state.highlighted).toBe(0);
  });

  it('runs the highlighted command directly and closes, even right after the registry ran it', () => {
    const { state, ran } = paletteWith(['Alpha', 'Beta']);
    state.down();
    state.run();
    expect(ran).toEqual(['Beta']);
    expect(state.open).toBe(false);
  });

  it('with no match has no highlighted row and Enter does nothing', () => {
    const { state, ran } = paletteWith(['Alpha']);
    state.query = 'zzz';
    state.down();
    expect(state.highlighted).toBe(-1);
    state.run();
    expect(ran).toEqual([]);
    expect(state.open).toBe(true);
  });
});

describe('the go-to-line answer', () => {
  it.each([
    ['12', 12],
    ['  7', 7],
    ['12abc', 12],
    ['0', null],
    ['-3', null],
    ['word', null],
    ['', null],
    [null, null],
  ])('%j gives %j', (answer, line) => expect(parseGotoLine(answer)).toBe(line));
});
