// Drag and drop inside the project's tree: a row dragged onto a folder, or
// onto the list's empty space (the project's own folder), moves there. A
// dragged text file may also be dropped on a pane, which the layout shows
// while it is on its way. The component hands the browser's events over and
// applies the drop effect answered.
import { dirName } from '../../lib/files/paths';

/** The type under which a row's path travels (the tab bar, the panes and the canvas read it too). */
export const TREE_PATH_TYPE = 'application/x-kestrane-path';

/** What a drag over a target may do. */
export type DropEffect = 'move' | 'none';

/** A row of the tree as dragging sees it. */
export interface DragEntry {
  path: string;
  name: string;
  is_dir: boolean;
}

export interface TreeDragParts {
  tree: { readonly dirPath: string | null; setDragOver(path: string | null): void };
  operations: { canMoveInto(source: string, target: string): boolean; move(source: string, folder: string): unknown };
  /** Whether a file opens in a tab (only those are dragged; folders always are). */
  opensInTab(name: string): boolean;
  /** Whether a file from the tree is on its way to the panes. */
  fileDragActive(active: boolean): void;
}

export class TreeDrag {
  /** The row being dragged. */
  dragged = $state<DragEntry | null>(null);
  /** The drag is over the list's empty space and would move into the project's folder. */
  rootDrop = $state(false);
  readonly #parts: TreeDragParts;

  constructor(parts: TreeDragParts) {
    this.#parts = parts;
  }

  /** A drag starts on a row: the data to carry, or null when the row cannot be dragged. */
  start(entry: DragEntry): Record<string, string> | null {
    if (!entry.is_dir && !this.#parts.opensInTab(entry.name)) return null;
    this.dragged = entry;
    if (!entry.is_dir) this.#parts.fileDragActive(true);
    return { [TREE_PATH_TYPE]: entry.path, 'text/plain': entry.path };
  }

  #movesInto(folder: string): boolean {
    return this.dragged !== null && this.#parts.operations.canMoveInto(this.dragged.path, folder);
  }

  /** The drag is over a folder's row: it lights up when the dragged row may move into it. */
  overFolder(folder: DragEntry & { dragOver?: boolean }): DropEffect {
    this.rootDrop = false;
    if (this.#movesInto(folder.path)) {
      if (!folder.dragOver) this.#parts.tree.setDragOver(folder.path);
      return 'move';
    }
    this.#parts.tree.setDragOver(null);
    return 'none';
  }

  /** The drag left a folder's row. */
  leaveFolder(): void {
    this.#parts.tree.setDragOver(null);
  }

  /** The drop on a folder's row: the dragged row moves into it unless it is there already. */
  dropOnFolder(folder: string): void {
    const source = this.dragged;
    this.end();
    if (!source || !this.#parts.operations.canMoveInto(source.path, folder) || dirName(source.path) === folder) return;
    void this.#parts.operations.move(source.path, folder);
  }

  #rootTarget(): string | null {
    const root = this.#parts.tree.dirPath;
    return this.dragged && root !== null && dirName(this.dragged.path) !== root ? root : null;
  }

  /** The drag is over the list's empty space: the project's folder, unless the row is there already. */
  overList(): DropEffect {
    if (this.#rootTarget() === null) {
      this.rootDrop = false;
      return 'none';
    }
    this.rootDrop = true;
    this.#parts.tree.setDragOver(null);
    return 'move';
  }

  /** The drop on the list's empty space. */
  dropOnList(): void {
    const root = this.#rootTarget();
    const source = this.dragged;
    this.end();
    if (root !== null && source) void this.#parts.operations.move(source.path, root);
  }

  /** The drag left the list itself. */
  leaveList(): void {
    this.rootDrop = false;
  }

  /** The drag ended, dropped anywhere or cancelled. */
  end(): void {
    this.dragged = null;
    this.rootDrop = false;
    this.#parts.tree.setDragOver(null);
    this.#parts.fileDragActive(false);
  }
}
