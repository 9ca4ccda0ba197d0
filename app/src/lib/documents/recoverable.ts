// After a crash, the project's recovery copies tell which files had unsaved
// text: a copy is removed by every save, so one that is newer than its file
// holds typing the file does not have.
import type { FileEntry } from '../ipc/bindings';
import { dirName, joinPath } from '../files/paths';
import { RECOVERY_SUFFIX } from './saveService';

type Answer<T> = Promise<{ status: 'ok'; data: T } | { status: 'error'; error: string }>;

export interface RecoverableBackend {
  listDirectory(path: string, showHidden?: boolean | null): Answer<FileEntry[]>;
}

/** Where the project keeps its draft notes, and how a file's note is named there. */
const DRAFTS = ['.kestrane', 'drafts'];
const NOTE_SUFFIX = `${RECOVERY_SUFFIX}.draft.md`;

/** The files of the project whose recovery copy is newer than the file itself, in name order. */
export async function findRecoverable(projectDir: string, backend: RecoverableBackend): Promise<string[]> {
  const list = async (folder: string): Promise<FileEntry[]> => {
    try {
      const listed = await backend.listDirectory(folder, true);
      return listed.status === 'ok' ? listed.data : [];
    } catch {
      return [];
    }
  };
  const folders = new Map<string, Promise<FileEntry[]>>();
  const entryOf = async (path: string): Promise<FileEntry | undefined> => {
    const folder = dirName(path);
    if (!folders.has(folder)) folders.set(folder, list(folder));
    return (await folders.get(folder))?.find((entry) => entry.path === path && !entry.is_dir);
  };

  const found: string[] = [];
  for (const note of await list(DRAFTS.reduce(joinPath, projectDir))) {
    if (note.is_dir || !note.name.endsWith(NOTE_SUFFIX)) continue;
    // A note's name is the file's path below the project with "__" between folders.
    const relative = note.name.slice(0, -NOTE_SUFFIX.length);
    for (const candidate of new Set([relative.split('__').join('/'), relative])) {
      const path = joinPath(projectDir, candidate);
      const file = await entryOf(path);
      if (!file) continue;
      if ((note.mtime ?? 0) > (file.mtime ?? 0)) found.push(path);
      break;
    }
  }
  return found.sort();
}
