// The editor's own context menu: which items it offers, where it stands, and
// what each item does to the editor and the clipboard. The component only
// draws the list and passes the writer's choice here.
import type { EditorState, TransactionSpec } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';

import type { TextCommandEnvironment } from '../chinese/actions';

export type EditorMenuAction = 'cut' | 'copy' | 'copy-rich-text' | 'copy-plain-text' | 'paste' | 'select-all';
export type EditorMenuEntry = EditorMenuAction | 'separator';

/** The copying items only with a selection; Paste and Select All always. */
export function editorMenuEntries(hasSelection: boolean): EditorMenuEntry[] {
  const copying: EditorMenuEntry[] = hasSelection
    ? ['cut', 'copy', 'copy-rich-text', 'copy-plain-text', 'separator']
    : [];
  return [...copying, 'paste', 'separator', 'select-all'];
}

export { isMenuKey, type TextRange } from './menuKey';
import type { TextRange } from './menuKey';

/** What the menu needs of an editor view; tests pass a state-backed one. */
export interface MenuView {
  readonly state: EditorState;
  dispatch(spec: TransactionSpec): void;
  focus(): void;
}

/** The clipboard as the menu uses it: the copy commands' writers and a reader for Paste. */
export interface MenuClipboard extends Omit<TextCommandEnvironment, 'activeView'> {
  readText(): Promise<string>;
}

/** The remembered selection, kept inside the document (another view of the file may have shortened it). */
function within(view: MenuView, range: TextRange): TextRange {
  const length = view.state.doc.length;
  const from = Math.min(Math.max(0, range.from), length);
  return { from, to: Math.min(Math.max(from, range.to), length) };
}

/**
 * Runs one item on the view over the selection remembered when the menu
 * opened, then gives the editor the focus. Clipboard failures are ignored;
 * Cut deletes the text even when the clipboard refuses it.
 */
export async function runEditorMenuAction(
  action: EditorMenuAction,
  view: MenuView,
  remembered: TextRange,
  clipboard: MenuClipboard,
): Promise<void> {
  const { from, to } = within(view, remembered);
  const text = view.state.sliceDoc(from, to);
  const ignore = (): void => undefined;
  switch (action) {
    case 'cut':
      await clipboard.writeText(text).catch(ignore);
      view.dispatch({
        changes: { from, to },
        selection: { anchor: from },
        userEvent: 'delete.cut',
        scrollIntoView: true,
      });
      break;
    case 'copy':
      await clipboard.writeText(text).catch(ignore);
      break;
    case 'copy-rich-text':
    case 'copy-plain-text': {
      view.dispatch({ selection: { anchor: from, head: to } });
      // The copy commands read only the view's state.
      const env: TextCommandEnvironment = { ...clipboard, activeView: () => view as unknown as EditorView };
      const { copyPlainText, copyRichText } = await import('../chinese/actions');
      await (action === 'copy-rich-text' ? copyRichText(env) : copyPlainText(env)).catch(ignore);
      break;
    }
    case 'paste': {
      let pasted: string;
      try {
        pasted = await clipboard.readText();
      } catch {
        break;
      }
      // The editor keeps its own line breaks; the cursor goes after the text as inserted.
      const { from: at, to: end } = within(view, { from, to });
      const inserted = view.state.toText(pasted);
      view.dispatch({
        changes: { from: at, to: end, insert: inserted },
        selection: { anchor: at + inserted.length },
        userEvent: 'input.paste',
        scrollIntoView: true,
      });
      break;
    }
    case 'select-all':
      view.dispatch({ selection: { anchor: 0, head: view.state.doc.length } });
      break;
  }
  view.focus();
}
