import type { FileEntry, ProjectConfig, Result } from '../lib/ipc/bindings';
import { baseName } from '../lib/files/paths';
import type { WorkspaceView } from './workspace.svelte';

/** An entry of the project's tree as the page holds it. */
export interface FileTreeNode extends FileEntry {
  expanded: boolean;
  /** Absent until the folder is listed; empty when it is empty or its listing failed. */
  children?: FileTreeNode[];
  dragOver: boolean;
}

/** The listing command the store uses. */
export interface ProjectBackend {
  listDirectory(path: string, showHidden?: boolean | null): Promise<Result<FileEntry[], string>>;
}

export interface ProjectStoreEnvironment {
  backend: ProjectBackend;
  /** What the shell's layout reads. */
  workspace: WorkspaceView;
  /** Loads the settings of a folder (null: the global ones); not awaited here. */
  loadSettings(dirPath: string | null): Promise<void>;
  /** Whether listings include hidden entries (the effective view settings). */
  showHiddenFiles(): boolean;
}

function node(entry: FileEntry): FileTreeNode {
  return { ...entry, expanded: false, dragOver: false };
}

// A folder keeps its listed children across a new listing; anything else starts afresh.
function merge(old: readonly FileTreeNode[], entries: readonly FileEntry[]): FileTreeNode[] {
  const byPath = new Map(old.map((n) => [n.path, n]));
  return entries.map((entry) => {
    const before = byPath.get(entry.path);
    if (before && before.is_dir && entry.is_dir) return { ...entry, expanded: before.expanded, children: before.children, dragOver: false };
    return node(entry);
  });
}

/**
 * What this window has open: a folder with its configuration and the tree
 * of its entries (listed lazily, a folder at a time), a single file without
 * a folder, or nothing. The workspace view mirrors it for the layout.
 */
export class ProjectStore {
  #dirPath = $state<string | null>(null);
  #config = $state.raw<ProjectConfig | null>(null);
  #files = $state.raw<FileTreeNode[]>([]);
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
    return this.#files;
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

  #mirror(): void {
    const view = this.#env.workspace;
    view.projectDir = this.#dirPath;
    view.projectName = this.#dirPath === null ? '' : this.name;
    view.singleFileMode = this.#singleFileMode;
    view.dailyGoal = this.#config?.writing.daily_goal;
  }

  /** Shows `dirPath` with its configuration and top-level entries, then loads its settings. */
  setProject(dirPath: string, config: ProjectConfig | null, entries: readonly FileEntry[]): void {
    this.#dirPath = dirPath;
    this.#config = config;
    this.#files = entries.map(node);
    this.#singleFileMode = false;
    this.#mirror();
    void this.#env.loadSettings(dirPath);
  }

  /** Back to nothing open, with the global settings. */
  close(): void {
    this.#dirPath = null;
    this.#config = null;
    this.#files = [];
    this.#singleFileMode = false;
    this.#mirror();
    void this.#env.loadSettings(null);
  }

  /** A file open without a folder. */
  enterSingleFileMode(): void {
    this.#dirPath = null;
    this.#config = null;
    this.#files = [];
    this.#singleFileMode = true;
    this.#mirror();
  }

  /** Replaces the top level by a new listing, keeping what listed folders hold. */
  updateFiles(entries: readonly FileEntry[]): void {
    this.#files = merge(this.#files, entries);
  }

  /** The folder node with exactly this path among the loaded entries. */
  findFolder(path: string, nodes: readonly FileTreeNode[] = this.#files): FileTreeNode | undefined {
    for (const n of nodes) {
      if (!n.is_dir) continue;
      if (n.path === path) return n;
      const inside = n.children && this.findFolder(path, n.children);
      if (inside) return inside;
    }
    return undefined;
  }

  // Replaces one folder node, by path, in a copy of the tree.
  #replaceFolder(path: string, change: (n: FileTreeNode) => FileTreeNode, nodes: readonly FileTreeNode[] = this.#files): FileTreeNode[] {
    return nodes.map((n) => {
      if (!n.is_dir) return n;
      if (n.path === path) return change(n);
      return n.children ? { ...n, children: this.#replaceFolder(path, change, n.children) } : n;
    });
  }

  async #list(path: string): Promise<FileEntry[] | undefined> {
    try {
      const result = await this.#env.backend.listDirectory(path, this.#env.showHiddenFiles());
      return result.status === 'ok' ? result.data : undefined;
    } catch {
      return undefined;
    }
  }

  /** Lists a folder the first time and shows its children. */
  async expandFolder(path: string): Promise<void> {
    const folder = this.findFolder(path);
    if (!folder) return;
    let children = folder.children;
    if (!children) children = ((await this.#list(path)) ?? []).map(node);
    this.#files = this.#replaceFolder(path, (n) => ({ ...n, expanded: true, children: n.children ?? children }));
  }

  collapseFolder(path: string): void {
    this.#files = this.#replaceFolder(path, (n) => ({ ...n, expanded: false }));
  }

  /** Lists the root, or a folder listed before, again; a failed listing changes nothing. */
  async refreshFolder(path: string): Promise<void> {
    if (path === this.#dirPath) {
      const entries = await this.#list(path);
      if (entries) this.updateFiles(entries);
      return;
    }
    if (!this.findFolder(path)?.children) return;
    const entries = await this.#list(path);
    if (entries) this.#files = this.#replaceFolder(path, (n) => ({ ...n, children: merge(n.children ?? [], entries) }));
  }
}
