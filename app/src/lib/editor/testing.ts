// Helpers for tests that read decoration sets off an editor state.
import { EditorSelection, EditorState, type Extension } from '@codemirror/state';
import type { DecorationSet } from '@codemirror/view';
import { ensureSyntaxTree } from '@codemirror/language';
import { markdownLanguageSupport } from './language';

/** A state with the Markdown grammar fully parsed; "‸" in `doc` marks the cursor. */
export function mdState(doc: string, extensions: Extension = []): EditorState {
  const at = doc.indexOf('‸');
  const text = at >= 0 ? doc.slice(0, at) + doc.slice(at + 1) : doc;
  const state = EditorState.create({
    doc: text,
    selection: EditorSelection.cursor(at >= 0 ? at : text.length),
    extensions: [markdownLanguageSupport(), extensions],
  });
  // The first parse stops at a time budget, which a busy machine can hit.
  // Finishing it advances the parse context; an empty transaction then
  // publishes the complete tree to syntaxTree(state).
  ensureSyntaxTree(state, state.doc.length, 5000);
  return state.update({}).state;
}

export interface DecoView {
  text: string;
  kind: string;
}

/** Each decoration as the text it covers and its class, "replace" or widget name. */
export function describe(state: EditorState, set: DecorationSet): DecoView[] {
  const out: (DecoView & { from: number })[] = [];
  set.between(0, state.doc.length, (from, to, deco) => {
    const spec = deco.spec as { class?: string; widget?: { constructor: { name: string } } };
    const kind = spec.widget ? spec.widget.constructor.name : (spec.class ?? 'replace');
    out.push({ from, text: from === to ? `@${state.doc.lineAt(from).number}` : state.sliceDoc(from, to), kind });
  });
  // By position, then kind: the set's own order at one position is an implementation detail.
  out.sort((a, b) => a.from - b.from || (a.kind < b.kind ? -1 : a.kind > b.kind ? 1 : 0));
  return out.map(({ text, kind }) => ({ text, kind }));
}
