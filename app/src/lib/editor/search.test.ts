import { EditorSelection } from '@codemirror/state';
import { EditorView, runScopeHandlers } from '@codemirror/view';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { buildEditorExtensions, createEditorState } from './extensions';
import { highlightMatchesCompartment, loadSearch, searchLoaded } from './search';

// The search package is loaded once per page, so these cases run in order:
// first a page that has not loaded it, then the same page once it has.

afterEach(() => document.body.replaceChildren());

function editor(text: string, extensions = buildEditorExtensions({})): EditorView {
  return new EditorView({ state: createEditorState(text, extensions), parent: document.body });
}

function press(view: EditorView, key: string, mods: { ctrlKey?: boolean; shiftKey?: boolean } = {}): boolean {
  return runScopeHandlers(view, new KeyboardEvent('keydown', { key, ...mods }), 'editor');
}

const panel = () => document.querySelector('.cm-search');

describe('the find bar and its keys, loaded on first use', () => {
  it('is not loaded with the editor, and keys that need nothing of it go on', () => {
    const view = editor('one two one');
    expect(searchLoaded()).toBe(false);
    expect(press(view, 'Escape')).toBe(false);
    // Selecting every occurrence of nothing selected is nothing to take.
    expect(press(view, 'L', { ctrlKey: true, shiftKey: true })).toBe(false);
    expect(searchLoaded()).toBe(false);
  });

  it('opens the find bar on the first Ctrl+F and highlights the first selection, as the package arrives', async () => {
    const view = editor('one two one');
    view.dispatch({ selection: EditorSelection.single(0, 3) });
    expect(press(view, 'f', { ctrlKey: true })).toBe(true);
    expect(searchLoaded()).toBe(false);
    await loadSearch();
    await vi.waitFor(() => expect(panel()).not.toBeNull());
    expect(view.dom.contains(panel())).toBe(true);
    await vi.waitFor(() => expect(view.dom.querySelectorAll('.cm-selectionMatch')).toHaveLength(1));
    expect(press(view, 'f', { ctrlKey: true })).toBe(true);
    expect(panel()).toBeNull();
    // Turned off, nothing stands in for it.
    view.dispatch({ effects: highlightMatchesCompartment.reconfigure([]) });
    expect(view.dom.querySelectorAll('.cm-selectionMatch')).toHaveLength(0);
  });

  it('runs a key at once once loaded: Ctrl+D selects the word at the cursor', () => {
    const view = editor('one two one');
    view.dispatch({ selection: EditorSelection.single(5) });
    expect(press(view, 'd', { ctrlKey: true })).toBe(true);
    expect([view.state.selection.main.from, view.state.selection.main.to]).toEqual([4, 7]);
  });
});
