import type { FileEntry, ProjectConfig, Result } from '../../lib/ipc/bindings';
import type { FileTreeNode, FileTreeStore } from './fileTree.svelte';
import { baseName } from '../../lib/files/paths';

export type { FileTreeNode };

/** The listing command the store uses. */
export interface ProjectBackend {
  listDirectory(path: string, showHidden?: boolean | null): Promise<Result<FileEntry[], string>>;
}

/** The project's tree: the one the sidebar shows (the file tree store). */
export type ProjectTree = Pick<
  FileTreeStore,
  'files' | 'updateFiles' | 'findFolder' | 'expandFolder' | 'collapseFolder' | 'refreshFolder' | 'offerFirstView'
>;

/** A listing of a folder's top level made while opening it, and whether it holds hidden entries. */
export interface FirstView {
  entries: readonly FileEntry[];
  showHidden: boolean;
}

export interface ProjectStoreEnvironment {
  backend: ProjectBackend;
  /** The tree of the open folder; listings and refreshes are its. */
  tree: ProjectTree;
  /** Loads the settings of a folder (null: the global ones); not awaited here. */
  loadSettings(dirPath: string | null): Promise<void>;
  /** The folder whose settings are loaded or loading (null: the global ones). */
  settingsDir(): string | null;
  /** Whether listings include hidden entries (the effective view settings). */
  showHiddenFiles(): boolean;
}

/**
 * What this window has open: a folder with its configuration, a single file
 * without a folder, or nothing. The folder's entries are the one tree of the
 * window (the file tree store, listed lazily a folder at a time); this store's
 * tree operations are that tree's. The workspace view reads it for the layout.
 */
export class ProjectStore {
  #dirPath = $state<string | null>(null);
  #config = $state.raw<ProjectConfig | null>(null);
  #singleFileMode = $state(false);
  readonly #env: ProjectStoreEnvironment;

  constructor(env: ProjectStoreEnvironment) {
    this.#env = env;
  }

  get dirPath(): string | null {
    return this.#dirPath;
  }
  get config(): ProjectConfig | null {
    return this.#config;
  }
  get files(): readonly FileTreeNode[] {
    return this.#env.tree.files;
  }
  get singleFileMode(): boolean {
    return this.#singleFileMode;
  }
  get isOpen(): boolean {
    return this.#dirPath !== null || this.#singleFileMode;
  }
  /** The project's configured name, else its folder's name ("Untitled" for a root), else "No Project". */
  get name(): string {
    if (this.#config) return this.#config.project.name;
    if (this.#dirPath !== null) return baseName(this.#dirPath) || 'Untitled';
    return 'No Project';
  }

  /**
   * Shows `dirPath` with its configuration, then loads its settings unless
   * they are loaded or loading already (opening a folder loads them before
   * it shows it; a later open of another folder may have moved them on
   * meanwhile). The tree follows the folder the window shows, lists it and
   * watches it; a listing made while opening is handed to it, so the root
   * is listed once.
   */
  setProject(dirPath: string, config: ProjectConfig | null, firstView: FirstView | null = null): void {
    if (firstView) this.#env.tree.offerFirstView(dirPath, firstView.showHidden, firstView.entries);
    this.#dirPath = dirPath;
    this.#config = config;
    this.#singleFileMode = false;
    if (this.#env.settingsDir() !== dirPath) void this.#env.loadSettings(dirPath);
  }

  /** Back to nothing open, with the global settings. */
  close(): void {
    this.#dirPath = null;
    this.#config = null;
    this.#singleFileMode = false;
    void this.#env.loadSettings(null);
  }

  /** A file open without a folder. */
  enterSingleFileMode(): void {
    this.#dirPath = null;
    this.#config = null;
    this.#singleFileMode = true;
  }

  /** Replaces the top level by a new listing, keeping what listed folders hold. */
  updateFiles(entries: readonly FileEntry[]): void {
    this.#env.tree.updateFiles(entries);
  }

  /** The folder node with exactly this path among the loaded entries. */
  findFolder(path: string): FileTreeNode | undefined {
    return this.#env.tree.findFolder(path);
  }

  /** Lists a folder the first time and shows its children. */
  expandFolder(path: string): Promise<void> {
    return this.#env.tree.expandFolder(path);
  }

  collapseFolder(path: string): void {
    this.#env.tree.collapseFolder(path);
  }

  /** Lists the root, or a folder listed before, again; a failed listing changes nothing. */
  refreshFolder(path: string): Promise<void> {
    return this.#env.tree.refreshFolder(path);
  }
}
