import { baseName } from '../../lib/files/paths';
import { DEFAULT_SORT_MODE, isSortMode, sortEntries, type SortMode } from '../../lib/files/sort';
import { commands, type FileEntry, type ProjectConfig } from '../../lib/ipc/bindings';
import { defaultViewSettings, type TreeViewSettings } from './treeViewSettings.svelte';

/** A listed entry of the project folder with its place in the tree. */
export interface FileTreeNode extends FileEntry {
  /** The folder's children are shown. */
  expanded: boolean;
  /** Absent: never listed. Empty: listed and empty, or its listing failed. */
  children?: FileTreeNode[];
  /** Something is dragged over this folder. */
  dragOver: boolean;
}

/** One visible line of the tree, in display order. */
export interface TreeRow {
  node: FileTreeNode;
  depth: number;
  /** The node's expansion and drag highlight when the rows were made: nodes change in place, so views read these. */
  expanded: boolean;
  dragOver: boolean;
}

export type TreeBackend = Pick<typeof commands, 'listDirectory' | 'startFileWatcher' | 'stopFileWatcher'>;

/** What the tree tells the rest of the window about its listings. */
export interface TreeListeners {
  /** A folder (or the root) was listed: its entries as they are now. */
  listed?(folder: string, entries: readonly FileEntry[]): void;
  /** Listing the project's own folder failed (it was removed or cannot be read). */
  rootUnavailable?(dirPath: string, error: string): void;
  /** The folder's watch could not start: changes made outside will not be seen. */
  unwatched?(dirPath: string, error: unknown): void;
}

function toNode(entry: FileEntry): FileTreeNode {
  return { ...entry, expanded: false, dragOver: false };
}

/** The merge rule of a new listing: a folder that is still a folder keeps its children and expansion. */
export function mergeListing(old: readonly FileTreeNode[] | undefined, entries: readonly FileEntry[]): FileTreeNode[] {
  const byPath = new Map((old ?? []).map((node) => [node.path, node]));
  return entries.map((entry) => {
    const before = byPath.get(entry.path);
    const node = toNode(entry);
    if (before && before.is_dir && entry.is_dir) {
      node.children = before.children;
      node.expanded = before.expanded;
    }
    return node;
  });
}

/** Whether a listing shows exactly what the nodes in memory already hold. */
export function sameListing(old: readonly FileTreeNode[] | undefined, entries: readonly FileEntry[]): boolean {
  if (!old || old.length !== entries.length) return false;
  return entries.every((entry, index) => {
    const node = old[index];
    return (
      node.path === entry.path &&
      node.name === entry.name &&
      node.is_dir === entry.is_dir &&
      node.size === entry.size &&
      node.mtime === entry.mtime &&
      node.ctime === entry.ctime
    );
  });
}

/**
 * The project's folder as a tree listed one folder at a time, with expand,
 * collapse and refresh operations, and the visible rows sorted for display.
 * Nodes are plain objects; every change bumps a revision the view follows,
 * which keeps a tree of many thousand entries cheap to hold.
 */
export class FileTreeStore {
  #dirPath = $state<string | null>(null);
  #config = $state.raw<ProjectConfig | null>(null);
  #files: FileTreeNode[] = [];
  #revision = $state(0);
  #generation = 0;
  #rootMissing = false;
  /** A listing of a folder about to open, made by whoever checked that the folder is there. */
  #firstView: { dirPath: string; showHidden: boolean; entries: readonly FileEntry[] } | null = null;
  /** While set, changes are published in batches (a recursive expansion lists many folders). */
  #batching = false;
  /**
   * The last watcher call sent. The back end runs its calls side by side and
   * a start's watch replaces the running one only once it is made: each stop
   * and start goes after the one before has answered, so a start of a
   * project left meanwhile never ends up watching in place of the new one.
   */
  #watcherCall: Promise<unknown> = Promise.resolve();
  readonly #backend: TreeBackend;
  /** The view values the tree shows (the window's settings store's). */
  readonly settings: TreeViewSettings;
  listeners: TreeListeners = {};
  /** Each refresh's turn, and by folder the turn of the last listing merged. */
  #listingTurns = 0;
  readonly #mergedTurn = new Map<string, number>();

  constructor(backend: TreeBackend = commands, settings: TreeViewSettings = defaultViewSettings) {
    this.#backend = backend;
    this.settings = settings;
  }

  get dirPath(): string | null {
    return this.#dirPath;
  }
  get config(): ProjectConfig | null {
    return this.#config;
  }
  /** The top-level nodes in listing order. */
  get files(): readonly FileTreeNode[] {
    void this.#revision;
    return this.#files;
  }
  /** Raised by every change of the tree. */
  get revision(): number {
    return this.#revision;
  }
  get name(): string {
    if (this.#config?.project.name) return this.#config.project.name;
    if (this.#dirPath !== null) return baseName(this.#dirPath) || 'Untitled';
    return 'No Project';
  }
  get sortMode(): SortMode {
    const mode = this.settings.view.sort_mode;
    return isSortMode(mode) ? mode : DEFAULT_SORT_MODE;
  }
  get showHiddenFiles(): boolean {
    return this.settings.view.show_hidden_files;
  }
  get wrapFileNames(): boolean {
    return this.settings.view.wrap_file_names;
  }
  get sidebarFontSize(): number {
    return this.settings.view.sidebar_font_size;
  }

  /** The visible rows: every level sorted, children of expanded folders under them. */
  readonly rows: TreeRow[] = $derived.by(() => {
    void this.#revision;
    return visibleRows(this.#files, this.sortMode);
  });

  #changed(): void {
    if (!this.#batching) this.#revision++;
  }

  /**
   * Hands over a listing of `dirPath` made just before it opens (with hidden
   * entries or without), so that opening it lists the root once. The next
   * open of that folder takes it when its view settings ask for the same entries.
   */
  offerFirstView(dirPath: string, showHidden: boolean, entries: readonly FileEntry[]): void {
    this.#firstView = { dirPath, showHidden, entries };
  }

  /**
   * Shows `dirPath`: loads its view settings, lists its root (or takes the
   * listing offered for it) and watches it. A later call wins over one still running.
   */
  async open(dirPath: string, config: ProjectConfig | null = null): Promise<void> {
    const generation = ++this.#generation;
    // Taken before the listing is made (the one offered, before this call): a refresh begun later wins over it.
    const turn = ++this.#listingTurns;
    const offered = this.#firstView;
    this.#firstView = null;
    this.#dirPath = dirPath;
    this.#config = config;
    this.#files = [];
    this.#rootMissing = false;
    this.#changed();
    // The old watcher stops while the rows are made: they need not wait for
    // its answer (on a window's first project it comes only after the editor
    // has been built, a frame later), only the new watcher does.
    const stopped = this.#inTurn(() => this.#backend.stopFileWatcher()).catch(() => undefined);
    await this.settings.load(dirPath);
    if (generation !== this.#generation) return;
    const fits = offered !== null && offered.dirPath === dirPath && offered.showHidden === this.showHiddenFiles;
    const listing = fits ? [...offered.entries] : await this.#list(dirPath);
    if (generation !== this.#generation) return;
    if (listing && this.#newest(dirPath, turn)) {
      this.#files = mergeListing(this.#files, listing);
      this.#changed();
      this.listeners.listed?.(dirPath, listing);
    }
    await stopped;
    if (generation !== this.#generation) return;
    const started = await this.#inTurn(() => this.#backend.startFileWatcher(dirPath)).catch((error: unknown) => ({
      status: 'error' as const,
      error,
    }));
    if (started.status === 'error') this.listeners.unwatched?.(dirPath, started.error);
  }

  /** Back to nothing open; the watcher stops. */
  async close(): Promise<void> {
    this.#generation++;
    this.#firstView = null;
    const wasOpen = this.#dirPath !== null;
    this.#dirPath = null;
    this.#config = null;
    this.#files = [];
    this.#changed();
    if (wasOpen) await this.#inTurn(() => this.#backend.stopFileWatcher()).catch(() => undefined);
    await this.settings.load(null);
  }

  setConfig(config: ProjectConfig | null): void {
    this.#config = config;
  }

  #inTurn<T>(call: () => Promise<T>): Promise<T> {
    const answer = this.#watcherCall.then(call);
    this.#watcherCall = answer.catch(() => undefined);
    return answer;
  }

  async #list(folder: string): Promise<FileEntry[] | null> {
    try {
      // The back end looks at the tree's folders again and tells of a change the watcher missed.
      const result = await this.#backend.listDirectory(folder, this.showHiddenFiles, true);
      if (result.status === 'ok') {
        if (folder === this.#dirPath) this.#rootMissing = false;
        return result.data;
      }
      this.#listingFailed(folder, result.error);
    } catch (error) {
      this.#listingFailed(folder, String(error));
    }
    return null;
  }

  #listingFailed(folder: string, error: string): void {
    if (folder !== this.#dirPath || this.#rootMissing) return;
    this.#rootMissing = true;
    this.listeners.rootUnavailable?.(folder, error);
  }

  /** Replaces the top level by `entries`, merged with the nodes in memory. */
  updateFiles(entries: readonly FileEntry[]): void {
    // An unchanged listing keeps its nodes, and with them the sorted rows.
    if (sameListing(this.#files, entries)) return;
    this.#files = mergeListing(this.#files, entries);
    this.#changed();
  }

  /** The folder node with exactly this path, searched depth first in memory. */
  findFolder(path: string): FileTreeNode | undefined {
    return this.findNode(path, true);
  }

  /** The node with exactly this path (a folder only when `folderOnly`). */
  findNode(path: string, folderOnly = false): FileTreeNode | undefined {
    const stack = [...this.#files];
    while (stack.length > 0) {
      const node = stack.pop()!;
      if (node.path === path && (!folderOnly || node.is_dir)) return node;
      if (node.children) stack.push(...node.children);
    }
    return undefined;
  }

  /**
   * Lists a never-listed folder (empty on failure), then shows its children.
   * A change heard in the folder while it was listed has it listed again:
   * the listing begun before may not show that change.
   */
  async expandFolder(path: string): Promise<void> {
    let folder = this.findFolder(path);
    if (!folder) return;
    // The last listing stood though the folder changed while it was made.
    let stale = false;
    if (folder.children === undefined) {
      const generation = this.#generation;
      let listing;
      // A folder that keeps changing is listed three times at most: the last listing then stands.
      for (let tries = 1; ; tries++) {
        const turn = ++this.#listingTurns;
        listing = await this.#list(path);
        if (generation !== this.#generation) return;
        if (!listing || this.#newest(path, turn)) break;
        if (tries === 3) {
          stale = true;
          break;
        }
      }
      // A refresh of the folder above meanwhile made its node anew.
      folder = this.findFolder(path);
      if (!folder) return;
      if (listing) {
        folder.children = mergeListing(folder.children, listing);
        this.listeners.listed?.(path, listing);
      } else folder.children ??= [];
    }
    folder.expanded = true;
    this.#changed();
    // The changes heard meanwhile were let go while it had no listing: now it has one, it is listed for them.
    if (stale) await this.refreshFolder(path);
  }

  collapseFolder(path: string): void {
    const folder = this.findFolder(path);
    if (!folder) return;
    folder.expanded = false;
    this.#changed();
  }

  #startSet(path: string): FileTreeNode[] {
    if (path === this.#dirPath) return this.#files.filter((node) => node.is_dir);
    const folder = this.findFolder(path);
    return folder ? [folder] : [];
  }

  /** Expands every folder below the start, listing each one, breadth first. */
  async expandFolderRecursive(path: string): Promise<void> {
    const queue = this.#startSet(path);
    const nested = this.#batching;
    this.#batching = true;
    let published = performance.now();
    try {
      while (queue.length > 0) {
        const folder = queue.shift()!;
        if (folder.children === undefined) await this.expandFolder(folder.path);
        else folder.expanded = true;
        for (const child of folder.children ?? []) if (child.is_dir) queue.push(child);
        // The rows follow a few times a second rather than after every listing.
        if (performance.now() - published > 100) {
          published = performance.now();
          this.#revision++;
        }
      }
    } finally {
      this.#batching = nested;
      if (!nested) this.#revision++;
    }
  }

  /** Collapses the start and every loaded folder below it; lists nothing. */
  collapseFolderRecursive(path: string): void {
    const stack = this.#startSet(path);
    while (stack.length > 0) {
      const folder = stack.pop()!;
      folder.expanded = false;
      for (const child of folder.children ?? []) if (child.is_dir) stack.push(child);
    }
    this.#changed();
  }

  /**
   * Lists the root, or a folder listed before, again and merges; a failed
   * listing changes nothing, nor does one that began before a listing of the
   * same folder already merged (refreshes after two changes can answer in
   * either order, and the older would bring back what the newer saw gone).
   */
  async refreshFolder(path: string): Promise<void> {
    if (this.#dirPath === null) return;
    const generation = this.#generation;
    const turn = ++this.#listingTurns;
    const newest = () => this.#newest(path, turn);
    if (path === this.#dirPath) {
      const listing = await this.#list(path);
      if (!listing || generation !== this.#generation || !newest()) return;
      this.updateFiles(listing);
      this.listeners.listed?.(path, listing);
      return;
    }
    const folder = this.findFolder(path);
    if (!folder) return;
    // Never listed: a first listing under way is out of date, and is made again.
    if (!folder.children) return void newest();
    const listing = await this.#list(path);
    if (!listing || generation !== this.#generation) return;
    // The folder may have been replaced by a refresh of its parent meanwhile.
    const current = this.findFolder(path);
    if (!current || current.children === undefined || !newest()) return;
    if (!sameListing(current.children, listing)) {
      current.children = mergeListing(current.children, listing);
      this.#changed();
    }
    this.listeners.listed?.(path, listing);
  }

  /** Whether a listing of `path` begun at `turn` is newer than the one last merged, which it then is. */
  #newest(path: string, turn: number): boolean {
    if ((this.#mergedTurn.get(path) ?? 0) > turn) return false;
    this.#mergedTurn.set(path, turn);
    return true;
  }

  /** Refreshes every listed folder (a folder before its children), then the root. */
  async refreshLoadedFolders(): Promise<void> {
    if (this.#dirPath === null) return;
    const listed: string[] = [];
    const walk = (nodes: readonly FileTreeNode[]) => {
      for (const node of nodes) {
        if (!node.is_dir || node.children === undefined) continue;
        listed.push(node.path);
        walk(node.children);
      }
    };
    walk(this.#files);
    for (const path of listed) await this.refreshFolder(path);
    await this.refreshFolder(this.#dirPath);
  }

  /** Stores the sort order in the view settings; the rows follow. */
  async setSortMode(mode: SortMode): Promise<void> {
    await this.settings.writeView({ sort_mode: mode });
  }

  /** Shows or hides dot-files; the root is listed again at once. */
  async setShowHiddenFiles(show: boolean): Promise<void> {
    await this.settings.writeView({ show_hidden_files: show });
    if (this.#dirPath !== null) await this.refreshFolder(this.#dirPath);
  }

  /** Marks the folder something is dragged over (one at a time). */
  setDragOver(path: string | null): void {
    let changed = false;
    const stack = [...this.#files];
    while (stack.length > 0) {
      const node = stack.pop()!;
      const over = node.path === path && node.is_dir;
      if (node.dragOver !== over) {
        node.dragOver = over;
        changed = true;
      }
      if (node.children) stack.push(...node.children);
    }
    if (changed) this.#changed();
  }

  /** Every listed folder in memory, depth first, a folder before its subfolders, in listing order. */
  loadedFolders(): FileTreeNode[] {
    const folders: FileTreeNode[] = [];
    const walk = (nodes: readonly FileTreeNode[]) => {
      for (const node of nodes) {
        if (!node.is_dir) continue;
        folders.push(node);
        if (node.children) walk(node.children);
      }
    };
    void this.#revision;
    walk(this.#files);
    return folders;
  }

  /** Nothing open; for tests. */
  reset(): void {
    this.#generation++;
    this.#firstView = null;
    this.#dirPath = null;
    this.#config = null;
    this.#files = [];
    this.#rootMissing = false;
    this.listeners = {};
    this.#changed();
  }
}

const sortedCache = new WeakMap<readonly FileTreeNode[], { mode: SortMode; sorted: FileTreeNode[] }>();

function sortedLevel(nodes: readonly FileTreeNode[], mode: SortMode): FileTreeNode[] {
  const cached = sortedCache.get(nodes);
  if (cached && cached.mode === mode) return cached.sorted;
  const sorted = sortEntries(nodes, mode);
  sortedCache.set(nodes, { mode, sorted });
  return sorted;
}

/** Flattens the expanded part of the tree into display rows; each level is sorted once per listing. */
export function visibleRows(files: readonly FileTreeNode[], mode: SortMode): TreeRow[] {
  const rows: TreeRow[] = [];
  const walk = (nodes: readonly FileTreeNode[], depth: number) => {
    for (const node of sortedLevel(nodes, mode)) {
      rows.push({ node, depth, expanded: node.expanded, dragOver: node.dragOver });
      if (node.is_dir && node.expanded && node.children) walk(node.children, depth + 1);
    }
  };
  walk(files, 0);
  return rows;
}
