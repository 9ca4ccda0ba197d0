/** Which editor shows a document. */
export type PaneContentKind = 'canvas' | 'kanban' | 'plugin' | 'editor';

/** The editor for a file name (compared in lower case); `hasFileHandler` asks the plug-ins. */
export function paneContentKind(fileName: string, hasFileHandler: (name: string) => boolean = () => false): PaneContentKind {
  const name = fileName.toLowerCase();
  if (name.endsWith('.canvas')) return 'canvas';
  if (name.endsWith('.kanban')) return 'kanban';
  if (hasFileHandler(fileName)) return 'plugin';
  return 'editor';
}
