// The update rule the rendered blocks share: hold still while composing;
// rebuild on document or grammar changes, or when a selection head crosses
// the edge of a recorded block.
import { syntaxTree } from '@codemirror/language';
import { StateEffect, StateField, type EditorState, type Transaction } from '@codemirror/state';
import { EditorView, type DecorationSet } from '@codemirror/view';
import { compositionEnded, isComposing } from '../composition';
import { revealChanged } from '../reveal';

/** Asks the rendered blocks to rebuild, for example once a renderer has loaded. */
export const refreshBlocks = StateEffect.define<null>();

export function asksRefresh(tr: Transaction): boolean {
  return tr.effects.some((e) => e.is(refreshBlocks));
}

export interface BlockSet {
  decorations: DecorationSet;
  ranges: { from: number; to: number }[];
}

export function blockField(build: (state: EditorState) => BlockSet) {
  return StateField.define<BlockSet>({
    create: build,
    update(value, tr) {
      if (isComposing(tr.state)) {
        if (!tr.docChanged) return value;
        return {
          decorations: value.decorations.map(tr.changes),
          ranges: value.ranges.map((r) => ({ from: tr.changes.mapPos(r.from), to: tr.changes.mapPos(r.to, 1) })),
        };
      }
      if (
        tr.docChanged ||
        asksRefresh(tr) ||
        compositionEnded(tr.startState, tr.state) ||
        syntaxTree(tr.startState) !== syntaxTree(tr.state)
      )
        return build(tr.state);
      if (tr.selection && revealChanged(tr.startState, tr.state, value.ranges)) return build(tr.state);
      return value;
    },
    provide: (f) => EditorView.decorations.from(f, (v) => v.decorations),
  });
}
