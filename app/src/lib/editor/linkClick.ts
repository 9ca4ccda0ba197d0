// Ctrl- or Cmd-click opens a link's target with the system's handler.
import { syntaxTree } from '@codemirror/language';
import type { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { openExternally } from './settings';

/** The URL node's text covering a position, if any. */
export function urlAt(state: EditorState, pos: number): string | null {
  let node = syntaxTree(state).resolveInner(pos, 1);
  for (let n: typeof node | null = node; n; n = n.parent) {
    if (n.name === 'URL') return state.sliceDoc(n.from, n.to);
    if (n.name === 'Autolink') {
      const url = n.getChild('URL');
      return url ? state.sliceDoc(url.from, url.to) : null;
    }
  }
  node = syntaxTree(state).resolveInner(pos, -1);
  return node.name === 'URL' ? state.sliceDoc(node.from, node.to) : null;
}

/** Only web addresses leave the editor: anything else is taken as a host name. */
export function externalTarget(url: string): string {
  return /^https?:\/\//i.test(url) ? url : `https://${url}`;
}

export const linkClick = EditorView.domEventHandlers({
  mousedown(event, view) {
    if (!(event.ctrlKey || event.metaKey) || event.button !== 0) return false;
    const pos = view.posAtCoords({ x: event.clientX, y: event.clientY });
    if (pos === null) return false;
    const url = urlAt(view.state, pos);
    if (!url) return false;
    event.preventDefault();
    void openExternally(view.state, externalTarget(url));
    return true;
  },
});
