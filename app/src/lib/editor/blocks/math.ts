import { syntaxTree } from '@codemirror/language';
import type { EditorState, Range } from '@codemirror/state';
import { Decoration, EditorView, ViewPlugin, WidgetType, type DecorationSet, type ViewUpdate } from '@codemirror/view';
import { needsRebuild } from '../preview/marks';
import { isComposing } from '../composition';
import { isRevealed } from '../reveal';
import { asksRefresh, blockField, refreshBlocks, type BlockSet } from './blockField';
import { katexReady, loadKatex, renderFormula } from './renderers';

let lastInlineView: EditorView | null = null;

export class MathWidget extends WidgetType {
  constructor(
    readonly tex: string,
    readonly display: boolean,
    readonly loaded = katexReady() !== null,
  ) {
    super();
  }
  eq(other: MathWidget): boolean {
    return other.tex === this.tex && other.display === this.display && other.loaded === this.loaded;
  }
  get estimatedHeight(): number {
    return this.display ? 60 : -1;
  }
  toDOM(view: EditorView): HTMLElement {
    const el = document.createElement(this.display ? 'div' : 'span');
    const base = this.display ? 'cm-kestrane-math-display' : 'cm-kestrane-math-inline';
    if (!katexReady()) {
      el.className = `${base} cm-kestrane-math-loading`;
      el.textContent = this.display ? `$$${this.tex}$$` : `$${this.tex}$`;
      loadKatex(() => (lastInlineView ?? view).dispatch({ effects: refreshBlocks.of(null) }));
      return el;
    }
    const out = renderFormula(this.tex, this.display);
    if ('html' in out) {
      el.className = base;
      el.innerHTML = out.html;
    } else {
      el.className = `${base} cm-kestrane-math-error`;
      el.textContent = out.error;
    }
    return el;
  }
  updateDOM(): boolean {
    return false;
  }
}

/** Display-math blocks with their formula (inner lines joined and trimmed). */
export function displayBlocks(state: EditorState): { from: number; to: number; tex: string }[] {
  const out: { from: number; to: number; tex: string }[] = [];
  syntaxTree(state).iterate({
    enter(n) {
      if (n.name !== 'DisplayMath') return;
      const first = state.doc.lineAt(n.from).number;
      const last = state.doc.lineAt(n.to).number;
      const lines: string[] = [];
      for (let i = first + 1; i < last; i++) lines.push(state.doc.line(i).text);
      out.push({ from: n.from, to: n.to, tex: lines.join('\n').trim() });
      return false;
    },
  });
  return out;
}

function buildDisplay(state: EditorState): BlockSet {
  const blocks = displayBlocks(state);
  if (blocks.length > 0) loadKatex();
  const decos: Range<Decoration>[] = [];
  for (const b of blocks) {
    if (isRevealed(state, b.from, b.to) || b.tex === '') continue;
    decos.push(Decoration.replace({ widget: new MathWidget(b.tex, true), block: true }).range(b.from, b.to));
  }
  return { decorations: Decoration.set(decos), ranges: blocks.map(({ from, to }) => ({ from, to })) };
}

export const displayMathField = blockField(buildDisplay);

const faded = Decoration.mark({ class: 'cm-kestrane-marker-visible' });
const source = Decoration.mark({ class: 'cm-kestrane-math-source' });
const blockLine = Decoration.line({ class: 'cm-kestrane-math-block-line' });

/** Inline formulas and the lines of revealed display blocks, for the given ranges. */
export function buildInlineMath(state: EditorState, ranges: readonly { from: number; to: number }[]): DecorationSet {
  const out: Range<Decoration>[] = [];
  const tree = syntaxTree(state);
  const seen = new Set<number>();
  for (const { from, to } of ranges) {
    tree.iterate({
      from,
      to,
      enter(n) {
        if (n.name === 'InlineMath' && !seen.has(n.from)) {
          seen.add(n.from);
          loadKatex();
          const tex = state.sliceDoc(n.from + 1, n.to - 1);
          if (isRevealed(state, n.from, n.to)) {
            out.push(source.range(n.from, n.to), faded.range(n.from, n.from + 1), faded.range(n.to - 1, n.to));
          } else if (tex !== '' && state.doc.lineAt(n.from).number === state.doc.lineAt(n.to).number) {
            out.push(Decoration.replace({ widget: new MathWidget(tex, false) }).range(n.from, n.to));
          }
          return false;
        }
        if (n.name === 'DisplayMath' && !seen.has(n.from)) {
          seen.add(n.from);
          loadKatex();
          if (!isRevealed(state, n.from, n.to)) return false;
          const first = state.doc.lineAt(n.from);
          const last = state.doc.lineAt(n.to);
          for (let i = first.number; i <= last.number; i++) out.push(blockLine.range(state.doc.line(i).from));
          out.push(faded.range(first.from, first.to));
          if (last.number !== first.number && last.from < last.to) out.push(faded.range(last.from, last.to));
          return false;
        }
        return;
      },
    });
  }
  return Decoration.set(out, true);
}

export const inlineMathPlugin = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(readonly view: EditorView) {
      lastInlineView = view;
      this.decorations = buildInlineMath(view.state, view.visibleRanges);
    }
    update(update: ViewUpdate) {
      if (isComposing(update.state) && !update.viewportChanged) {
        this.decorations = this.decorations.map(update.changes);
      } else if (needsRebuild(update) || update.transactions.some(asksRefresh)) {
        lastInlineView = update.view;
        this.decorations = buildInlineMath(update.state, update.view.visibleRanges);
      }
    }
    destroy() {
      if (lastInlineView === this.view) lastInlineView = null;
    }
  },
  { decorations: (v) => v.decorations },
);
