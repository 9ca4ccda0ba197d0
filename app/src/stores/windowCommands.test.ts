import { afterEach, describe, expect, it, vi } from 'vitest';

import { commandRegistry } from '../lib/commands/registry.svelte';
import { shortcutStore } from '../lib/commands/shortcutStore.svelte';
import { composeWindow } from '../composition.svelte';
import type { PaneEditor } from './editorPanes.svelte';
import { mindmap } from '../lib/mindmap/mindmap.svelte';
import { diagnosticsBuiltIn } from '../lib/diagnostics/builtIn';
import { omittedCommands } from './windowCommands';

// A whole window, as the page composes it.
const { uiStore, editorPanes, goToLinePrompt, onMenuCommand, onWindowKey, registerWindowCommands } = composeWindow();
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

  it('leaves the mind map its own keys while it is open', () => {
    uiStore.zoomIn();
    const zoomed = uiStore.zoomLevel;
    mindmap.open = true;
    const fit = press({ key: '0', code: 'Digit0', ctrlKey: true });
    onWindowKey(fit);
    expect([uiStore.zoomLevel, fit.defaultPrevented]).toEqual([zoomed, false]);
    mindmap.open = false;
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
  it('moves the active editor only for a usable answer', () => {
    const jumps: number[] = [];
    const editor = { jumpToAbsoluteLine: (line: number) => jumps.push(line) } as unknown as PaneEditor;
    editorPanes.register('pane-1', editor);
    for (const answer of ['0', '-3', 'word', null, '', '12 lines']) goToLinePrompt(() => answer);
    editorPanes.unregister('pane-1', editor);
    goToLinePrompt(() => '5');
    expect(jumps).toEqual([12]);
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
