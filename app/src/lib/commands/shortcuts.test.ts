import { beforeEach, describe, expect, it, vi } from 'vitest';

import { displayShortcut } from '../shortcuts/display';
import { handleWindowKey, type KeyHandlerContext } from './keyHandler';
import { SHORTCUTS_STORAGE_KEY, ShortcutStore } from './shortcutStore.svelte';
import { appCommandEntry, APP_COMMAND_ORDER } from './appCommands';
import {
  ALL_COMMAND_IDS,
  APP_COMMAND_IDS,
  DEFAULT_SHORTCUTS,
  captureShortcut,
  matchesShortcut,
  shortcutConflicts,
  shortcutRowMatches,
} from './shortcuts';

function key(spec: string, code = ''): KeyboardEvent {
  // "ctrl+shift+B" -> modifiers and the key as the event reports it.
  const parts = spec.split('+');
  const k = parts.pop()!;
  const has = (m: string) => parts.includes(m);
  return new KeyboardEvent('keydown', {
    key: k === 'plus' ? '+' : k,
    code,
    ctrlKey: has('ctrl'),
    metaKey: has('meta'),
    altKey: has('alt'),
    shiftKey: has('shift'),
    cancelable: true,
  });
}

describe('matching a key press', () => {
  it.each([
    ['ctrl+shift+B', '', 'Cmd+Shift+B', true],
    ['meta+shift+b', '', 'Cmd+Shift+B', true],
    ['ctrl+B', '', 'Cmd+Shift+B', false],
    ['ctrl+alt+shift+B', '', 'Cmd+Shift+B', false],
    ['shift+B', '', 'Shift+B', true],
    ['ctrl+alt+∞', 'Digit5', 'Cmd+Alt+5', true],
    ['ctrl+alt+ß', 'KeyS', 'Cmd+Alt+S', true],
    ['ctrl+alt+ß', 'KeyD', 'Cmd+Alt+S', false],
    ['ctrl+\\', 'Backslash', 'Cmd+\\', true],
    ['ctrl+,', 'Comma', 'Cmd+,', true],
    ['ctrl+ ', 'Space', 'Cmd+Space', true],
    ['ctrl+Escape', 'Escape', 'cmd+escape', true],
    ['ctrl+plus', 'Equal', 'Cmd++', true],
    ['ctrl+B', '', '', false],
  ])('%s (%s) against %j: %s', (spec, code, shortcut, expected) => {
    expect(matchesShortcut(key(spec, code), shortcut)).toBe(expected);
  });
});

describe('recording a key press', () => {
  it.each([
    ['ctrl+shift+k', 'KeyK', 'Cmd+Shift+K'],
    ['meta+,', 'Comma', 'Cmd+,'],
    ['ctrl+ ', 'Space', 'Cmd+Space'],
    ['ctrl+alt+∞', 'Digit5', 'Cmd+Alt+5'],
    ['alt+shift+ArrowUp', 'ArrowUp', 'Alt+Shift+ArrowUp'],
    ['F5', 'F5', 'F5'],
    ['shift+Shift', 'ShiftLeft', null],
    ['ctrl+Control', 'ControlLeft', null],
    ['ctrl+shift+plus', 'Equal', 'Cmd+Shift++'],
  ])('%s gives %j', (spec, code, expected) => {
    expect(captureShortcut(key(spec, code))).toBe(expected);
  });
});

describe('showing a shortcut', () => {
  it.each([
    ['Cmd+Shift+B', false, 'Ctrl+Shift+B'],
    ['Shift+Alt+Cmd+K', false, 'Ctrl+Alt+Shift+K'],
    ['Cmd+Shift+B', true, '⇧⌘B'],
    ['Ctrl+Alt+Space', true, '⌃⌥␣'],
    ['Cmd+Escape', false, 'Ctrl+Esc'],
    ['', false, ''],
    ['Cmd+Shift++', false, 'Ctrl+Shift++'],
    ['Cmd++', true, '⌘+'],
    ['+', false, '+'],
  ])('%j on apple=%s is %j', (text, apple, shown) => expect(displayShortcut(text, apple)).toBe(shown));

  it.each([
    ['Toggle Outline', 'Cmd+Shift+1', 'Ctrl+Shift+1', 'out line', true],
    ['Toggle Outline', 'Cmd+Shift+1', 'Ctrl+Shift+1', 'ctrl+shift+1', true],
    ['Toggle Outline', 'Cmd+Shift+1', 'Ctrl+Shift+1', 'CMD+shift', true],
    ['Toggle Outline', 'Cmd+Shift+1', 'Ctrl+Shift+1', 'bold', false],
    ['Bold', 'Cmd+B', 'Ctrl+B', '   ', true],
  ])('the filter lets %j %j through for %j: %s', (label, stored, shown, query, expected) => {
    expect(shortcutRowMatches(label, stored, shown, query)).toBe(expected);
  });
});

describe('the shortcut store', () => {
  beforeEach(() => localStorage.clear());

  it('lays overrides over the defaults and stores every change', () => {
    localStorage.setItem(
      SHORTCUTS_STORAGE_KEY,
      JSON.stringify({ 'toggle-zen': 'Cmd+Shift+Z', 'go-to-line': '', unknown: 'Cmd+U' }),
    );
    const store = new ShortcutStore();
    expect([store.get('toggle-zen'), store.get('go-to-line'), store.get('new-file'), store.get('nothing')]).toEqual([
      'Cmd+Shift+Z',
      '',
      'Cmd+N',
      '',
    ]);
    expect(store.isCustomized('go-to-line')).toBe(true);

    store.set('new-file', 'Cmd+Alt+N');
    store.reset('toggle-zen');
    expect(JSON.parse(localStorage.getItem(SHORTCUTS_STORAGE_KEY)!)).toEqual({
      'go-to-line': '',
      unknown: 'Cmd+U',
      'new-file': 'Cmd+Alt+N',
    });
    expect(store.get('toggle-zen')).toBe('Cmd+Alt+Z');
    store.resetAll();
    expect(localStorage.getItem(SHORTCUTS_STORAGE_KEY)).toBe('{}');
    expect(store.get('go-to-line')).toBe('Cmd+G');
  });

  it.each(['{not json', '[1,2]', '"text"', 'null'])('reads %j as no overrides', (stored) => {
    localStorage.setItem(SHORTCUTS_STORAGE_KEY, stored);
    expect(new ShortcutStore().get('toggle-sidebar')).toBe('Cmd+Shift+B');
  });

  it('has 30 ids, 24 of them application commands, labelled in English until the root hands over its language', () => {
    const store = new ShortcutStore();
    expect([ALL_COMMAND_IDS.length, APP_COMMAND_IDS.length]).toEqual([30, 24]);
    expect(store.labels['toggle-sidebar']).toBe('Toggle Sidebar');
    store.useTranslation((k) => `<${k}>`);
    expect(store.labels['editor-bold']).toBe('<command.bold>');
  });

  it('takes every changeable key from the command table, each once', () => {
    const changeable = APP_COMMAND_ORDER.filter((id) => appCommandEntry(id)?.binding !== undefined);
    expect([...ALL_COMMAND_IDS].sort()).toEqual([...changeable].sort());
    expect(DEFAULT_SHORTCUTS.find((d) => d.id === 'editor-bold')).toEqual({
      id: 'editor-bold',
      labelKey: 'command.bold',
      shortcut: 'Cmd+B',
    });
  });

  it('finds the commands that share a key', () => {
    const conflicts = shortcutConflicts(
      new Map([
        ['a', 'Cmd+Shift+B'],
        ['b', 'shift+cmd+b'],
        ['c', 'Cmd+B'],
        ['d', ''],
        ['e', ''],
      ]),
    );
    expect(Object.fromEntries(conflicts)).toEqual({ a: ['b'], b: ['a'] });
  });
});

describe('the window key handler', () => {
  function context(
    overrides: Record<string, string> = {},
    recent: string[] = ['/p/one', '/p/two'],
    open: string | null = null,
  ) {
    const executed: string[] = [];
    const done: string[] = [];
    const store = new ShortcutStore(() => ({ getItem: () => JSON.stringify(overrides), setItem: () => {} }));
    const ctx: KeyHandlerContext = {
      execute: (id) => executed.push(id),
      shortcut: (id) => store.get(id),
      ids: store.allCommandIds,
      save: () => done.push('save'),
      cycleTab: (step) => done.push(`tab${step}`),
      zenMode: () => true,
      leaveZen: () => done.push('leave-zen'),
      zoomIn: () => done.push('zoom-in'),
      zoomOut: () => done.push('zoom-out'),
      resetZoom: () => done.push('zoom-reset'),
      openRecent: (n) => {
        const path = recent[n - 1];
        if (!path || path === open) return false;
        done.push(`open ${path}`);
        return true;
      },
    };
    return { ctx, executed, done };
  }

  it.each([
    ['ctrl+shift+N', 'KeyN', ['new-window'], []],
    ['ctrl+shift+F', 'KeyF', ['project-search'], []],
    ['ctrl+s', 'KeyS', [], ['save']],
    ['ctrl+shift+Tab', 'Tab', [], ['tab-1']],
    ['Escape', 'Escape', [], ['leave-zen']],
    ['ctrl+=', 'Equal', [], ['zoom-in']],
    ['ctrl+-', 'Minus', [], ['zoom-out']],
    ['ctrl+0', 'Digit0', [], ['zoom-reset']],
    ['ctrl+2', 'Digit2', [], ['open /p/two']],
    ['ctrl+shift+B', 'KeyB', ['toggle-sidebar'], []],
    ['meta+shift+B', 'KeyB', ['toggle-sidebar'], []],
    ['ctrl+alt+∞', 'Digit5', ['toggle-template'], []],
    ['ctrl+\\', 'Backslash', ['toggle-split'], []],
    ['ctrl+b', 'KeyB', ['editor-bold'], []],
    ['b', 'KeyB', [], []],
  ])('%s runs %j and does %j', (spec, code, executed, done) => {
    const run = context();
    const event = key(spec, code);
    handleWindowKey(event, run.ctx);
    expect(run.executed).toEqual(executed);
    expect(run.done).toEqual(done);
    expect(event.defaultPrevented).toBe(executed.length + done.length > 0);
  });

  it('lets Cmd+digit through when that recent project is missing or already open', () => {
    for (const [n, open] of [
      ['3', null],
      ['1', '/p/one'],
    ] as const) {
      const run = context({}, ['/p/one', '/p/two'], open);
      const event = key(`ctrl+${n}`, `Digit${n}`);
      handleWindowKey(event, run.ctx);
      expect([run.executed, run.done, event.defaultPrevented]).toEqual([[], [], false]);
    }
  });

  it('follows overrides at once, the earlier table entry winning a shared key', () => {
    const run = context({ 'toggle-zen': 'Cmd+Shift+B', 'toggle-sidebar': '', 'command-palette': 'Cmd+J' });
    handleWindowKey(key('ctrl+shift+B', 'KeyB'), run.ctx);
    handleWindowKey(key('ctrl+j', 'KeyJ'), run.ctx);
    handleWindowKey(key('ctrl+shift+P', 'KeyP'), run.ctx);
    expect(run.executed).toEqual(['toggle-zen', 'command-palette']);

    const shared = context({ 'toggle-zen': 'Cmd+Shift+B' });
    handleWindowKey(key('ctrl+shift+B', 'KeyB'), shared.ctx);
    expect(shared.executed).toEqual(['toggle-sidebar']);
  });

  it('runs nothing behind an open overlay but its own command, which closes it', () => {
    const run = context();
    run.ctx.overlayHolds = (action) => action !== 'toggle-mindmap';
    // A held key does nothing, nor its default action, but Escape (the overlay's
    // way out) and a digit (a recent project's, taken only when it opens one).
    for (const [spec, code, prevented] of [
      ['ctrl+2', 'Digit2', false],
      ['Escape', 'Escape', false],
      ['ctrl+0', 'Digit0', true],
      ['ctrl+s', 'KeyS', true],
      ['ctrl+w', 'KeyW', true],
      ['ctrl+Tab', 'Tab', true],
    ] as const) {
      const event = key(spec, code);
      handleWindowKey(event, run.ctx);
      expect([spec, event.defaultPrevented]).toEqual([spec, prevented]);
    }
    expect([run.executed, run.done]).toEqual([[], []]);
    handleWindowKey(key('ctrl+shift+M', 'KeyM'), run.ctx);
    expect([run.executed, run.done]).toEqual([['toggle-mindmap'], []]);
  });

  it('leaves Escape alone outside zen mode', () => {
    const run = context();
    run.ctx.zenMode = vi.fn(() => false);
    const event = key('Escape', 'Escape');
    handleWindowKey(event, run.ctx);
    expect([run.done, event.defaultPrevented]).toEqual([[], false]);
  });
});
