import { syntaxTree } from '@codemirror/language';
import type { EditorState, Range } from '@codemirror/state';
import { Decoration, WidgetType } from '@codemirror/view';
import { t } from '../../i18n';
import { isRevealed } from '../reveal';
import { blockField, type BlockSet } from './blockField';
import { renderDiagram } from './renderers';

export class MermaidWidget extends WidgetType {
  constructor(readonly source: string) {
    super();
  }
  eq(other: MermaidWidget): boolean {
    return other.source === this.source;
  }
  get estimatedHeight(): number {
    return 300;
  }
  toDOM(): HTMLElement {
    const box = document.createElement('div');
    box.className = 'cm-kestrane-mermaid-widget cm-kestrane-mermaid-loading';
    box.textContent = t('editor.diagramRendering');
    renderDiagram(this.source).then(
      (svg) => {
        box.className = 'cm-kestrane-mermaid-widget cm-kestrane-mermaid-svg';
        box.innerHTML = svg;
      },
      (error: unknown) => {
        box.className = 'cm-kestrane-mermaid-widget cm-kestrane-mermaid-error';
        box.textContent = t('editor.diagramError', { detail: error instanceof Error ? error.message : String(error) });
      },
    );
    return box;
  }
  ignoreEvent(): boolean {
    return true;
  }
}

/** Diagram blocks: their ranges, and the source of the closed ones not under a cursor. */
export function diagramBlocks(state: EditorState): { from: number; to: number; source: string | null }[] {
  const out: { from: number; to: number; source: string | null }[] = [];
  syntaxTree(state).iterate({
    enter(n) {
      if (n.name !== 'FencedCode') return;
      const info = n.node.getChild('CodeInfo');
      if (!info || state.sliceDoc(info.from, info.to).trim().toLowerCase() !== 'mermaid') return false;
      const marks = n.node.getChildren('CodeMark');
      let source: string | null = null;
      if (marks.length >= 2) {
        const open = state.doc.lineAt(marks[0].from);
        const close = state.doc.lineAt(marks[marks.length - 1].from);
        source = open.to + 1 <= close.from ? state.sliceDoc(open.to + 1, Math.max(open.to + 1, close.from - 1)) : '';
      }
      out.push({ from: n.from, to: n.to, source });
      return false;
    },
  });
  return out;
}

function build(state: EditorState): BlockSet {
  const blocks = diagramBlocks(state);
  const decos: Range<Decoration>[] = [];
  for (const b of blocks) {
    if (isRevealed(state, b.from, b.to) || b.source === null || b.source.trim() === '') continue;
    decos.push(Decoration.replace({ widget: new MermaidWidget(b.source), block: true }).range(b.from, b.to));
  }
  return { decorations: Decoration.set(decos), ranges: blocks.map(({ from, to }) => ({ from, to })) };
}

export const diagramField = blockField(build);
