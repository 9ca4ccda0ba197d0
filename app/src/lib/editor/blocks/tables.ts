import { syntaxTree } from '@codemirror/language';
import type { EditorState, Range } from '@codemirror/state';
import { Decoration, EditorView, ViewPlugin, WidgetType, type DecorationSet, type ViewUpdate } from '@codemirror/view';
import { needsRebuild } from '../preview/marks';
import { isComposing } from '../composition';
import { isRevealed } from '../reveal';
import { cellHtml, parseTable, tableHeight, type TableModel } from '../tableModel';
import { blockField, type BlockSet } from './blockField';

export class TableWidget extends WidgetType {
  constructor(
    readonly model: TableModel,
    readonly key: string,
  ) {
    super();
  }
  eq(other: TableWidget): boolean {
    return other.key === this.key;
  }
  get estimatedHeight(): number {
    return tableHeight(this.model);
  }
  toDOM(): HTMLElement {
    const box = document.createElement('div');
    box.className = 'cm-kestrane-table-widget';
    const table = document.createElement('table');
    table.className = 'cm-kestrane-rendered-table';
    const row = (cells: string[], tag: 'th' | 'td') => {
      const tr = document.createElement('tr');
      cells.forEach((text, i) => {
        const cell = document.createElement(tag);
        const align = this.model.align[i];
        if (align) cell.style.textAlign = align;
        // Escaped before the four spans are added: see cellHtml.
        cell.innerHTML = cellHtml(text);
        tr.append(cell);
      });
      return tr;
    };
    const head = document.createElement('thead');
    head.append(row(this.model.header, 'th'));
    const body = document.createElement('tbody');
    for (const r of this.model.rows) body.append(row(r, 'td'));
    table.append(head, body);
    box.append(table);
    return box;
  }
}

function tableNodes(state: EditorState): { from: number; to: number }[] {
  const out: { from: number; to: number }[] = [];
  syntaxTree(state).iterate({
    enter(n) {
      if (n.name !== 'Table') return;
      out.push({ from: n.from, to: n.to });
      return false;
    },
  });
  return out;
}

function build(state: EditorState): BlockSet {
  const ranges = tableNodes(state);
  const decos: Range<Decoration>[] = [];
  for (const r of ranges) {
    if (isRevealed(state, r.from, r.to)) continue;
    const text = state.sliceDoc(r.from, r.to);
    const model = parseTable(text);
    if (!model || model.header.length < 1) continue;
    decos.push(Decoration.replace({ widget: new TableWidget(model, text), block: true }).range(r.from, r.to));
  }
  return { decorations: Decoration.set(decos), ranges };
}

export const tableField = blockField(build);

const tableLine = Decoration.line({ class: 'cm-kestrane-table-line' });
const separatorLine = Decoration.line({ class: 'cm-kestrane-table-separator' });

export function buildRevealedTables(
  state: EditorState,
  ranges: readonly { from: number; to: number }[],
): DecorationSet {
  const out: Range<Decoration>[] = [];
  const seen = new Set<number>();
  for (const { from, to } of ranges) {
    syntaxTree(state).iterate({
      from,
      to,
      enter(n) {
        if (n.name !== 'Table') return;
        if (seen.has(n.from) || !isRevealed(state, n.from, n.to)) return false;
        seen.add(n.from);
        const first = state.doc.lineAt(n.from).number;
        const last = state.doc.lineAt(n.to).number;
        for (let i = first; i <= last; i++) {
          const at = state.doc.line(i).from;
          out.push(tableLine.range(at));
          if (i === first + 1) out.push(separatorLine.range(at));
        }
        return false;
      },
    });
  }
  return Decoration.set(out, true);
}

export const revealedTablePlugin = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = buildRevealedTables(view.state, view.visibleRanges);
    }
    update(update: ViewUpdate) {
      if (isComposing(update.state) && !update.viewportChanged) this.decorations = this.decorations.map(update.changes);
      else if (needsRebuild(update)) this.decorations = buildRevealedTables(update.state, update.view.visibleRanges);
    }
  },
  { decorations: (v) => v.decorations },
);
