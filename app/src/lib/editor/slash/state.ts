// The slash menu's state: where the slash is, and which item is selected.
import {
  EditorState,
  MapMode,
  StateEffect,
  StateField,
  type Transaction,
  type TransactionSpec,
} from '@codemirror/state';
import { slashItems } from '../settings';
import { expandItem, filterItems, type SlashItem } from './items';

export interface SlashState {
  pos: number;
  lineStart: number;
  active: number;
  query: string;
}

export const openSlash = StateEffect.define<number>();
export const closeSlash = StateEffect.define<null>();
export const moveSlash = StateEffect.define<number>();

const SLASHES = new Set(['/', '／']);

function blankBefore(state: EditorState, pos: number): boolean {
  const line = state.doc.lineAt(pos);
  return state.sliceDoc(line.from, pos).trim() === '';
}

export function queryOf(state: EditorState, s: SlashState): string {
  return state.sliceDoc(s.pos + 1, Math.max(s.pos + 1, state.selection.main.head));
}

function opened(state: EditorState, pos: number): SlashState {
  return { pos, lineStart: state.doc.lineAt(pos).from, active: 0, query: queryOf(state, { pos } as SlashState) };
}

function mapped(value: SlashState, tr: Transaction): SlashState | null {
  const pos = tr.changes.mapPos(value.pos, 1, MapMode.TrackDel);
  if (pos === null) return null;
  const state = tr.state;
  if (!SLASHES.has(state.sliceDoc(pos, pos + 1)) || !blankBefore(state, pos)) return null;
  return { ...value, pos, lineStart: state.doc.lineAt(pos).from };
}

export const slashState = StateField.define<SlashState | null>({
  create: () => null,
  update(value, tr) {
    for (const e of tr.effects) {
      if (e.is(closeSlash)) return null;
      if (e.is(openSlash)) value = opened(tr.state, e.value);
    }
    if (value && tr.docChanged && !tr.effects.some((e) => e.is(openSlash))) value = mapped(value, tr);
    if (!value && tr.docChanged && !tr.effects.some((e) => e.is(closeSlash))) {
      // Input methods can commit the slash without the typing path.
      const head = tr.state.selection.main.head;
      if (head > 0 && SLASHES.has(tr.state.sliceDoc(head - 1, head)) && blankBefore(tr.state, head - 1)) {
        value = opened(tr.state, head - 1);
      }
    }
    if (!value) return null;
    const head = tr.state.selection.main.head;
    if (head <= value.pos || head > tr.state.doc.lineAt(value.pos).to) return null;
    for (const e of tr.effects) {
      if (e.is(moveSlash)) {
        const n: number = filteredItems(tr.state, value).length;
        if (n > 0) value = { ...value, active: (((value.active + e.value) % n) + n) % n };
      }
    }
    const query = queryOf(tr.state, value);
    if (query === value.query) return value;
    // Nothing matches: the slash was text (a path, a date), so the keys go back to the editor.
    if (filterItems(slashItems(tr.state), query).length === 0) return null;
    return { ...value, query, active: 0 };
  },
});

export function filteredItems(state: EditorState, s: SlashState): SlashItem[] {
  return filterItems(slashItems(state), queryOf(state, s));
}

/** Typing "/" (or the full-width one) on a blank line prefix: the insertion that opens the menu. */
export function slashInput(state: EditorState, from: number, to: number, text: string): TransactionSpec | null {
  if (!SLASHES.has(text) || !blankBefore(state, from)) return null;
  return {
    changes: { from, to, insert: '/' },
    selection: { anchor: from + 1 },
    effects: openSlash.of(from),
    userEvent: 'input.type',
  };
}

/** Applying an item: the slash and query become the item's text, the cursor goes to its marker. */
export function applySlashItem(state: EditorState, s: SlashState, item: SlashItem): TransactionSpec {
  const { text, cursor } = expandItem(item);
  return {
    changes: { from: s.pos, to: state.selection.main.head, insert: text },
    selection: { anchor: s.pos + cursor },
    effects: closeSlash.of(null),
    userEvent: 'input.complete',
  };
}
