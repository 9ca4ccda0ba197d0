import { commands, type Result, type SnapshotMeta } from '../../lib/ipc/bindings';
import { listen as bridgeListen, type UnlistenFn } from '../../lib/ipc/events';
import { changedPathsOf } from '../../lib/files/changedPaths';
import { writeOpen, type Unwritten } from '../../lib/documents/saveOpen';
import { baseName, isInsidePath } from '../../lib/files/paths';
import { t } from '../../lib/i18n';
import type { TabsStore } from '../documents/tabs.svelte';
import type { WindowStoreSet } from '../window/context';

export type SnapshotBackend = Pick<typeof commands, 'listSnapshots' | 'createSnapshot' | 'deleteSnapshot'> & {
  restoreSnapshot(projectDir: string, snapshotId: string): Promise<Result<unknown, string>>;
};

/** Payload of "snapshot-progress". */
export interface SnapshotProgress {
  project_dir: string;
  action: 'create' | 'restore';
  done: number;
  total: number;
}

export interface SnapshotEnvironment {
  backend: SnapshotBackend;
  projectDir(): string | null;
  /** The window's reaction to files a command changed (null: it could not say which). */
  filesChanged(projectDir: string, paths: readonly string[] | null): Promise<void>;
  /**
   * Runs `work` after the saves on their way of the project's open documents,
   * and holds those asked for meanwhile until it ends (the save service's
   * `between`).
   */
  holdingSaves<T>(projectDir: string, work: () => Promise<T>): Promise<T>;
  /**
   * Writes the unsaved text of the project's open documents; the first that
   * could not be written, or null (`detail` null: it changed on disk meanwhile,
   * and the writer is asked about it).
   */
  saveOpen(projectDir: string): Promise<Unsaved | null>;
  /** Lists the open project's folders again. */
  refreshTree(): Promise<void>;
  listen: typeof bridgeListen;
  warn(message: string, detail: unknown): void;
}

/** An open document whose text could not be written: its name and why. */
export type Unsaved = Unwritten;

/**
 * The snapshot panel's state and actions. A restore writes the project's
 * files on the back end and says which; open documents of those files then
 * go the way of any outside change, once: a clean tab shows the restored
 * text, a dirty one asks, so nothing typed is lost.
 */
export class SnapshotStore {
  list = $state.raw<SnapshotMeta[]>([]);
  name = $state('');
  busy = $state(false);
  error = $state('');
  /** The snapshot whose restore is being confirmed. */
  confirming = $state<string | null>(null);
  /** The snapshot whose deletion is being confirmed; one question is asked at a time. */
  confirmingDelete = $state<string | null>(null);
  /** How far the running create or restore has come. */
  progress = $state.raw<SnapshotProgress | null>(null);
  /** The snapshot the last restore took of the files it replaced: restoring it undoes that restore. */
  undoSnapshot = $state<string | null>(null);
  readonly #env: SnapshotEnvironment;

  constructor(env: SnapshotEnvironment) {
    this.#env = env;
  }

  get canCreate(): boolean {
    return !this.busy && this.name.trim() !== '';
  }

  async load(): Promise<void> {
    const dir = this.#env.projectDir();
    if (!dir) return;
    const result = await this.#env.backend.listSnapshots(dir);
    if (result.status === 'ok') this.list = result.data;
    else this.#env.warn('Failed to list snapshots:', result.error);
  }

  async create(): Promise<void> {
    const dir = this.#env.projectDir();
    if (!dir || !this.canCreate) return;
    this.busy = true;
    this.error = '';
    try {
      // A snapshot copies the files on the disk: the writer's unsaved typing goes there first.
      const unsaved = await this.#env.saveOpen(dir);
      if (unsaved) {
        this.error =
          unsaved.detail === null
            ? t('snapshot.changedOnDisk', { name: unsaved.name })
            : t('snapshot.notSaved', { name: unsaved.name, detail: unsaved.detail });
        return;
      }
      const result = await this.#env.backend.createSnapshot(dir, this.name.trim());
      if (result.status === 'ok') {
        this.name = '';
        await this.load();
      } else {
        this.error = result.error;
      }
    } finally {
      this.busy = false;
      this.progress = null;
    }
  }

  askRestore(id: string): void {
    this.confirmingDelete = null;
    this.confirming = id;
  }

  cancelRestore(): void {
    this.confirming = null;
  }

  async restore(id: string): Promise<void> {
    const dir = this.#env.projectDir();
    if (!dir || this.busy) return;
    this.busy = true;
    this.error = '';
    try {
      // A save during the restore (an autosave, Ctrl+S) would write the typing
      // only for the restore to replace it, unasked and out of its own snapshot
      // of the files it replaced: it waits, then finds the restored file and asks.
      const result = await this.#env.holdingSaves(dir, () => this.#env.backend.restoreSnapshot(dir, id));
      // Even a restore that stopped part-way changed some files: without its list, every open one is compared.
      await this.#env.filesChanged(dir, changedPathsOf(result));
      await this.#env.refreshTree().catch((error: unknown) => this.#env.warn('Failed to refresh the tree:', error));
      if (result.status === 'ok') {
        this.confirming = null;
        this.undoSnapshot = beforeRestoreOf(result.data);
      } else {
        this.error = restoreFailureText(result.error);
      }
      // A restore keeps the files it replaced as a snapshot of their own, even one that stopped part-way.
      await this.load();
    } finally {
      this.busy = false;
      this.progress = null;
    }
  }

  /** Deleting is permanent: it is asked first, and only `remove` of the snapshot asked about deletes. */
  askDelete(id: string): void {
    this.confirming = null;
    this.confirmingDelete = id;
  }

  cancelDelete(): void {
    this.confirmingDelete = null;
  }

  async remove(id: string): Promise<void> {
    const dir = this.#env.projectDir();
    if (!dir || this.confirmingDelete !== id) return;
    this.error = '';
    const result = await this.#env.backend.deleteSnapshot(dir, id);
    if (result.status === 'ok') {
      this.confirmingDelete = null;
      await this.load();
    } else {
      this.error = result.error;
    }
  }

  /** Follows "snapshot-progress" for the open project; returns the stop function. */
  wire(): () => void {
    let unlisten: UnlistenFn | null = null;
    let stopped = false;
    void this.#env
      .listen<SnapshotProgress>('snapshot-progress', ({ payload }) => {
        if (this.busy && payload.project_dir === this.#env.projectDir()) this.progress = payload;
      })
      .then((stop) => (stopped ? stop() : (unlisten = stop)));
    return () => {
      stopped = true;
      unlisten?.();
    };
  }
}

/** The name the back end gives the snapshot a restore takes first; it is stored so and shown translated. */
export const BEFORE_RESTORE_NAME = 'Before restore';

/** Whether the snapshot is one a restore took of the files it replaced. */
export function isBeforeRestore(meta: Pick<SnapshotMeta, 'name'>): boolean {
  return meta.name === BEFORE_RESTORE_NAME;
}

function beforeRestoreOf(data: unknown): string | null {
  const id = typeof data === 'object' && data !== null ? (data as { before_restore?: unknown }).before_restore : null;
  return typeof id === 'string' ? id : null;
}

/** The back end's words for a file that changed since it was read; the path follows them. */
const CHANGED_ON_DISK = 'Changed on disk: ';
const CHANGED_SINCE = ' changed since it was read';

/**
 * What the writer reads of a failed restore: a file saved while it ran (in
 * another window, say) stopped it before that file was replaced, in words
 * of their own; any other failure as the back end gives it.
 */
function restoreFailureText(error: string): string {
  if (!error.startsWith(CHANGED_ON_DISK)) return error;
  const rest = error.slice(CHANGED_ON_DISK.length);
  const end = rest.lastIndexOf(CHANGED_SINCE);
  return t('snapshot.restoreChanged', { name: baseName(end < 0 ? rest : rest.slice(0, end)) });
}

/** Runs `work` between the saves of the open documents of the project at `projectDir`. */
export function holdingSaves<T>(
  tabs: Pick<TabsStore, 'documents' | 'saver'>,
  projectDir: string,
  work: () => Promise<T>,
): Promise<T> {
  const docs = tabs.documents.all.filter((doc) => isInsidePath(doc.path, projectDir));
  return tabs.saver.between(docs, work);
}

/** Writes the unsaved text of the open documents of the project at `projectDir`; the first that could not be, or null. */
export function savingOpen(
  tabs: Pick<TabsStore, 'documents' | 'saver' | 'allTabs' | 'syncFromView'>,
  projectDir: string,
): Promise<Unsaved | null> {
  const editors = tabs.allTabs.filter((tab) => isInsidePath(tab.filePath, projectDir)).map((tab) => tab.id);
  return writeOpen(
    tabs,
    editors,
    tabs.documents.all.filter((doc) => isInsidePath(doc.path, projectDir)),
  );
}

/** The window's snapshots, built when the snapshot panel first shows. */
export function snapshotsOf(
  page: Pick<WindowStoreSet, 'workspace' | 'externalChanges' | 'fileTree' | 'tabsStore' | 'lazy'>,
): SnapshotStore {
  return page.lazy.get('snapshots', () => {
    const { workspace, externalChanges, fileTree, tabsStore } = page;
    return new SnapshotStore({
      backend: commands,
      projectDir: () => workspace.projectDir,
      filesChanged: (dir, paths) => externalChanges.filesChanged(dir, paths),
      holdingSaves: (dir, work) => holdingSaves(tabsStore, dir, work),
      saveOpen: (dir) => savingOpen(tabsStore, dir),
      refreshTree: () => fileTree.refreshLoadedFolders(),
      listen: bridgeListen,
      warn: (message, detail) => console.warn(message, detail),
    });
  });
}
