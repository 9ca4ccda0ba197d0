// The window's snippet templates: the list the panel shows, the dialog it was
// asked to open, and how a template reaches the active editor or the project.

import type { EditorView } from '@codemirror/view';
import { t, withStrings } from '../../lib/i18n';
import { commands } from '../../lib/ipc/bindings';
import type { UseTemplateEnvironment } from '../../lib/templates/useTemplate';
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

/** The rules of using a template, loaded the first time one is used or made: no part of the first screen. */
const templateRules = withStrings(['templates'], () => import('../../lib/templates/useTemplate'));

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
  async function useTemplate(summary: TemplateFileSummary): Promise<string | undefined> {
    const { runTemplate } = await templateRules();
    return runTemplate(summary, environment);
  }

  /** The save-current-as-template command: the panel opens a new template made of the active file. */
  function saveCurrentFileAsTemplate(): void {
    const tab = tabsStore.activeTab;
    const view = activeView();
    if (projectStore.dirPath === null || tab === null || view === null) return;
    // The file's name and text as they were when the writer asked.
    const fileName = tab.fileName;
    const body = view.state.doc.toString();
    void templateRules().then(({ templateNameOfFile }) => {
      templateRequests.dialog = { id: null, name: templateNameOfFile(fileName, t('template.defaultNewName')), body };
      if (!uiStore.templateVisible) uiStore.toggleTemplate();
    });
  }

  return { useTemplate, saveCurrentFileAsTemplate };
}
