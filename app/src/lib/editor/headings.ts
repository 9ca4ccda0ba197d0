import { ensureSyntaxTree, syntaxTree } from '@codemirror/language';
import type { EditorState } from '@codemirror/state';

export interface Heading {
  level: number;
  text: string;
  from: number;
}

const ATX = /^ATXHeading([1-6])$/;

/** ATX headings of the current syntax tree, for the outline and the status bar. */
export function extractHeadings(state: EditorState): Heading[] {
  const headings: Heading[] = [];
  // A fresh state has parsed only what its first budget allowed; finish the
  // parse (briefly) so the outline does not miss the end of a chapter.
  const tree = ensureSyntaxTree(state, state.doc.length, 100) ?? syntaxTree(state);
  tree.iterate({
    enter(node) {
      const m = ATX.exec(node.name);
      if (!m) return;
      const line = state.doc.lineAt(node.from);
      const text = state.doc
        .sliceString(node.from, line.to)
        .replace(/^#+\s*/, '')
        .trim();
      if (text !== '') headings.push({ level: Number(m[1]), text, from: node.from });
      return false;
    },
  });
  return headings;
}
