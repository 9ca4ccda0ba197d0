import { describe, expect, it } from 'vitest';
import { EditorState, EditorSelection } from '@codemirror/state';
import { applySlashItem, closeSlash, filteredItems, moveSlash, slashInput, slashState } from './state';
import { placeMenu } from './view';
import { filterItems } from './items';
import { slashItems } from '../settings';

function typed(doc: string, at: number, text: string) {
  const state = EditorState.create({ doc, selection: EditorSelection.cursor(at), extensions: slashState });
  const spec = slashInput(state, at, at, text);
  return spec
    ? state.update(spec).state
    : state.update({ changes: { from: at, insert: text }, selection: { anchor: at + text.length } }).state;
}
const type = (state: EditorState, text: string) =>
  state.update({
    changes: { from: state.selection.main.head, insert: text },
    selection: { anchor: state.selection.main.head + text.length },
  }).state;

describe('slash menu', () => {
  it('opens only on a blank line prefix, full-width slash stored as "/"', () => {
    expect(typed('abc ', 4, '/').field(slashState)).toBeNull();
    const s = typed('x\n  ', 4, '／');
    expect(s.doc.toString()).toBe('x\n  /');
    expect(s.field(slashState)).toMatchObject({ pos: 4, lineStart: 2 });
  });

  it('filters by the query and inserts the table with the cursor in the first cell', () => {
    let s = typed('', 0, '/');
    s = type(type(type(s, 't'), 'a'), 'b');
    const menu = s.field(slashState)!;
    expect(filteredItems(s, menu).map((i) => i.id)).toEqual(['table']);
    s = s.update(applySlashItem(s, menu, filteredItems(s, menu)[0])).state;
    expect(s.doc.toString()).toBe('| Column 1 | Column 2 | Column 3 |\n| --- | --- | --- |\n|  |  |  |');
    expect(s.selection.main.head).toBe(s.doc.line(3).from + 2);
    expect(s.field(slashState)).toBeNull();
  });

  it('wraps the selection and resets it when the query changes', () => {
    let s = typed('', 0, '/');
    s = s.update({ effects: moveSlash.of(-1) }).state;
    expect(s.field(slashState)!.active).toBe(12);
    s = type(s, 'h');
    expect(s.field(slashState)!.active).toBe(0);
  });

  it('closes when the slash goes, text appears before it, or the cursor leaves', () => {
    const open = typed('a\nb', 1, '/');
    expect(open.field(slashState)).toBeNull();
    const s = typed('\nnext', 0, '/');
    expect(s.update({ changes: { from: 0, to: 1 } }).state.field(slashState)).toBeNull();
    expect(s.update({ changes: { from: 0, insert: 'x' } }).state.field(slashState)).toBeNull();
    expect(s.update({ selection: { anchor: 0 } }).state.field(slashState)).toBeNull();
    expect(s.update({ selection: { anchor: 4 } }).state.field(slashState)).toBeNull();
    expect(s.update({ effects: closeSlash.of(null) }).state.field(slashState)).toBeNull();
  });

  it('closes as soon as nothing matches, so a path at the line start types on and Enter breaks the line', () => {
    let s = typed('', 0, '/');
    s = type(s, 'u');
    expect(s.field(slashState)).not.toBeNull();
    s = type(type(s, 's'), 'r');
    expect(filterItems(slashItems(s), 'usr')).toEqual([]);
    expect(s.field(slashState)).toBeNull();
    // Backspacing to a query that matches again does not reopen it: only a typed slash does.
    s = s.update({ changes: { from: 3, to: 4 } }).state;
    expect(s.field(slashState)).toBeNull();
  });

  it('opens after an input method commits a slash', () => {
    const s = EditorState.create({ doc: '', extensions: slashState });
    expect(type(s, '／').field(slashState)).toMatchObject({ pos: 0 });
  });

  it.each([
    [{ left: 100, top: 100, bottom: 120 }, 200, { left: 100, top: 126 }],
    [{ left: 100, top: 700, bottom: 720 }, 200, { left: 100, top: 494 }],
    [{ left: 990, top: 100, bottom: 120 }, 100, { left: 712, top: 126 }],
  ])('places at %j', (anchor, height, want) => {
    expect(placeMenu(anchor, height, { width: 1000, height: 768 })).toEqual(want);
  });
});
