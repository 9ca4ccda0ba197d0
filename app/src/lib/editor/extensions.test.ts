import { afterAll, afterEach, describe, expect, it, vi } from 'vitest';
import { EditorSelection, EditorState, Text } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { indentUnit } from '@codemirror/language';
import {
  buildEditorExtensions,
  createEditorState,
  documentText,
  extractHeadings,
  highlightMatchesCompartment,
} from './extensions';
import { selectedLineDecorations } from './selectedLines';
import { externalTarget, urlAt } from './linkClick';
import { describe as decos, mdState } from './testing';
import { slashState } from './slash/state';

let view: EditorView | null = null;
// A mounted view may start loading the formula renderer, which warns as it
// loads in a test document: the file ends once that is done, not while the
// warning is on its way out of the worker.
afterAll(async () => {
  await import('katex');
});
afterEach(() => {
  view?.destroy();
  view = null;
});

describe('buildEditorExtensions', () => {
  it('sets tab size and indent unit from the indent style', () => {
    const tab = createEditorState('', buildEditorExtensions({ indentStyle: 'tab' }));
    expect([tab.tabSize, tab.facet(indentUnit)]).toEqual([4, '\t']);
    const two = createEditorState('', buildEditorExtensions({ indentStyle: 2 }));
    expect([two.tabSize, two.facet(indentUnit)]).toEqual([2, '  ']);
  });

  it('leaves the grammar out of the plain and read-only modes', () => {
    const doc = '# Title\n\ntext';
    expect(extractHeadings(createEditorState(doc, buildEditorExtensions({ largeFile: true })))).toEqual([]);
    const ro = createEditorState(doc, buildEditorExtensions({ readOnly: true }));
    expect(ro.readOnly).toBe(true);
    expect(extractHeadings(ro)).toEqual([]);
    expect(extractHeadings(createEditorState(doc, buildEditorExtensions({ tallDoc: true })))).toHaveLength(1);
  });

  it('can switch selection-match highlighting without a rebuild', () => {
    const state = createEditorState('a a', buildEditorExtensions({ highlightMatches: false }));
    expect(highlightMatchesCompartment.get(state)).toEqual([]);
  });

  it('mounts every mode in a view, and typing "/" on a blank line opens the menu', () => {
    for (const mode of [{}, { tallDoc: true }, { largeFile: true }, { readOnly: true }, { zen: true }]) {
      const v = new EditorView({
        state: createEditorState('# H\n\n- [x] t\n\n| a |\n| - |\n\n$x$\n', buildEditorExtensions(mode)),
        parent: document.body,
      });
      v.destroy();
    }
    view = new EditorView({ state: createEditorState('text\n', buildEditorExtensions({})), parent: document.body });
    view.dispatch({ selection: { anchor: 5 } });
    const handled = view.state
      .facet(EditorView.inputHandler)
      .some((h) => h(view!, 5, 5, '/', () => view!.state.update({})));
    expect(handled).toBe(true);
    expect(view.state.field(slashState)).toMatchObject({ pos: 5 });
    expect(document.querySelector('.cm-slash-menu')).not.toBeNull();
  });
});

describe('documentText', () => {
  it("splits a text into the editor's lines as the editor splits a string", () => {
    for (const text of ['', 'one', 'one\ntwo\n', '\n\n', 'a\r\nb\rc\nd', 'a\r\n\r\n', 'a\rb', '\r', 'a\n\r\nb']) {
      const own = EditorState.create({ doc: text }).doc;
      const ours = documentText(text);
      expect(ours.toJSON(), JSON.stringify(text)).toEqual(own.toJSON());
      expect(ours.length).toBe(own.length);
    }
  });

  it('builds a long text into the same tree of leaves as the editor', () => {
    // The shape of a document: a leaf's line count, or its children's shapes.
    const shape = (doc: Text): unknown => (doc.children ? doc.children.map(shape) : doc.lines);
    const line = 'The keeper counted the ships 灯塔看守人数着船。';
    const many = (count: number, end = '') => Array.from({ length: count }, (_, i) => `${line} ${i}`).join('\n') + end;
    for (const text of [
      many(5000),
      many(5000, '\n'),
      many(32 * 200), // leaves all full
      many(32 * 200 + 1), // one line in the last leaf
      many(3000).replaceAll(' 1', '\n\n'), // empty lines
      line.repeat(5000), // one long line
      `${line.repeat(3000)}\n${many(40)}`, // a long first line
    ]) {
      expect(text.length).toBeGreaterThanOrEqual(1 << 16);
      const own = Text.of(text.split('\n'));
      const ours = documentText(text);
      expect(shape(ours)).toEqual(shape(own));
      expect(ours.eq(own)).toBe(true);
      expect([ours.length, ours.lines]).toEqual([own.length, own.lines]);
      expect(ours.toString()).toBe(text);
      expect(ours.line(ours.lines).to).toBe(text.length);
    }
    // Built from its leaves, not from an array of its lines.
    const of = vi.spyOn(Text, 'of');
    documentText(many(5000));
    expect(of).not.toHaveBeenCalled();
    of.mockRestore();
  });
});

describe('selected lines', () => {
  it('marks only lines a range covers completely, once each', () => {
    const state = EditorState.create({
      doc: 'one\ntwo\nthree\nfour',
      selection: EditorSelection.create([EditorSelection.range(2, 13), EditorSelection.range(4, 7)], 0),
      extensions: EditorState.allowMultipleSelections.of(true),
    });
    expect(decos(state, selectedLineDecorations(state))).toEqual([
      { text: '@2', kind: 'cm-kestrane-selected-line' },
      { text: '@3', kind: 'cm-kestrane-selected-line' },
    ]);
  });
});

describe('ctrl-click links', () => {
  it('finds link targets and autolinks, and forces a web scheme', () => {
    const state = mdState('[a](example.com/x) <https://b.c> plain');
    expect(urlAt(state, 6)).toBe('example.com/x');
    expect(urlAt(state, 22)).toBe('https://b.c');
    expect(urlAt(state, 36)).toBeNull();
    expect(externalTarget('example.com/x')).toBe('https://example.com/x');
    expect(externalTarget('HTTP://x')).toBe('HTTP://x');
    expect(externalTarget('javascript:alert(1)')).toBe('https://javascript:alert(1)');
  });
});
