import { baseName, dirName, isInsidePath, keepBoardExtension, rebasePath, relativeToRoot } from '../../lib/files/paths';
import { commands, type Result } from '../../lib/ipc/bindings';
import { askToConfirm, type ConfirmOptions } from '../../lib/dialogs';
import { withStrings } from '../../lib/i18n';
import type { FileTreeStore } from './fileTree.svelte';
import { errorText, type NoticeStore } from '../notices/notices.svelte';
import type { TabsStore } from '../documents/tabs.svelte';
import type { SettingsStore } from '../settings/settingsStore.svelte';

export type FileBackend = Pick<
  typeof commands,
  | 'readFile'
  | 'createFile'
  | 'createDirectory'
  | 'renameItem'
  | 'broadcastFileRenamed'
  | 'moveItem'
  | 'deleteItem'
  | 'duplicateFile'
  | 'revealInFileManager'
  | 'listDirectory'
>;

export interface FileOperationsEnvironment {
  backend: FileBackend;
  tree: FileTreeStore;
  tabs: TabsStore;
  notices: NoticeStore;
  /** The program's question box: true when the writer chose `okLabel`; Escape and `cancelLabel` answer false. */
  confirm(message: string, options: ConfirmOptions): Promise<boolean>;
  /** Loads the question asked before a delete, with its texts. */
  deleteQuestion(): Promise<typeof import('../../lib/files/deleteQuestion')>;
  writeClipboard(text: string): Promise<void>;
  /** Told of the folder something was created in: the next New File of the open folder goes there. */
  recordLastUsedDir(folder: string): Promise<void>;
}

/** Why a name typed by the writer cannot be used, or null when it can be sent. */
export function invalidNameReason(name: string): string | null {
  if (name.trim() === '') return 'notice.nameEmpty';
  if (/[/\\\0]/.test(name) || name.trim() === '..' || name.trim() === '.') return 'notice.nameInvalid';
  return null;
}

/**
 * The file operations of the tree: open, create, rename, move, duplicate,
 * delete, reveal and copy a path. Failures are written to the console and
 * shown to the writer; tabs follow every rename, move and delete, and renames
 * and moves are announced to the other windows.
 */
export class FileOperations {
  readonly #env: FileOperationsEnvironment;

  constructor(env: FileOperationsEnvironment) {
    this.#env = env;
  }

  /** Tells the writer what failed, by the notice of `key`, and writes it to the console. */
  #fail(key: string, name: string, error: unknown): void {
    console.error(`[files] ${key} ${name}:`, error);
    this.#env.notices.show(key, { name }, errorText(error));
  }

  async #refresh(...folders: string[]): Promise<void> {
    const { tree } = this.#env;
    for (const folder of new Set(folders)) if (folder !== '') await tree.refreshFolder(folder).catch(() => undefined);
  }

  /**
   * Opens a file in the active pane and registers it with the watcher; a file
   * a tab cannot hold (a picture, binary content without an extension) is
   * named to the writer and left closed.
   */
  async open(path: string, options: { paneId?: string } = {}): Promise<boolean> {
    const { backend, tabs } = this.#env;
    if (!(await tabs.opens(path))) {
      this.#env.notices.show('notice.dropNotText', { name: baseName(path) });
      return false;
    }
    const read = await backend.readFile(path, true);
    if (read.status === 'error') {
      this.#fail('notice.openFailed', baseName(path), read.error);
      return false;
    }
    if (options.paneId) {
      tabs.openTabInPane(options.paneId, path, read.data);
      tabs.setActivePane(options.paneId);
    } else tabs.openTab(path, read.data);
    return true;
  }

  /** Opens it in the pane that is not active, turning the split on. */
  async openInOtherPane(path: string): Promise<boolean> {
    const { tabs } = this.#env;
    const target = tabs.activePaneId === 'pane-1' ? 'pane-2' : 'pane-1';
    tabs.ensureSplit();
    return this.open(path, { paneId: target });
  }

  async reveal(path: string): Promise<void> {
    const result = await this.#env.backend.revealInFileManager(path);
    if (result.status === 'error') this.#fail('notice.revealFailed', baseName(path), result.error);
  }

  async copyPath(path: string, relative: boolean): Promise<void> {
    const text = relative ? relativeToRoot(path, this.#env.tree.dirPath) : path;
    await this.#env
      .writeClipboard(text)
      .catch((error: unknown) => this.#fail('notice.copyFailed', baseName(path), error));
  }

  async duplicate(path: string): Promise<void> {
    const result = await this.#env.backend.duplicateFile(path);
    if (result.status === 'error') return this.#fail('notice.duplicateFailed', baseName(path), result.error);
    await this.#refresh(dirName(result.data), this.#env.tree.dirPath ?? '');
    // The copy of a picture stays in the tree; only a copy a tab can hold opens.
    if (await this.#env.tabs.opens(result.data)) await this.open(result.data);
  }

  /**
   * Asks, then deletes. The tabs of the entry (and of files inside a folder)
   * close without saving first, so no save can bring the deleted file back.
   */
  async delete(path: string): Promise<boolean> {
    const { tabs, backend } = this.#env;
    const name = baseName(path);
    const unsaved = tabs.allTabs.some(
      (tab) => tab.isDirty && (tab.filePath === path || isInsidePath(tab.filePath, path)),
    );
    // A question that cannot be asked deletes nothing, and says why.
    const confirmed = await this.#env
      .deleteQuestion()
      .then(({ deleteQuestion }) => this.#env.confirm(...deleteQuestion(name, unsaved)))
      .catch((error: unknown) => (this.#fail('notice.deleteFailed', name, error), false));
    if (!confirmed) return false;
    await this.beforeDelete?.(path);
    tabs.discardTabsUnder(path);
    this.discarded?.(path);
    // A copy still being written for a closed tab would outlive the delete that takes the file's copies along.
    await tabs.saver.recovery.settled();
    const result = await backend.deleteItem(path);
    if (result.status === 'error') {
      this.#fail('notice.deleteFailed', name, result.error);
      return false;
    }
    await tabs.saver.recovery.deleted(path).catch(() => undefined);
    await this.#refresh(dirName(path), this.#env.tree.dirPath ?? '');
    return true;
  }

  /** Renames; an empty or unchanged name does nothing. Resolves with the new path, or null. */
  async rename(path: string, typed: string): Promise<string | null> {
    const trimmed = typed.trim();
    if (trimmed === '') return null;
    // A board renamed without its extension stays a board.
    const name = keepBoardExtension(baseName(path), trimmed);
    if (name === baseName(path)) return null;
    const reason = invalidNameReason(name);
    if (reason) {
      this.#env.notices.show(reason, { name });
      return null;
    }
    return this.oneMoveAtATime(async () => {
      const result = await this.#moving(path, () => this.#env.backend.renameItem(path, name, false));
      if (result.status === 'error') {
        this.#fail('notice.renameFailed', baseName(path), result.error);
        return null;
      }
      await this.#followMove(path, result.data);
      return result.data;
    });
  }

  #moves: Promise<unknown> = Promise.resolve();
  /**
   * Runs a move or rename (or other work on moved chapters) once the one
   * before it is followed: what follows a move (its chapters' links) reads
   * the chapters where that move put them.
   */
  oneMoveAtATime<T>(work: () => Promise<T>): Promise<T> {
    const run = this.#moves.then(work);
    this.#moves = run.catch(() => undefined);
    return run;
  }

  /** The moves and renames this window made whose "file-renamed" has not come back yet ("from\nto"). */
  readonly movesMade = new Set<string>();

  /**
   * Renames or moves `path` by `move` between the saves of the documents
   * there (or inside the folder): a save on its way lands before, one asked
   * for meanwhile at the new path, as the tabs follow at once.
   */
  async #moving(path: string, move: () => Promise<Result<string, string>>): Promise<Result<string, string>> {
    const { tabs } = this.#env;
    const docs = tabs.documents.all.filter((doc) => rebasePath(doc.path, path, path) !== null);
    return tabs.saver.between(docs, async () => {
      const result = await move();
      if (result.status === 'ok') tabs.updatePath(path, result.data);
      return result;
    });
  }

  async #followMove(oldPath: string, newPath: string): Promise<void> {
    const { backend } = this.#env;
    this.movesMade.add(`${oldPath}\n${newPath}`);
    // Other windows follow through "file-renamed"; this one already has.
    backend.broadcastFileRenamed(oldPath, newPath).catch(() => undefined);
    await this.#refresh(dirName(oldPath), dirName(newPath));
    await this.afterMove?.(oldPath, newPath);
  }

  /**
   * What follows each move or rename once the tabs and the tree have: set by
   * the working layout, which loads it with itself (stores/project/followMoves:
   * the moved chapters' links); never rejects.
   */
  afterMove?: (from: string, to: string) => Promise<void>;

  /** What goes before each delete the writer confirmed (the draft notes of its files written); never rejects. */
  beforeDelete?: (path: string) => Promise<void>;

  /**
   * Told of a delete the writer confirmed once the tabs of its files closed
   * without saving: a question about one of them, come while the writer was
   * asked, has nothing left to ask about.
   */
  discarded?: (path: string) => void;

  /** Whether `source` may be dropped into `target`: not onto itself, not into its own subfolder. */
  canMoveInto(source: string, target: string): boolean {
    return source !== target && !isInsidePath(target, source);
  }

  /** Moves into `targetDir`; resolves with the new path, or null. */
  async move(sourcePath: string, targetDir: string): Promise<string | null> {
    const parent = dirName(sourcePath);
    if (parent === '' || parent === targetDir) return null;
    if (!this.canMoveInto(sourcePath, targetDir)) {
      this.#env.notices.show('notice.moveIntoItself', { name: baseName(sourcePath) });
      return null;
    }
    return this.oneMoveAtATime(async () => {
      const result = await this.#moving(sourcePath, () => this.#env.backend.moveItem(sourcePath, targetDir));
      if (result.status === 'error') {
        this.#fail('notice.moveFailed', baseName(sourcePath), result.error);
        return null;
      }
      await this.#followMove(sourcePath, result.data);
      return result.data;
    });
  }

  /** Creates a file in `folder`; resolves with its path, or null. */
  async createFile(folder: string, typed: string): Promise<string | null> {
    const name = typed.trim();
    const reason = invalidNameReason(name);
    if (reason) {
      if (name !== '') this.#env.notices.show(reason, { name });
      return null;
    }
    const result = await this.#env.backend.createFile(folder, name);
    if (result.status === 'error') {
      this.#fail('notice.createFileFailed', name, result.error);
      return null;
    }
    void this.#env.recordLastUsedDir(folder).catch(() => undefined);
    await this.#refresh(folder);
    return result.data;
  }

  /** Creates a folder in `folder`; resolves with its path, or null. */
  async createFolder(folder: string, typed: string): Promise<string | null> {
    const name = typed.trim();
    const reason = invalidNameReason(name);
    if (reason) {
      if (name !== '') this.#env.notices.show(reason, { name });
      return null;
    }
    const result = await this.#env.backend.createDirectory(folder, name);
    if (result.status === 'error') {
      this.#fail('notice.createFolderFailed', name, result.error);
      return null;
    }
    void this.#env.recordLastUsedDir(folder).catch(() => undefined);
    await this.#refresh(folder);
    return result.data;
  }
}

/** The window's environment of its file operations: the back end, the program's question box, the clipboard. */
export function pageFileOperationsEnvironment(parts: {
  tree: FileTreeStore;
  tabs: TabsStore;
  notices: NoticeStore;
  settings: SettingsStore;
}): FileOperationsEnvironment {
  return {
    backend: commands,
    tree: parts.tree,
    tabs: parts.tabs,
    notices: parts.notices,
    confirm: askToConfirm,
    deleteQuestion: withStrings(['layout'], () => import('../../lib/files/deleteQuestion')),
    writeClipboard: (text) => navigator.clipboard.writeText(text),
    recordLastUsedDir: (folder) => parts.settings.recordLastUsedDir(folder),
  };
}
