// Lines a selection covers completely get one flat band instead of the
// native selection's ragged edges.
import type { EditorState, Range } from '@codemirror/state';
import { Decoration, ViewPlugin, type DecorationSet, type EditorView, type ViewUpdate } from '@codemirror/view';

const selectedLine = Decoration.line({ class: 'cm-kestrane-selected-line' });

export function selectedLineDecorations(state: EditorState): DecorationSet {
  const lines = new Set<number>();
  const out: Range<Decoration>[] = [];
  for (const r of state.selection.ranges) {
    if (r.empty) continue;
    for (let n = state.doc.lineAt(r.from).number, last = state.doc.lineAt(r.to).number; n <= last; n++) {
      const line = state.doc.line(n);
      if (r.from <= line.from && r.to >= line.to && !lines.has(n)) {
        lines.add(n);
        out.push(selectedLine.range(line.from));
      }
    }
  }
  return Decoration.set(out, true);
}

export const selectedLines = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = selectedLineDecorations(view.state);
    }
    update(u: ViewUpdate) {
      if (u.selectionSet || u.docChanged || u.viewportChanged) this.decorations = selectedLineDecorations(u.state);
    }
  },
  { decorations: (v) => v.decorations },
);
