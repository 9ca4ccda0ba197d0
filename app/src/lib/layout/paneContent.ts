/** Which editor shows a document. */
export type PaneContentKind = 'canvas' | 'kanban' | 'plugin' | 'editor';

/** The editor for a file name (compared in lower case); `hasFileHandler` asks the plug-ins. */
export function paneContentKind(
  fileName: string,
  hasFileHandler: (name: string) => boolean = () => false,
): PaneContentKind {
  const name = fileName.toLowerCase();
  if (name.endsWith('.canvas')) return 'canvas';
  if (name.endsWith('.kanban')) return 'kanban';
  if (hasFileHandler(fileName)) return 'plugin';
  return 'editor';
}

/**
 * The text of a pane with no open document: the second pane offers itself
 * for a file; the first points to the file tree while a folder is open, and
 * to opening a folder otherwise.
 */
export function emptyPaneMessageKey(
  paneId: string,
  projectOpen: boolean,
): 'app.openFile' | 'app.openChapter' | 'app.openFolder' {
  if (paneId !== 'pane-1') return 'app.openFile';
  return projectOpen ? 'app.openChapter' : 'app.openFolder';
}
