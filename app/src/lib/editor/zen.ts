// Zen mode: the cursor's line stays in the middle and the rest fades.
import type { Extension, Range } from '@codemirror/state';
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from '@codemirror/view';

const dim = Decoration.line({ class: 'cm-kestrane-zen-dim' });
const CENTRE_TOLERANCE = 10;

export function zenDimRanges(view: Pick<EditorView, 'state' | 'visibleRanges'>): DecorationSet {
  const { state } = view;
  const cursorLine = state.doc.lineAt(state.selection.main.head).number;
  const out: Range<Decoration>[] = [];
  for (const { from, to } of view.visibleRanges) {
    for (let n = state.doc.lineAt(from).number, last = state.doc.lineAt(to).number; n <= last; n++) {
      if (n !== cursorLine) out.push(dim.range(state.doc.line(n).from));
    }
  }
  return Decoration.set(out, true);
}

const dimming = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet = Decoration.none;
    private frame = 0;
    constructor(readonly view: EditorView) {
      this.decorations = zenDimRanges(view);
    }
    update(u: ViewUpdate) {
      const line = (s: typeof u.state) => s.doc.lineAt(s.selection.main.head).number;
      if (u.docChanged || u.viewportChanged || line(u.startState) !== line(u.state)) {
        cancelAnimationFrame(this.frame);
        this.frame = requestAnimationFrame(() => {
          this.decorations = zenDimRanges(this.view);
          this.view.dispatch({});
        });
      }
    }
    destroy() {
      cancelAnimationFrame(this.frame);
    }
  },
  { decorations: (v) => v.decorations },
);

const typewriter = ViewPlugin.fromClass(
  class {
    private frame = 0;
    constructor(readonly view: EditorView) {}
    update(u: ViewUpdate) {
      if (!u.selectionSet && !u.docChanged) return;
      cancelAnimationFrame(this.frame);
      this.frame = requestAnimationFrame(() => {
        const view = this.view;
        view.requestMeasure({
          read: () => {
            const caret = view.coordsAtPos(view.state.selection.main.head);
            const box = view.scrollDOM.getBoundingClientRect();
            return caret ? caret.top - (box.top + box.height / 2) : 0;
          },
          write: (delta) => {
            if (Math.abs(delta) > CENTRE_TOLERANCE) view.scrollDOM.scrollTop += delta;
          },
        });
      });
    }
    destroy() {
      cancelAnimationFrame(this.frame);
    }
  },
);

export function zenAids(): Extension {
  return [dimming, typewriter];
}
