import { beforeEach, describe, expect, it, vi } from 'vitest';

import type { Theme } from '../../lib/themes';
import { UiStore } from './uiStore.svelte';
import { DEFAULT_EDITOR_SETTINGS } from '../../lib/settings/viewPreferences';

function makeStore(stored: Record<string, string> = {}, prefersDark = false) {
  for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
  const applied: Theme[] = [];
  const root = document.createElement('div');
  const store = new UiStore({
    storage: () => localStorage,
    applyTheme: (theme) => applied.push(theme),
    root: () => root,
    prefersDark: () => prefersDark,
  });
  return { store, applied, root };
}

beforeEach(() => localStorage.clear());

describe('stored sizes', () => {
  it.each([
    ['kestrane-sidebar-width', '1000', 'sidebarWidth', 480],
    ['kestrane-sidebar-width', 'abc', 'sidebarWidth', 240],
    ['kestrane-sidebar-width', '', 'sidebarWidth', 240],
    ['kestrane-sidebar-width', '263.5', 'sidebarWidth', 263.5],
    ['kestrane-right-panel-width', '100', 'rightPanelWidth', 180],
    ['kestrane-right-panel-width', 'Infinity', 'rightPanelWidth', 280],
    ['kestrane-split-ratio', '0.05', 'splitRatio', 0.2],
    ['kestrane-split-ratio', '0.4637', 'splitRatio', 0.4637],
    ['kestrane-zoom', '3', 'zoomLevel', 2],
  ] as const)('%s = %j starts %s at %d', (key, value, field, expected) => {
    expect(makeStore({ [key]: value }).store[field]).toBe(expected);
  });

  it('starts from the defaults when storage cannot be read', () => {
    const store = new UiStore({
      storage: () => {
        throw new Error('storage disabled');
      },
      applyTheme: () => {},
      root: () => document.createElement('div'),
      prefersDark: () => false,
    });
    expect([store.sidebarWidth, store.rightPanelWidth, store.splitRatio, store.zoomLevel]).toEqual([240, 280, 0.5, 1]);
    expect(store.themeId).toBe('system');
    expect(store.editorSettings).toEqual(DEFAULT_EDITOR_SETTINGS);
  });

  it('clamps what a drag asks for and stores the clamped number as text', () => {
    const { store } = makeStore();
    store.setSidebarWidth(100);
    store.setRightPanelWidth(263.5);
    store.setSplitRatio(0.95);
    expect([store.sidebarWidth, store.rightPanelWidth, store.splitRatio]).toEqual([160, 263.5, 0.8]);
    expect(localStorage.getItem('kestrane-sidebar-width')).toBe('160');
    expect(localStorage.getItem('kestrane-right-panel-width')).toBe('263.5');
    expect(localStorage.getItem('kestrane-split-ratio')).toBe('0.8');
    // The next window starts with them.
    expect(makeStore().store.rightPanelWidth).toBe(263.5);
  });
});

describe('panels', () => {
  it('keeps at most one built-in right panel open, independent of the outline', () => {
    const { store } = makeStore();
    store.toggleOutline();
    store.toggleDraft();
    expect([store.outlineVisible, store.draftVisible]).toEqual([true, true]);
    store.toggleSnapshot();
    expect([store.outlineVisible, store.draftVisible, store.snapshotVisible]).toEqual([true, false, true]);
    store.toggleSnapshot();
    expect(store.activeRightPanel).toBeNull();
    expect(store.outlineVisible).toBe(true);
  });
});

describe('editor settings', () => {
  it('lays stored keys over the defaults and keeps keys it does not know', () => {
    const { store } = makeStore({ 'kestrane-settings': '{"fontSize": 20, "futureKey": "kept"}' });
    expect(store.editorSettings).toEqual({ ...DEFAULT_EDITOR_SETTINGS, fontSize: 20, futureKey: 'kept' });
  });

  it.each(['{not json', '[1,2]', 'null'])('uses the defaults for %s', (stored) => {
    expect(makeStore({ 'kestrane-settings': stored }).store.editorSettings).toEqual(DEFAULT_EDITOR_SETTINGS);
  });

  it('writes the whole record when one setting changes and puts the typography on the root', () => {
    const { store, root } = makeStore();
    store.updateEditorSettings({ lineHeight: 2 });
    const written = JSON.parse(localStorage.getItem('kestrane-settings')!);
    expect(Object.keys(written)).toHaveLength(8);
    expect(written.lineHeight).toBe(2);
    expect(root.style.getPropertyValue('--kestrane-editor-line-height')).toBe('2');
    expect(root.style.getPropertyValue('--kestrane-editor-font-size')).toBe('16px');
    expect(root.style.getPropertyValue('--kestrane-editor-max-width')).toBe('720px');
    expect(root.style.getPropertyValue('--kestrane-editor-font')).toContain('LXGW WenKai Screen');
  });
});

describe('theme', () => {
  it('starts from the stored id and stores a new choice before applying it', () => {
    const { store, applied } = makeStore({ 'kestrane-theme': 'nord' });
    expect(store.currentTheme.id).toBe('nord');
    store.setTheme('sepia');
    expect(localStorage.getItem('kestrane-theme')).toBe('sepia');
    expect(applied.map((t) => t.id)).toEqual(['sepia']);
  });

  it('follows the system preference only while "system" is chosen', () => {
    let dark = false;
    const listeners: (() => void)[] = [];
    const query = { addEventListener: (_: string, f: () => void) => listeners.push(f), removeEventListener: vi.fn() };
    const applied: string[] = [];
    const store = new UiStore({
      storage: () => localStorage,
      applyTheme: (theme) => applied.push(theme.id),
      root: () => document.createElement('div'),
      prefersDark: () => dark,
    });
    expect(store.currentTheme.id).toBe('light');
    store.followSystemTheme(query as unknown as MediaQueryList);
    dark = true;
    listeners.forEach((f) => f());
    expect(store.currentTheme.id).toBe('dark');
    store.setTheme('github');
    dark = false;
    listeners.forEach((f) => f());
    expect(applied).toEqual(['dark', 'github']);
  });

  it('leaves the theme unapplied when the choice cannot be stored', () => {
    const applied: string[] = [];
    const store = new UiStore({
      storage: () => ({
        getItem: () => null,
        setItem: () => {
          throw new Error('quota');
        },
      }),
      applyTheme: (theme) => applied.push(theme.id),
      root: () => document.createElement('div'),
      prefersDark: () => false,
    });
    expect(() => store.setTheme('dracula')).toThrow('quota');
    expect([store.themeId, store.currentTheme.id]).toEqual(['dracula', 'dracula']);
    expect(applied).toEqual([]);
  });
});
