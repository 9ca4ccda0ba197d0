// The tree's inline name fields: the field at the top of the list where a new
// file or folder of the project's folder gets its name, and the field that
// takes a row's place while it is renamed. Enter commits, Escape cancels, and
// leaving the field commits. Each commit answers the path whose row should
// take the focus afterwards; the component moves the focus and the caret.
import { renameSelection } from '../../lib/files/treeKeys';

export type NewEntryKind = 'file' | 'folder';

/** The name a new file is proposed when the folder's naming cannot say. */
export const PLAIN_FILE_NAME = 'untitled.md';
export const PLAIN_FOLDER_NAME = 'new-folder';

export interface TreeNameFieldParts {
  tree: {
    readonly dirPath: string | null;
    expandFolder(path: string): Promise<unknown>;
    refreshFolder(path: string): Promise<unknown>;
  };
  operations: {
    rename(path: string, typed: string): Promise<string | null>;
    createFile(folder: string, typed: string): Promise<string | null>;
    createFolder(folder: string, typed: string): Promise<string | null>;
    open(path: string): Promise<unknown>;
  };
  /** The naming template's next name for a new file in the folder. */
  proposeNewFileName(folder: string): Promise<string>;
}

export class TreeNameFields {
  /** The field for a new entry of the project's folder. */
  creating = $state<{ kind: NewEntryKind; value: string } | null>(null);
  /** The field in place of the row being renamed. */
  renaming = $state<{ path: string; value: string } | null>(null);
  readonly #parts: TreeNameFieldParts;

  constructor(parts: TreeNameFieldParts) {
    this.#parts = parts;
  }

  /** The naming template's next name for the folder; the plain name when it has none. */
  async proposedName(folder: string | null): Promise<string> {
    if (folder === null) return PLAIN_FILE_NAME;
    try {
      return await this.#parts.proposeNewFileName(folder);
    } catch {
      return PLAIN_FILE_NAME;
    }
  }

  /** Opens the rename field of a row; the part of the name to select. */
  startRename(entry: { path: string; name: string; is_dir: boolean }): [number, number] {
    this.renaming = { path: entry.path, value: entry.name };
    return renameSelection(entry.name, entry.is_dir);
  }

  /** Renames as typed; the row to focus (the renamed one, else the one that kept its name). */
  async commitRename(): Promise<string | null> {
    const current = this.renaming;
    if (!current) return null;
    this.renaming = null;
    return (await this.#parts.operations.rename(current.path, current.value)) ?? current.path;
  }

  /** Closes the rename field without renaming; the row to focus. */
  cancelRename(): string | null {
    const path = this.renaming?.path ?? null;
    this.renaming = null;
    return path;
  }

  /** Opens the field for a new entry of the project's folder; the part of the proposed name to select. */
  async startCreate(kind: NewEntryKind): Promise<[number, number]> {
    const value = kind === 'file' ? await this.proposedName(this.#parts.tree.dirPath) : PLAIN_FOLDER_NAME;
    this.creating = { kind, value };
    return renameSelection(value, kind === 'folder');
  }

  /** Makes the entry as named (a new file opens); the row to focus, or null when nothing was made. */
  async commitCreate(): Promise<string | null> {
    const current = this.creating;
    const root = this.#parts.tree.dirPath;
    if (!current) return null;
    this.creating = null;
    if (root === null) return null;
    const { operations } = this.#parts;
    if (current.kind === 'folder') return operations.createFolder(root, current.value);
    const made = await operations.createFile(root, current.value);
    if (made) await operations.open(made);
    return made;
  }

  cancelCreate(): void {
    this.creating = null;
  }

  /**
   * A new entry made at once inside `folder` (the tree's menu), with the
   * proposed name or `name`: the folder opens and is listed again; the new
   * entry's path, whose row the writer renames next, or null.
   */
  async createIn(folder: string, kind: NewEntryKind, name?: string): Promise<string | null> {
    const { operations, tree } = this.#parts;
    const made =
      kind === 'file'
        ? await operations.createFile(folder, name ?? (await this.proposedName(folder)))
        : await operations.createFolder(folder, PLAIN_FOLDER_NAME);
    if (!made) return null;
    if (folder !== tree.dirPath) await tree.expandFolder(folder);
    await tree.refreshFolder(folder);
    return made;
  }
}
