// The notes a canvas refers to: their preview, opening one in a tab, and choosing one.

import { dirName, joinPath, writerExtensions } from '../../files/paths';
import { t } from '../../i18n';
import { commands, shell, type TextFile } from '../../ipc/bindings';

export const PREVIEW_LENGTH = 1500;

/** A card's path as a file path: a relative one is read from the canvas's folder. */
export function notePath(file: string, canvasPath: string): string {
  return file.startsWith('/') ? file : joinPath(dirName(canvasPath), file);
}

/** The first PREVIEW_LENGTH characters of the note, or null when it cannot be read. */
export async function notePreview(path: string): Promise<string | null> {
  const read = await commands.readFile(path);
  if (read.status === 'error') return null;
  return Array.from(read.data.text.slice(0, PREVIEW_LENGTH * 2))
    .slice(0, PREVIEW_LENGTH)
    .join('');
}

/** Opens the note in a tab through `openTab`, as a file the watcher follows; a note that cannot be read opens nothing. */
export async function openNote(path: string, openTab: (path: string, file: TextFile) => unknown): Promise<boolean> {
  const read = await commands.readFile(path, true);
  if (read.status === 'error') return false;
  openTab(path, read.data);
  return true;
}

/** The native open dialog for one note, starting in `folder`; the chosen path, or null. */
export async function chooseNote(folder: string | null): Promise<string | null> {
  const chosen = await shell.dialogOpen({
    multiple: false,
    directory: false,
    ...(folder ? { defaultPath: folder } : {}),
    filters: [{ name: t('canvas.noteFilter'), extensions: writerExtensions('text') }],
  });
  return typeof chosen === 'string' ? chosen : null;
}
