// The window's snippet templates: the list the panel shows, the dialog it was
// asked to open, and how a template reaches the active editor or the project.

import type { EditorView } from '@codemirror/view';
import { t } from '../../lib/i18n';
import { commands } from '../../lib/ipc/bindings';
import { runTemplate, templateNameOfFile, type UseTemplateEnvironment } from '../../lib/templates/useTemplate';
import type { TemplateFileSummary } from '../../lib/ipc/bindings';
import type { WindowStoreSet } from '../window/context';

/** A dialog the panel opens once it shows: a new template prefilled with a file's name and text. */
export interface TemplateDialogRequest {
  id: string | null;
  name: string;
  body: string;
}

/** The template dialog the panel was asked to open. */
export interface TemplateRequests {
  dialog: TemplateDialogRequest | null;
}

/** Using a template in the active editor and saving the active file as one; built once by the composition. */
export function createTemplateActions(
  parts: Pick<WindowStoreSet, 'uiStore' | 'editorPanes' | 'tabsStore' | 'projectStore' | 'templateRequests'>,
) {
  const { uiStore, editorPanes, tabsStore, projectStore, templateRequests } = parts;

  function activeView(): EditorView | null {
    return (editorPanes.editor(tabsStore.activePaneId)?.view() as EditorView | null | undefined) ?? null;
  }

  const environment: UseTemplateEnvironment = {
    backend: commands,
    projectDir: () => projectStore.dirPath,
    activeFilePath: () => tabsStore.activeTab?.filePath ?? null,
    activeEditor: () => activeView(),
    refreshTree: (dir) => projectStore.refreshFolder(dir),
    openTab: (path, file) => void tabsStore.openTab(path, file),
    text: (key) => t(key),
    now: () => new Date(),
  };

  /** Uses a template in the active editor or the project; the text to show when it could not. */
  function useTemplate(summary: TemplateFileSummary): Promise<string | undefined> {
    return runTemplate(summary, environment);
  }

  /** The save-current-as-template command: the panel opens a new template made of the active file. */
  function saveCurrentFileAsTemplate(): void {
    const tab = tabsStore.activeTab;
    const view = activeView();
    if (projectStore.dirPath === null || tab === null || view === null) return;
    templateRequests.dialog = {
      id: null,
      name: templateNameOfFile(tab.fileName, t('template.defaultNewName')),
      body: view.state.doc.toString(),
    };
    if (!uiStore.templateVisible) uiStore.toggleTemplate();
  }

  return { useTemplate, saveCurrentFileAsTemplate };
}
