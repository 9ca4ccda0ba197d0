// The text commands bound to the active pane's editor and the web view's
// clipboard: what the palette, the shortcuts and the menu call.
import type { EditorView } from '@codemirror/view';

import { editorPanes } from './editorPanes.svelte';
import { tabsStore } from './tabs.svelte';
import { convertChinese, copyPinyin, copyPlainText, copyRichText, type TextCommandEnvironment } from '../lib/chinese/actions';

export const pageTextEnvironment: TextCommandEnvironment = {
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

/** "chinese-s2t" */
export const chineseToTraditional = (): Promise<void> => convertChinese(pageTextEnvironment, 'to-traditional');
/** "chinese-t2s" */
export const chineseToSimplified = (): Promise<void> => convertChinese(pageTextEnvironment, 'to-simplified');
/** "chinese-pinyin" */
export const copySelectionAsPinyin = (): Promise<void> => copyPinyin(pageTextEnvironment);
/** "copy-rich-text" */
export const copyAsRichText = (): Promise<void> => copyRichText(pageTextEnvironment);
/** "copy-plain-text" */
export const copyAsPlainText = (): Promise<void> => copyPlainText(pageTextEnvironment);
