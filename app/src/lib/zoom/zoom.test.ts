import { beforeEach, describe, expect, it } from 'vitest';

import { UiStore } from '../../stores/settings/uiStore.svelte';
import { ZenNote } from '../layout/zenNote.svelte';
import { defaultZoomFor, initialiseZoom, normaliseZoom, screenFacts } from './zoom';

function storeWith(stored: Record<string, string> = {}) {
  for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
  const root = document.createElement('div');
  const store = new UiStore({
    storage: () => localStorage,
    applyTheme: () => {},
    root: () => root,
    prefersDark: () => false,
  });
  return { store, root };
}

beforeEach(() => localStorage.clear());

describe('zooming', () => {
  it.each([
    [1.9, 'in', 2],
    [2, 'in', 2],
    [0.6, 'out', 0.5],
    [0.5, 'out', 0.5],
  ] as const)('from %d %s gives %d', (start, direction, expected) => {
    const { store } = storeWith({ 'kestrane-zoom': String(start) });
    if (direction === 'in') store.zoomIn();
    else store.zoomOut();
    expect(store.zoomLevel).toBe(expected);
    expect(localStorage.getItem('kestrane-zoom')).toBe(String(expected));
    expect(localStorage.getItem('kestrane-zoom-user-set')).toBe('1');
  });

  it('reaches exactly 2 after ten steps in from 1, and back to 1 on reset', () => {
    const { store, root } = storeWith();
    for (let i = 0; i < 10; i++) store.zoomIn();
    expect(store.zoomLevel).toBe(2);
    expect([root.style.transform, root.style.width, root.style.height, root.style.transformOrigin]).toEqual([
      'scale(2)',
      '50%',
      '50%',
      'top left',
    ]);
    store.resetZoom();
    expect([store.zoomLevel, root.style.transform, root.style.width]).toEqual([1, '', '']);
  });

  it.each([
    [Number.NaN, 1],
    [Infinity, 1],
    [3, 2],
    [0.1, 0.5],
    [1.25, 1.3],
    [1.04, 1],
  ])('a level of %d is used as %d', (level, used) => expect(normaliseZoom(level)).toBe(used));

  it('stores a level it did not ask the writer for without marking it as theirs', () => {
    const { store } = storeWith({ 'kestrane-zoom': '3' });
    expect(store.zoomLevel).toBe(2);
    store.setZoom(store.zoomLevel);
    expect([localStorage.getItem('kestrane-zoom'), localStorage.getItem('kestrane-zoom-user-set')]).toEqual([
      '2',
      null,
    ]);
  });
});

describe('the zoom a profile starts with', () => {
  it.each([
    [screenFacts(3840, 0, 1), 1.2],
    [screenFacts(3840, 0, 2), 1],
    [screenFacts(2560, 0, 1), 1.1],
    [screenFacts(1920, 0, 1), 1],
    [screenFacts(undefined, 2600, Number.NaN), 1.1],
    [screenFacts(Number.NaN, undefined, 1), 1],
    [screenFacts(-5, undefined, 0), 1],
  ])('%j defaults to %d', (facts, level) => expect(defaultZoomFor(facts)).toBe(level));

  function start(stored: Record<string, string>, facts = screenFacts(2560, 0, 1)) {
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    const chosen: number[] = [];
    initialiseZoom(
      () => localStorage,
      facts,
      (level) => {
        chosen.push(level);
        localStorage.setItem('kestrane-zoom', String(level));
      },
    );
    return chosen;
  }

  it('chooses for the screen once, on the very first start', () => {
    expect(start({}, screenFacts(3840, 0, 1))).toEqual([1.2]);
    expect(start({}, screenFacts(1280, 0, 1))).toEqual([]);
    expect(localStorage.getItem('kestrane-zoom-auto-inited')).toBe('1');
  });

  it('keeps a level that was already stored', () => {
    expect(start({ 'kestrane-zoom': '1.4' }, screenFacts(3840, 0, 1))).toEqual([]);
  });

  it.each([
    [{ 'kestrane-zoom': '1.5', 'kestrane-zoom-auto-inited': '1' }, [1.1]],
    [{ 'kestrane-zoom': '1.25', 'kestrane-zoom-auto-inited': '1' }, [1.1]],
    [{ 'kestrane-zoom': '1.5', 'kestrane-zoom-auto-inited': '1', 'kestrane-zoom-user-set': '1' }, []],
    [{ 'kestrane-zoom': '1.4', 'kestrane-zoom-auto-inited': '1' }, []],
    [{ 'kestrane-zoom': '1.5', 'kestrane-zoom-auto-inited': '1', 'kestrane-zoom-dpi-v2-migrated': '1' }, []],
  ])('lowers an earlier automatic level once: %j', (stored, chosen) => {
    expect(start(stored)).toEqual(chosen);
    expect(localStorage.getItem('kestrane-zoom-dpi-v2-migrated')).toBe('1');
    expect(start({})).toEqual([]);
  });
});

describe('the zen word count', () => {
  it('shows on activity and goes 3 s after the last', () => {
    const pending = new Map<number, () => void>();
    let next = 0;
    const note = new ZenNote({
      set: (cb) => (pending.set(++next, cb), next),
      clear: (h) => pending.delete(h as number),
    });
    note.activity();
    note.activity();
    expect([note.visible, pending.size]).toEqual([true, 1]);
    for (const fire of pending.values()) fire();
    expect(note.visible).toBe(false);
  });
});
