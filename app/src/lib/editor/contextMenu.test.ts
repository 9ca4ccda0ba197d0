// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { EditorState, type TransactionSpec } from '@codemirror/state';

import { editorMenuEntries, isMenuKey, runEditorMenuAction, type MenuClipboard, type MenuView } from './contextMenu';
import { pagePoint, placeMenu } from '../layout/menuPlacement';

/** A view over a real editor state: dispatch applies the transaction, focus is counted. */
function viewOf(doc: string, anchor = 0, head = anchor) {
  const view = {
    state: EditorState.create({ doc, selection: { anchor, head } }),
    focused: 0,
    events: [] as string[],
    dispatch(spec: TransactionSpec) {
      const tr = this.state.update(spec);
      if (spec.userEvent) this.events.push(spec.userEvent);
      this.state = tr.state;
    },
    focus() {
      this.focused++;
    },
  };
  return view;
}
const selected = (view: MenuView) => view.state.sliceDoc(view.state.selection.main.from, view.state.selection.main.to);

/** A clipboard that keeps what it is given; `refuse` makes every call fail. */
function clipboardOf(content = '', refuse = false) {
  const board = {
    writes: [] as Record<string, string>[],
    content,
    async writeText(text: string) {
      if (refuse) throw new Error('denied');
      board.writes.push({ 'text/plain': text });
      board.content = text;
    },
    async writeHtmlAndText(html: string, text: string) {
      if (refuse) throw new Error('denied');
      board.writes.push({ 'text/html': html, 'text/plain': text });
    },
    async readText() {
      if (refuse) throw new Error('denied');
      return board.content;
    },
  };
  return board satisfies MenuClipboard;
}

const CHAPTER = '# Ferry\n\nThe **ferry** left at dawn.\n';
const BOLD = { from: 9, to: 36 }; // "The **ferry** left at dawn."

describe('the items offered', () => {
  it('copying items only with a selection; Paste and Select All always', () => {
    expect(editorMenuEntries(true)).toEqual([
      'cut',
      'copy',
      'copy-rich-text',
      'copy-plain-text',
      'separator',
      'paste',
      'separator',
      'select-all',
    ]);
    expect(editorMenuEntries(false)).toEqual(['paste', 'separator', 'select-all']);
  });

  it.each([
    [{ key: 'ContextMenu' }, true],
    [{ key: 'F10', shiftKey: true }, true],
    [{ key: 'F10' }, false],
    [{ key: 'ContextMenu', shiftKey: true }, false],
    [{ key: 'F10', shiftKey: true, ctrlKey: true }, false],
    [{ key: 'Enter' }, false],
  ])('opens from the keyboard on %o: %s', (press, expected) => {
    expect(isMenuKey({ shiftKey: false, ctrlKey: false, altKey: false, metaKey: false, ...press })).toBe(expected);
  });
});

describe('where the menu stands', () => {
  it('at the pointer divided by the page zoom', () => {
    expect(pagePoint(300, 150, 1.5)).toEqual({ x: 200, y: 100 });
    expect(pagePoint(300, 150, 1)).toEqual({ x: 300, y: 150 });
    expect(pagePoint(300, 150, 0)).toEqual({ x: 300, y: 150 });
  });

  it('whole inside the page, moved back from the right and bottom edges', () => {
    const size = { width: 180, height: 200 };
    expect(placeMenu({ x: 100, y: 50 }, size, { width: 800, height: 600 })).toEqual({ x: 100, y: 50 });
    expect(placeMenu({ x: 700, y: 500 }, size, { width: 800, height: 600 })).toEqual({ x: 616, y: 396 });
    expect(placeMenu({ x: 50, y: 50 }, size, { width: 100, height: 100 })).toEqual({ x: 0, y: 0 });
  });
});

describe('what the items do', () => {
  it('Cut puts the remembered selection on the clipboard and deletes it, even when the clipboard refuses', async () => {
    for (const refuse of [false, true]) {
      // The selection moved since the menu opened; the remembered one counts.
      const view = viewOf(CHAPTER, 0);
      const board = clipboardOf('', refuse);
      await runEditorMenuAction('cut', view, BOLD, board);
      expect(view.state.doc.toString()).toBe('# Ferry\n\n\n');
      expect(view.state.selection.main.head).toBe(9);
      expect(board.writes).toEqual(refuse ? [] : [{ 'text/plain': 'The **ferry** left at dawn.' }]);
      expect(view.focused).toBe(1);
    }
  });

  it('Copy leaves the text alone', async () => {
    const view = viewOf(CHAPTER, 2, 7);
    const board = clipboardOf();
    await runEditorMenuAction('copy', view, { from: 2, to: 7 }, board);
    expect(board.writes).toEqual([{ 'text/plain': 'Ferry' }]);
    expect(view.state.doc.toString()).toBe(CHAPTER);
  });

  it('the plain and rich copies take the remembered selection back and copy it as the commands do', async () => {
    const plain = viewOf(CHAPTER, 0);
    const board = clipboardOf();
    await runEditorMenuAction('copy-plain-text', plain, BOLD, board);
    expect(board.writes).toEqual([{ 'text/plain': 'The ferry left at dawn.' }]);
    expect(selected(plain)).toBe('The **ferry** left at dawn.');

    const rich = viewOf(CHAPTER, 0);
    const richBoard = clipboardOf();
    await runEditorMenuAction('copy-rich-text', rich, BOLD, richBoard);
    expect(richBoard.writes).toHaveLength(1);
    expect(richBoard.writes[0]['text/plain']).toBe('The **ferry** left at dawn.');
    expect(richBoard.writes[0]['text/html']).toContain('<strong>ferry</strong>');
  });

  it('a refused rich copy is ignored', async () => {
    const view = viewOf(CHAPTER, 0);
    await expect(runEditorMenuAction('copy-rich-text', view, BOLD, clipboardOf('', true))).resolves.toBeUndefined();
    expect(view.focused).toBe(1);
  });

  it('Paste puts the clipboard over the remembered selection, line breaks as the editor keeps them, cursor after it', async () => {
    const view = viewOf(CHAPTER, 0);
    await runEditorMenuAction('paste', view, { from: 15, to: 20 }, clipboardOf('boat\r\nat noon'));
    expect(view.state.doc.toString()).toBe('# Ferry\n\nThe **boat\nat noon** left at dawn.\n');
    expect(view.state.selection.main.head).toBe(15 + 'boat\nat noon'.length);
    expect(view.events).toEqual(['input.paste']);

    const empty = viewOf('ab', 1);
    await runEditorMenuAction('paste', empty, { from: 1, to: 1 }, clipboardOf('X'));
    expect(empty.state.doc.toString()).toBe('aXb');
  });

  it('Paste with a clipboard that cannot be read changes nothing', async () => {
    const view = viewOf(CHAPTER, 0);
    await runEditorMenuAction('paste', view, BOLD, clipboardOf('', true));
    expect(view.state.doc.toString()).toBe(CHAPTER);
    expect(view.focused).toBe(1);
  });

  it('a remembered selection past a document that shrank is kept inside it', async () => {
    const view = viewOf('short', 0);
    const board = clipboardOf();
    await runEditorMenuAction('cut', view, { from: 3, to: 40 }, board);
    expect(board.writes).toEqual([{ 'text/plain': 'rt' }]);
    expect(view.state.doc.toString()).toBe('sho');
  });

  it('Select All selects the whole document', async () => {
    const view = viewOf(CHAPTER, 3);
    await runEditorMenuAction('select-all', view, { from: 3, to: 3 }, clipboardOf());
    expect(selected(view)).toBe(CHAPTER);
  });
});
