// The mind map's link to the active pane: the text it draws and the jump.
import type { EditorView } from '@codemirror/view';

import { editorPanes } from './editorPanes.svelte';
import { tabsStore } from './tabs.svelte';
import { closeMindmap } from '../lib/mindmap/mindmap.svelte';

/** The live editor's text when there is one, else the tab's stored text, else nothing. */
export function activeMindmapContent(): string {
  const tab = tabsStore.activeTab;
  const view = editorPanes.editor(tabsStore.activePaneId)?.view() as EditorView | null | undefined;
  return view?.state.doc.toString() ?? tab?.content ?? '';
}

/** A heading was chosen: the overlay gives way to the editor at that line. */
export function jumpFromMindmap(line: number): void {
  const editor = editorPanes.editor(tabsStore.activePaneId);
  if (!editor) return;
  closeMindmap();
  editor.jumpToAbsoluteLine(line);
  editor.focus();
}
