// Where the Save dialog starts for a file that has no folder of its own yet:
// an untitled file lives in the program's cache, which is no place to offer
// the writer. The dialog starts in the folder the writer last saved into;
// given a bare name it starts in the Documents folder (else the home folder).
import { folderOf, joinPath } from '../files/paths';

/** The folder of the writer's latest Save As, for every window of the device. */
export const LAST_SAVE_FOLDER_KEY = 'kestrane.lastSaveFolder';

/** The page's local storage, or null where there is none; may throw. */
export type FolderStorage = () => Pick<Storage, 'getItem' | 'setItem'> | null;

export class SaveFolders {
  readonly #storage: FolderStorage;

  constructor(storage: FolderStorage) {
    this.#storage = storage;
  }

  /** The path the Save dialog proposes for `name`: in the last used folder, else the bare name. */
  startPath(name: string): string {
    let folder: string | null = null;
    try {
      folder = this.#storage()?.getItem(LAST_SAVE_FOLDER_KEY) ?? null;
    } catch {
      folder = null;
    }
    return folder ? joinPath(folder, name) : name;
  }

  /** Remembers the folder of a path the writer chose in the Save dialog. */
  remember(savedPath: string): void {
    const folder = folderOf(savedPath);
    if (!folder) return;
    try {
      this.#storage()?.setItem(LAST_SAVE_FOLDER_KEY, folder);
    } catch {
      // no storage: the next dialog starts in the Documents folder
    }
  }
}

/** The page's own, kept in its local storage. */
export const saveFolders = new SaveFolders(() => (typeof localStorage === 'undefined' ? null : localStorage));
