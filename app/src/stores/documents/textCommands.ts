// The text commands bound to the active pane's editor and the web view's
// clipboard: what the palette, the shortcuts and the menu call.
import type { EditorView } from '@codemirror/view';

import type { TextCommandEnvironment } from '../../lib/chinese/actions';
import type { WindowStoreSet } from '../window/context';

/** The text commands on the active editor, built once by the composition. */
export function createTextCommands(parts: Pick<WindowStoreSet, 'editorPanes' | 'tabsStore'>) {
  const { editorPanes, tabsStore } = parts;

  const pageTextEnvironment: TextCommandEnvironment = {
    activeView: () => (editorPanes.editor(tabsStore.activePaneId)?.view() as EditorView | null | undefined) ?? null,
    writeText: (text) => navigator.clipboard.writeText(text),
    writeHtmlAndText: (html, text) =>
      navigator.clipboard.write([
        new ClipboardItem({
          'text/html': new Blob([html], { type: 'text/html' }),
          'text/plain': new Blob([text], { type: 'text/plain' }),
        }),
      ]),
  };

  // The commands' code loads on their first use, like the libraries they load
  // in turn; each reads the editor's text only once it is loaded.
  const actions = () => import('../../lib/chinese/actions');
  /** "chinese-s2t" */
  const chineseToTraditional = async (): Promise<void> =>
    (await actions()).convertChinese(pageTextEnvironment, 'to-traditional');
  /** "chinese-t2s" */
  const chineseToSimplified = async (): Promise<void> =>
    (await actions()).convertChinese(pageTextEnvironment, 'to-simplified');
  /** "chinese-pinyin" */
  const copySelectionAsPinyin = async (): Promise<void> => (await actions()).copyPinyin(pageTextEnvironment);
  /** "copy-rich-text" */
  const copyAsRichText = async (): Promise<void> => (await actions()).copyRichText(pageTextEnvironment);
  /** "copy-plain-text" */
  const copyAsPlainText = async (): Promise<void> => (await actions()).copyPlainText(pageTextEnvironment);

  return {
    pageTextEnvironment,
    chineseToTraditional,
    chineseToSimplified,
    copySelectionAsPinyin,
    copyAsRichText,
    copyAsPlainText,
  };
}
