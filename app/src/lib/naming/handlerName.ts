// The name a new file of a plug-in's type (a board, a canvas) gets before
// the writer renames it: "Untitled Kanban.kanban", "未命名看板.kanban".

import { isValidFileName } from './template';

/**
 * `untitled` is the interface's word for a new file of `typeName` (the
 * type's name in the interface language); a name the folder cannot hold
 * falls back to "untitled".
 */
export function newHandlerFileName(untitled: string, extension: string): string {
  const stem = untitled.replace(/[/\\:*?"<>|\0]/g, '-').trim();
  const name = `${stem}${extension}`;
  return stem !== '' && isValidFileName(name) ? name : `untitled${extension}`;
}
