// The editor formatting commands: inline markers, links and headings, each
// one transaction on the main selection.

import { syntaxTree } from '@codemirror/language';
import { EditorSelection, type EditorState, type TransactionSpec } from '@codemirror/state';
import type { SyntaxNode } from '@lezer/common';

/** What the commands need of an editor view. */
export interface FormattingTarget {
  readonly state: EditorState;
  dispatch(spec: TransactionSpec): void;
}

const MARKER_NODES: Record<string, { node: string; mark: string }> = {
  '**': { node: 'StrongEmphasis', mark: 'EmphasisMark' },
  __: { node: 'StrongEmphasis', mark: 'EmphasisMark' },
  '*': { node: 'Emphasis', mark: 'EmphasisMark' },
  _: { node: 'Emphasis', mark: 'EmphasisMark' },
  '~~': { node: 'Strikethrough', mark: 'StrikethroughMark' },
  '`': { node: 'InlineCode', mark: 'CodeMark' },
  '==': { node: 'Highlight', mark: 'HighlightMark' },
};

function enclosing(state: EditorState, pos: number, name: string): SyntaxNode | null {
  const tree = syntaxTree(state);
  for (const side of [-1, 1] as const) {
    for (let node: SyntaxNode | null = tree.resolveInner(pos, side); node; node = node.parent) {
      if (node.name === name) return node;
    }
  }
  return null;
}

/** Adds or removes the inline marker `marker` around the main selection. */
export function toggleInlineMarker(view: FormattingTarget, marker: string): void {
  const { state } = view;
  const { from, to } = state.selection.main;
  const m = marker.length;
  const text = state.sliceDoc(from, to);
  const star = marker === '*';
  const doc = state.doc;

  // The selection holds the markers.
  if (
    text.length >= 2 * m &&
    text.startsWith(marker) &&
    text.endsWith(marker) &&
    !(star && (text.startsWith('**') || text.endsWith('**')))
  ) {
    const inner = text.slice(m, text.length - m);
    view.dispatch({
      changes: { from, to, insert: inner },
      selection: EditorSelection.range(from, from + inner.length),
    });
    return;
  }
  // The markers sit just outside the selection.
  if (
    from >= m &&
    to + m <= doc.length &&
    state.sliceDoc(from - m, from) === marker &&
    state.sliceDoc(to, to + m) === marker
  ) {
    const outerStar =
      star && (state.sliceDoc(from - m - 1, from - m) === '*' || state.sliceDoc(to + m, to + m + 1) === '*');
    if (!outerStar) {
      view.dispatch({
        changes: [
          { from: from - m, to: from },
          { from: to, to: to + m },
        ],
        selection: EditorSelection.range(from - m, to - m),
      });
      return;
    }
  }
  // The selection lies inside a span the Markdown parser knows.
  const known = MARKER_NODES[marker];
  const node = known ? enclosing(state, from, known.node) : null;
  if (node && node.to >= to) {
    const marks = node.getChildren(known!.mark);
    if (marks.length >= 2) {
      const first = marks[0];
      const last = marks[marks.length - 1];
      const shift = first.to - first.from;
      const clampInside = (pos: number) => Math.min(Math.max(pos, first.to), last.from) - shift;
      view.dispatch({
        changes: [
          { from: first.from, to: first.to },
          { from: last.from, to: last.to },
        ],
        selection: EditorSelection.range(clampInside(from), clampInside(to)),
      });
      return;
    }
  }
  wrapSelection(view, marker, marker);
}

/** Puts `prefix` before and `suffix` after the main selection, which stays on the same text. */
export function wrapSelection(view: FormattingTarget, prefix: string, suffix: string): void {
  const { from, to } = view.state.selection.main;
  const text = view.state.sliceDoc(from, to);
  view.dispatch({
    changes: { from, to, insert: prefix + text + suffix },
    selection: EditorSelection.range(from + prefix.length, to + prefix.length),
  });
}

/** "# " on the selection's first line, or off when it is already there; other heading levels become "# ". */
export function toggleHeading(view: FormattingTarget): void {
  const { state } = view;
  const line = state.doc.lineAt(state.selection.main.from);
  let removed: number;
  let inserted: string;
  if (line.text.startsWith('# ')) {
    removed = 2;
    inserted = '';
  } else {
    removed = /^#{1,6}\s*/.exec(line.text)?.[0].length ?? 0;
    inserted = '# ';
  }
  const changes = state.changes({ from: line.from, to: line.from + removed, insert: inserted });
  view.dispatch({ changes, selection: state.selection.map(changes, 1) });
}
