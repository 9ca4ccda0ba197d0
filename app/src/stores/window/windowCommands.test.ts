import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { commandRegistry } from '../../lib/commands/registry.svelte';
import { shortcutStore } from '../../lib/commands/shortcutStore.svelte';
import { composeWindow } from '../../composition.svelte';
import type { PaneEditor } from '../documents/editorPanes.svelte';
import { mindmap } from '../../lib/mindmap/mindmap.svelte';
import { diagnosticsBuiltIn } from '../../lib/diagnostics/builtIn';
import { omittedCommands } from './windowCommands';
import { palette } from '../../lib/commands/palette.svelte';
import { holdOverlay } from '../../lib/layout/overlayGate';
import type { TextQuestionText } from '../../lib/dialogs';

// A whole window, as the page composes it.
const window_ = composeWindow();
const { uiStore, editorPanes, goToLinePrompt, onMenuCommand, onWindowKey, registerWindowCommands } = window_;
registerWindowCommands();
afterEach(() => commandRegistry._resetDedupe());

const press = (init: KeyboardEventInit) => new KeyboardEvent('keydown', { cancelable: true, ...init });

describe('one key press reaching both the page and the menu', () => {
  it('toggles the sidebar once, in either order', () => {
    const before = uiStore.sidebarVisible;
    onMenuCommand('toggle-sidebar');
    onWindowKey(press({ key: 'B', code: 'KeyB', ctrlKey: true, shiftKey: true }));
    expect(uiStore.sidebarVisible).toBe(!before);
    commandRegistry._resetDedupe();
    onWindowKey(press({ key: 'B', code: 'KeyB', ctrlKey: true, shiftKey: true }));
    onMenuCommand('toggle-sidebar');
    expect(uiStore.sidebarVisible).toBe(before);
  });

  it('opens the palette once when the menu\u2019s copy of the key comes late, and the next press closes it', () => {
    vi.useFakeTimers();
    try {
      const ctrlShiftP = () => press({ key: 'P', code: 'KeyP', ctrlKey: true, shiftKey: true });
      onWindowKey(ctrlShiftP());
      vi.advanceTimersByTime(400);
      onMenuCommand('command-palette');
      expect(palette.open).toBe(true);
      vi.advanceTimersByTime(400);
      onMenuCommand('command-palette');
      onWindowKey(ctrlShiftP());
      expect(palette.open).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });

  it('stands aside while the settings screen records a key, and for keys a part of the page already took', () => {
    const before = uiStore.sidebarVisible;
    shortcutStore.recording = 'toggle-zen';
    onWindowKey(press({ key: 'B', code: 'KeyB', ctrlKey: true, shiftKey: true }));
    shortcutStore.recording = null;
    const taken = press({ key: 'B', code: 'KeyB', ctrlKey: true, shiftKey: true });
    taken.preventDefault();
    onWindowKey(taken);
    expect(uiStore.sidebarVisible).toBe(before);
  });

  it('leaves the mind map its keys while it is open', () => {
    uiStore.zoomIn();
    const zoomed = uiStore.zoomLevel;
    mindmap.open = true;
    onWindowKey(press({ key: '0', code: 'Digit0', ctrlKey: true }));
    mindmap.open = false;
    expect(uiStore.zoomLevel).toBe(zoomed);
    onWindowKey(press({ key: '0', code: 'Digit0', ctrlKey: true }));
    expect(uiStore.zoomLevel).toBe(1);
  });

  it('ignores the placeholder of an empty recent list', () => {
    const error = vi.spyOn(console, 'error');
    for (const id of ['open-recent:__none__', 'open-recent:', 'no-such-command']) onMenuCommand(id);
    expect(error).not.toHaveBeenCalled();
  });
});

describe('go to line', () => {
  it('asks in the writer\u2019s words and moves the active editor only for a usable answer', async () => {
    const jumps: number[] = [];
    const editor = { jumpToAbsoluteLine: (line: number) => jumps.push(line) } as unknown as PaneEditor;
    const asked: TextQuestionText[] = [];
    editorPanes.register('pane-1', editor);
    for (const answer of ['0', '-3', 'word', null, '', '12 lines'])
      await goToLinePrompt(async (question) => (asked.push(question), answer));
    expect(asked[0]).toEqual({ title: 'Go to Line', label: 'Go to line:', okLabel: 'OK', cancelLabel: 'Cancel' });
    editorPanes.unregister('pane-1', editor);
    await goToLinePrompt(async () => '5');
    expect(jumps).toEqual([12]);
  });

  it('asks once while its box is on its way, and jumps in the editor active when answered', async () => {
    const jumps: string[] = [];
    const editorOf = (name: string) =>
      ({ jumpToAbsoluteLine: (line: number) => jumps.push(`${name}:${line}`) }) as unknown as PaneEditor;
    const first = editorOf('first');
    editorPanes.register('pane-1', first);
    let answer: (text: string | null) => void = () => undefined;
    let asks = 0;
    const asking = goToLinePrompt(() => (asks++, new Promise((resolve) => (answer = resolve))));
    await vi.waitFor(() => expect(asks).toBe(1));
    await goToLinePrompt(async () => (asks++, '9'));
    expect(asks).toBe(1);
    // The tab changed under the box: the line is the one of the editor shown now.
    editorPanes.unregister('pane-1', first);
    editorPanes.register('pane-1', editorOf('second'));
    answer('3');
    await asking;
    expect(jumps).toEqual(['second:3']);
  });

  it('tells the writer when its box does not load, and asks again at the next press', async () => {
    const jumps: number[] = [];
    const editor = { jumpToAbsoluteLine: (line: number) => jumps.push(line) } as unknown as PaneEditor;
    editorPanes.register('pane-1', editor);
    window_.notices.reset();
    try {
      await goToLinePrompt(() => Promise.reject(new Error('Importing a module script failed.')));
      expect(window_.notices.items.map(({ text, detail }) => [text, detail])).toEqual([
        ['This part of the window could not be loaded.', 'Importing a module script failed.'],
      ]);
      await goToLinePrompt(async () => '4');
      expect(jumps).toEqual([4]);
    } finally {
      editorPanes.unregister('pane-1', editor);
      window_.notices.reset();
    }
  });
});

describe('the commands a build offers', () => {
  it('lists the editor diagnostics in test builds only, and the update check where the build has it', () => {
    expect([...omittedCommands(true, false)]).toEqual(['run-benchmark', 'run-scroll-test']);
    expect([...omittedCommands(false, true)]).toEqual(['check-for-updates']);
    expect([...omittedCommands(true, true)]).toEqual([]);
    // A release build says nothing, a test build says so; the page's development server has them.
    expect(diagnosticsBuiltIn({}, false)).toBe(false);
    expect(diagnosticsBuiltIn({ __KESTRANE_TEST_BUILD__: true }, false)).toBe(true);
    expect(diagnosticsBuiltIn(undefined, true)).toBe(true);
  });
});

describe('the split view', () => {
  it('ending it gives the keyboard to the editor that remains', () => {
    const { tabsStore, windowActions } = window_;
    const focus = vi.fn();
    const editor = { focus } as unknown as PaneEditor;
    editorPanes.register('pane-1', editor);
    try {
      windowActions.toggleSplit();
      tabsStore.setActivePane('pane-2');
      expect(focus).not.toHaveBeenCalled();
      windowActions.toggleSplit();
      expect([tabsStore.splitActive, tabsStore.activePaneId, focus.mock.calls.length]).toEqual([false, 'pane-1', 1]);
    } finally {
      editorPanes.unregister('pane-1', editor);
    }
  });
});

/** A key press as the default table writes its binding ("Cmd+Shift+B", "Cmd+\\"). */
function pressOf(binding: string): KeyboardEvent {
  const parts = binding.split('+');
  const key = parts.pop()!;
  const held = (modifier: string) => parts.some((part) => part.toLowerCase() === modifier);
  const letter = /^[a-z]$/i.test(key);
  const names: Record<string, string> = { '\\': 'Backslash', ',': 'Comma', '=': 'Equal', '-': 'Minus', Tab: 'Tab' };
  return press({
    key: letter ? (held('shift') ? key.toUpperCase() : key.toLowerCase()) : key,
    code: letter ? `Key${key.toUpperCase()}` : /^\d$/.test(key) ? `Digit${key}` : (names[key] ?? key),
    ctrlKey: held('cmd'),
    altKey: held('alt'),
    shiftKey: held('shift'),
  });
}

describe('an open dialog or overlay holds the window keys', () => {
  // Every key of the window: its fixed keys, then each command's key in the shortcut table.
  const keys: [action: string, binding: string][] = [
    ['new-window', 'Cmd+Shift+N'],
    ['save', 'Cmd+s'],
    ['project-search', 'Cmd+Shift+F'],
    ['cycle-tab', 'Cmd+Tab'],
    ['leave-zen', 'Escape'],
    ['zoom-in', 'Cmd+='],
    ['zoom-out', 'Cmd+-'],
    ['reset-zoom', 'Cmd+0'],
    // Cmd+digit, a recent project, is held alike (the key handler's own test has a recent list).
    ...shortcutStore.defaults
      .filter((entry) => entry.shortcut !== '')
      .map((entry): [string, string] => [entry.id, entry.shortcut]),
  ];

  const { windowRequests, aboutRequest, exportRequest, recoverable, fileOverlays } = window_;
  const { unsavedChanges, externalChanges, editorMenu } = window_;
  const held = (name: string) => {
    let release = () => {};
    return { open: () => void (release = holdOverlay(name)), close: () => release() };
  };
  // Every overlay, opened as the window opens it, and the commands that act
  // while it is open (its own, which close it).
  const overlays: [name: string, overlay: { open(): void; close(): void }, own: string[]][] = [
    [
      'the "Move to" dialog',
      { open: () => (fileOverlays.movePaletteSource = '/p/a.md'), close: fileOverlays.closeMovePalette },
      [],
    ],
    [
      'the unsaved-changes question',
      {
        open: () => void unsavedChanges.ask({ fileNames: 'a.md', saveLabel: 'Save' }),
        close: () => unsavedChanges.resolve('cancel'),
      },
      [],
    ],
    [
      'the outside-change question',
      (() => {
        let spy: { mockRestore(): void } | null = null;
        return {
          open: () => void (spy = vi.spyOn(externalChanges, 'conflictPath', 'get').mockReturnValue('/p/a.md')),
          close: () => spy?.mockRestore(),
        };
      })(),
      [],
    ],
    [
      'the recovery offer',
      { open: () => (recoverable.paths = ['/p/a.md']), close: () => (recoverable.paths = []) },
      [],
    ],
    ['New Project', { open: () => (windowRequests.newProject = 1), close: () => (windowRequests.newProject = 0) }, []],
    ['About', { open: () => (aboutRequest.open = true), close: () => (aboutRequest.open = false) }, []],
    ['Export', { open: () => (exportRequest.open = true), close: () => (exportRequest.open = false) }, []],
    [
      'Settings',
      { open: () => (uiStore.settingsOpen = true), close: () => (uiStore.settingsOpen = false) },
      ['open-settings'],
    ],
    ['the command palette', { open: palette.show, close: palette.close }, ['command-palette']],
    ['the mind map', { open: () => (mindmap.open = true), close: () => (mindmap.open = false) }, ['toggle-mindmap']],
    [
      "the editor's menu",
      { open: () => (editorMenu.current = {} as typeof editorMenu.current), close: () => (editorMenu.current = null) },
      [],
    ],
    // Those that keep their open state to themselves hold the gate while shown:
    // every dialog box (the ones above, a template, an update), the palette's box,
    // the menus of the tree, the templates and the boards, the share menu and its
    // publish dialog, the project switcher (whose digits open a recent project)
    // and project search (the working layout's, which zen mode replaces).
    ['a dialog box', held('dialog'), []],
    ["the palette's box", held('command-palette'), ['command-palette']],
    ['a menu', held('menu'), []],
    ["a board's menu", held('board-menu'), []],
    ['the share menu', held('share-menu'), []],
    ['the publish dialog', held('publish'), []],
    ['the project switcher', held('project-switcher'), ['switch-project', 'open-recent']],
    ['project search', held('project-search'), ['project-search']],
  ];

  let executed: string[] = [];
  const saved = vi.fn(async () => {});
  const editor = { saveCurrentFile: saved } as unknown as PaneEditor;
  beforeEach(() => {
    executed = [];
    vi.spyOn(commandRegistry, 'execute').mockImplementation((id) => void executed.push(id));
    editorPanes.register('pane-1', editor);
  });
  afterEach(() => {
    editorPanes.unregister('pane-1', editor);
    vi.restoreAllMocks();
    uiStore.zenMode = false;
    uiStore.resetZoom();
  });

  // What a key press did in the window: the commands it ran and the fixed actions it took.
  function pressKey(binding: string): string[] {
    executed = [];
    saved.mockClear();
    const cycled = vi.spyOn(window_.tabsStore, 'cycleActiveTab').mockImplementation(() => {});
    const zoom = uiStore.zoomLevel;
    uiStore.zenMode = binding === 'Escape';
    onWindowKey(pressOf(binding));
    const done = [...executed];
    if (saved.mock.calls.length > 0) done.push('save');
    if (cycled.mock.calls.length > 0) done.push('cycle-tab');
    if (binding === 'Escape' && !uiStore.zenMode) done.push('leave-zen');
    if (uiStore.zoomLevel !== zoom)
      done.push(uiStore.zoomLevel > zoom ? 'zoom-in' : uiStore.zoomLevel < zoom ? 'zoom-out' : '');
    uiStore.zenMode = false;
    cycled.mockRestore();
    return done;
  }

  it('acts on every window key while nothing is open', () => {
    // Each key in turn from a zoom of 1.1, so that resetting it shows too.
    for (const [action, binding] of keys) {
      uiStore.zoomIn();
      expect([action, pressKey(binding)]).toEqual([action, [action === 'reset-zoom' ? 'zoom-out' : action]]);
      uiStore.resetZoom();
    }
  });

  it.each(overlays)('%s: no window key and no menu command acts behind it but its own', (_name, overlay, own) => {
    overlay.open();
    try {
      for (const [action, binding] of keys) {
        uiStore.zoomIn();
        expect([action, pressKey(binding)]).toEqual([action, own.includes(action) ? [action] : []]);
        uiStore.resetZoom();
      }
      for (const command of commandRegistry.commands) {
        executed = [];
        onMenuCommand(command.id);
        expect([command.id, executed]).toEqual([command.id, own.includes(command.id) ? [command.id] : []]);
      }
    } finally {
      overlay.close();
    }
  });
});
