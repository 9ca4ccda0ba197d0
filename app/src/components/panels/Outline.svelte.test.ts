import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { i18n } from '../../lib/i18n';
import { flushSync, mount, unmount } from 'svelte';

import Outline from './Outline.svelte';
import type { PaneEditor } from '../../stores/documents/editorPanes.svelte';
import { EditorState } from '@codemirror/state';
import { currentHeadingIndex, moveSectionInEditor } from '../../lib/outline/moveInEditor';

// The texts this screen brings with it, loaded as the page loads them before it renders.
beforeAll(() => i18n.loadParts(['layout']));

let app: ReturnType<typeof mount> | null = null;
afterEach(async () => {
  if (app) await unmount(app);
  app = null;
  document.body.replaceChildren();
});

const headings = [
  { level: 1, text: 'One', from: 0 },
  { level: 3, text: 'Deep', from: 10 },
  { level: 1, text: 'Two', from: 20 },
];

function rows(): HTMLButtonElement[] {
  return [...document.querySelectorAll<HTMLButtonElement>('button.row')];
}

function drag(type: string, el: Element): void {
  const event = new Event(type, { bubbles: true, cancelable: true });
  el.dispatchEvent(event);
  flushSync();
}

describe('Outline', () => {
  it('shows "No headings found" for an empty list, and rows indented by level', () => {
    const props = $state({ headings: [] as typeof headings, onNavigate: vi.fn() });
    app = mount(Outline, { target: document.body, props });
    expect(document.body.textContent).toContain('No headings found');
    props.headings = headings;
    flushSync();
    expect(rows().map((r) => [r.textContent?.trim(), r.style.paddingLeft])).toEqual([
      ['One', '8px'],
      ['Deep', '40px'],
      ['Two', '8px'],
    ]);
  });

  it('navigates on click, and moves a dragged section onto another heading', () => {
    const onNavigate = vi.fn();
    const onMoveSection = vi.fn();
    app = mount(Outline, { target: document.body, props: { headings, onNavigate, onMoveSection } });
    rows()[1].click();
    expect(onNavigate).toHaveBeenCalledWith(10);

    drag('dragstart', rows()[2]);
    expect(rows()[2].classList.contains('dragging')).toBe(true);
    drag('dragover', rows()[2]);
    expect(rows()[2].classList.contains('drop-target')).toBe(false);
    drag('dragover', rows()[0]);
    expect(rows()[0].classList.contains('drop-target')).toBe(true);
    drag('drop', rows()[0]);
    expect(onMoveSection).toHaveBeenCalledWith(20, 0);
    expect(document.querySelector('.dragging, .drop-target')).toBeNull();

    drag('dragstart', rows()[0]);
    drag('drop', rows()[0]);
    expect(onMoveSection).toHaveBeenCalledTimes(1);
  });

  it('does not make rows draggable without a move handler', () => {
    app = mount(Outline, { target: document.body, props: { headings, onNavigate: vi.fn() } });
    expect(rows()[0].getAttribute('draggable')).toBe('false');
  });
});

describe('moveSectionInEditor', () => {
  const doc = '# A\n```\n# B\n';
  const editorOf = (text: string) => {
    const moveSection = vi.fn();
    const editor = { view: () => ({ state: { doc: { toString: () => text } } }), moveSection } as unknown as PaneEditor;
    return { editor, moveSection };
  };

  it('moves through the editor when sound, and tells why otherwise', async () => {
    const told: string[] = [];
    const fine = editorOf('# A\na\n# B\nb\n');
    expect(await moveSectionInEditor(fine.editor, 6, 0, (k) => told.push(k))).toBe(true);
    expect(fine.moveSection).toHaveBeenCalledWith(6, 0);

    const fenced = editorOf('# A\na\n# B\n```\nx\n');
    expect(await moveSectionInEditor(fenced.editor, 6, 0, (k) => told.push(k))).toBe(false);
    const stale = editorOf(doc);
    expect(await moveSectionInEditor(stale.editor, 8, 0, (k) => told.push(k))).toBe(false);
    expect(told).toEqual(['outline.moveOpenFence', 'outline.moveStale']);
    expect(fenced.moveSection).not.toHaveBeenCalled();
  });
});

describe('currentHeadingIndex', () => {
  it('follows the cursor to the last heading at or above its line', () => {
    const state = EditorState.create({ doc: 'intro\n# A\na\n## B\nb\n# C\n' });
    const editor = { view: () => ({ state }) } as unknown as PaneEditor;
    const offsets = [6, 12, 19];
    expect([1, 2, 3, 4, 5, 6].map((line) => currentHeadingIndex(editor, offsets, line))).toEqual([-1, 0, 0, 1, 1, 2]);
    expect(currentHeadingIndex(null, offsets, 3)).toBe(-1);
  });
});
