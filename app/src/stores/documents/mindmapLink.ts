// The mind map's link to the active pane: the text it draws and the jump.
import type { EditorView } from '@codemirror/view';

import { closeMindmap } from '../../lib/mindmap/mindmap.svelte';
import type { WindowStoreSet } from '../window/context';

/** The mind map's link to the active editor, built once by the composition. */
export function createMindmapLink(parts: Pick<WindowStoreSet, 'editorPanes' | 'tabsStore'>) {
  const { editorPanes, tabsStore } = parts;

  /** The live editor's text when there is one, else the tab's stored text, else nothing. */
  function activeMindmapContent(): string {
    const tab = tabsStore.activeTab;
    const view = editorPanes.editor(tabsStore.activePaneId)?.view() as EditorView | null | undefined;
    return view?.state.doc.toString() ?? tab?.content ?? '';
  }

  /** A heading was chosen: the overlay gives way to the editor at that line. */
  function jumpFromMindmap(line: number): void {
    const editor = editorPanes.editor(tabsStore.activePaneId);
    if (!editor) return;
    closeMindmap();
    editor.jumpToAbsoluteLine(line);
    editor.focus();
  }

  return { activeMindmapContent, jumpFromMindmap };
}
