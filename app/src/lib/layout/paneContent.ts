import { writerExtensions } from '../files/paths';

/** Which editor shows a document. */
export type PaneContentKind = 'canvas' | 'kanban' | 'plugin' | 'editor';

/** The editor for a file name (compared in lower case); `hasFileHandler` asks the plug-ins. */
export function paneContentKind(
  fileName: string,
  hasFileHandler: (name: string) => boolean = () => false,
): PaneContentKind {
  const name = fileName.toLowerCase();
  // The boards' editors are named by their extensions.
  const board = writerExtensions('board').find((extension) => name.endsWith(`.${extension}`));
  if (board === 'canvas' || board === 'kanban') return board;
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
