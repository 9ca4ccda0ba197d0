import { baseName, dirName, rebasePath } from '../lib/files/paths';
import { commands, type FileEntry } from '../lib/ipc/bindings';
import { listen as bridgeListen, type UnlistenFn } from '../lib/ipc/events';
import { fileTree as defaultTree, type FileTreeStore } from './fileTree.svelte';
import { notices as defaultNotices, type NoticeStore } from './notices.svelte';
import { tabsStore as defaultTabs, type TabsStore } from './tabs.svelte';

export const REFRESH_INTERVAL_MS = 15_000;

interface FileChangedPayload {
  path: string;
}
interface FileRenamedPayload {
  old_path: string;
  new_path: string;
}

export interface ExternalChangesEnvironment {
  backend: Pick<typeof commands, 'readFile' | 'writeFile' | 'registerWriteIgnore'>;
  tabs: TabsStore;
  tree: FileTreeStore;
  notices: NoticeStore;
  listen: typeof bridgeListen;
  setInterval(callback: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

/**
 * The window's reaction to changes made outside it: a clean tab reloads, a
 * dirty one is asked about (one question per file, in arrival order), the
 * tree lists the changed folders again, renames announced by any window are
 * followed, and a file deleted outside while open keeps its text in the tab.
 */
export class ExternalChanges {
  #conflicts = $state<string[]>([]);
  /** Open files found missing on disk, already reported. */
  #missing = new Set<string>();
  readonly #env: ExternalChangesEnvironment;

  constructor(env: ExternalChangesEnvironment) {
    this.#env = env;
  }

  /** The file the conflict dialog asks about, or null. */
  get conflictPath(): string | null {
    return this.#conflicts[0] ?? null;
  }
  /** Files waiting for their question, the shown one first. */
  get conflicts(): readonly string[] {
    return this.#conflicts;
  }

  #enqueue(path: string): void {
    if (!this.#conflicts.includes(path)) this.#conflicts = [...this.#conflicts, path];
  }
  #dequeue(path: string): void {
    this.#conflicts = this.#conflicts.filter((queued) => queued !== path);
  }

  async onFileChanged(path: string): Promise<void> {
    const { tabs, tree, backend } = this.#env;
    const open = tabs.findAllByPath(path);
    if (open.some((tab) => tab.isDirty)) this.#enqueue(path);
    else if (open.length > 0) {
      const read = await backend.readFile(path);
      if (read.status === 'ok') for (const tab of tabs.findAllByPath(path)) if (!tab.isDirty) tabs.reloadContent(tab.id, read.data);
    }
    const folder = dirName(path);
    if (folder !== '') await tree.refreshFolder(folder);
  }

  async onDirectoryChanged(path: string): Promise<void> {
    await this.#env.tree.refreshFolder(path);
  }

  async onFileRenamed(payload: FileRenamedPayload): Promise<void> {
    const { tabs, tree } = this.#env;
    tabs.updatePath(payload.old_path, payload.new_path);
    this.#conflicts = this.#conflicts.map((path) => rebasePath(path, payload.old_path, payload.new_path) ?? path);
    const folder = dirName(payload.new_path);
    if (folder !== '') await tree.refreshFolder(folder).catch(() => undefined);
  }

  /** Writes the tab's text over the outside change. */
  keepMine = async (path: string): Promise<void> => {
    this.#dequeue(path);
    const { tabs } = this.#env;
    const tab = tabs.findAllByPath(path).find((candidate) => candidate.isDirty) ?? tabs.findByPath(path);
    if (!tab) return;
    try {
      await tabs.saveTab(tab.id);
    } catch (error) {
      console.error('Failed to save (keep mine):', error);
      this.#env.notices.show('notice.saveFailed', { name: baseName(path) }, error);
    }
  };

  /** Replaces the tab's text by the file's. */
  loadTheirs = async (path: string): Promise<void> => {
    this.#dequeue(path);
    const { tabs, backend } = this.#env;
    if (tabs.findAllByPath(path).length === 0) return;
    const read = await backend.readFile(path);
    if (read.status === 'error') {
      console.error('Failed to read file (load theirs):', read.error);
      this.#env.notices.show('notice.readFailed', { name: baseName(path) }, read.error);
      return;
    }
    for (const tab of tabs.findAllByPath(path)) tabs.reloadContent(tab.id, read.data);
  };

  /**
   * After a folder was listed: an open file of that folder that is gone
   * (and cannot be read) was deleted outside. Its tab keeps the text and is
   * marked unsaved, so closing it asks and saving writes it back.
   */
  async checkOpenFiles(folder: string, entries: readonly FileEntry[]): Promise<void> {
    const { tabs, backend, notices } = this.#env;
    const present = new Set(entries.map((entry) => entry.path));
    const paths = new Set(tabs.allTabs.map((tab) => tab.filePath).filter((path) => dirName(path) === folder));
    for (const path of paths) {
      if (present.has(path)) {
        this.#missing.delete(path);
        continue;
      }
      if (this.#missing.has(path)) continue;
      const read = await backend.readFile(path);
      if (read.status === 'ok' || tabs.findAllByPath(path).length === 0) continue;
      this.#missing.add(path);
      for (const tab of tabs.findAllByPath(path)) tabs.markDirty(tab.id);
      notices.show('notice.deletedOutside', { name: baseName(path) });
    }
  }

  reset(): void {
    this.#conflicts = [];
    this.#missing.clear();
  }

  /**
   * Starts listening to the watcher's and the other windows' events and the
   * periodic refresh; returns the stop function.
   */
  wire(): () => void {
    const { listen, tree } = this.#env;
    const unlisteners: UnlistenFn[] = [];
    let stopped = false;
    const guard =
      <T>(name: string, handler: (payload: T) => Promise<void>) =>
      ({ payload }: { payload: T }) => {
        handler(payload).catch((error: unknown) => console.error(`[app-events] event:${name} failed:`, error));
      };
    const register = <T>(name: string, handler: (payload: T) => Promise<void>) => {
      listen<T>(name, guard(name, handler)).then(
        (unlisten) => (stopped ? unlisten() : unlisteners.push(unlisten)),
        (error: unknown) => console.error(`[app-events] listen:${name} failed:`, error),
      );
    };
    register<FileChangedPayload>('file-changed', (p) => this.onFileChanged(p.path));
    register<FileChangedPayload>('directory-changed', (p) => this.onDirectoryChanged(p.path));
    register<FileRenamedPayload>('file-renamed', (p) => this.onFileRenamed(p));
    const timer = this.#env.setInterval(() => {
      if (tree.dirPath !== null) tree.refreshLoadedFolders().catch(() => undefined);
    }, REFRESH_INTERVAL_MS);
    return () => {
      stopped = true;
      this.#env.clearInterval(timer);
      for (const unlisten of unlisteners.splice(0)) unlisten();
    };
  }
}

/** The window's one reaction to outside changes. */
export const externalChanges = new ExternalChanges({
  backend: commands,
  tabs: defaultTabs,
  tree: defaultTree,
  notices: defaultNotices,
  listen: bridgeListen,
  setInterval: (callback, ms) => setInterval(callback, ms),
  clearInterval: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
});
