import type { RecentProject, Result } from '../../lib/ipc/bindings';
import { droppedEntries, moveByDrop, withOpenedProject } from '../../lib/recent/recentList';

/** The recent-projects commands a list uses. */
export interface RecentBackend {
  getRecentProjects(): Promise<Result<RecentProject[], string>>;
  removeRecentProject(path: string): Promise<Result<null, string>>;
  setProjectPinned(path: string, pinned: boolean): Promise<Result<null, string>>;
  reorderRecentProjects(orderedPaths: string[]): Promise<Result<null, string>>;
}

// Outcomes of remove, pin and reorder are not shown: the list shown has
// changed already where it should, and the next load corrects it.
async function quietly(call: () => Promise<unknown>): Promise<void> {
  try {
    await call();
  } catch {
    // see above
  }
}

/**
 * One shown copy of the recent-projects list with its actions. The window
 * keeps one (switcher, menu, keys); the welcome screen keeps its own, loaded
 * each time it shows.
 */
export class RecentProjectsList {
  #items = $state.raw<RecentProject[]>([]);
  #loaded = $state(false);
  // Folders found gone: a list loaded before the back end pruned them must not bring them back.
  #vanished = new Set<string>();
  #updates = 0;
  #lastUpdate: Set<string> | null = null;
  readonly #backend: RecentBackend;
  readonly #followsUpdates: boolean;
  readonly #afterChange: () => void;
  readonly #onPruned: (dropped: RecentProject[]) => void;

  /**
   * `followsUpdates`: the list takes the back end's announced lists whole
   * (else it only loses pruned entries). `afterChange` runs once the back
   * end has a pin, removal or new order from this list. `onPruned` hears of
   * entries this list showed or loaded that the back end pruned.
   */
  constructor(
    backend: RecentBackend,
    options: { followsUpdates?: boolean; afterChange?: () => void; onPruned?: (dropped: RecentProject[]) => void } = {},
  ) {
    this.#backend = backend;
    this.#followsUpdates = options.followsUpdates ?? true;
    this.#afterChange = options.afterChange ?? (() => {});
    this.#onPruned = options.onPruned ?? (() => {});
  }

  get items(): readonly RecentProject[] {
    return this.#items;
  }

  /** Whether a load has answered (or failed): until then the list may be missing entries. */
  get loaded(): boolean {
    return this.#loaded;
  }

  /**
   * Loads the list; a failure leaves it as it was. The back end answers with
   * the list as it stood before it pruned vanished folders, and its update
   * may overtake the answer: then the entries the update no longer holds
   * stay out, and are reported as pruned.
   */
  load = async (): Promise<void> => {
    const updatesBefore = this.#updates;
    let result: Result<RecentProject[], string>;
    try {
      result = await this.#backend.getRecentProjects();
    } catch {
      this.#loaded = true;
      return;
    }
    this.#loaded = true;
    if (result.status !== 'ok') return;
    const loaded = result.data.filter((p) => !this.#vanished.has(p.path));
    if (this.#updates === updatesBefore || this.#lastUpdate === null) {
      this.#items = loaded;
      return;
    }
    const kept = this.#lastUpdate;
    if (!this.#followsUpdates) this.#items = loaded.filter((p) => kept.has(p.path));
    this.#reportPruned(loaded.filter((p) => !kept.has(p.path)));
  };

  /**
   * Takes the list the back end announced after pruning: the window's list
   * takes it whole; a list that keeps its own order (the welcome screen's)
   * only loses what the update no longer holds.
   */
  applyUpdate(list: readonly RecentProject[]): void {
    this.#updates++;
    this.#lastUpdate = new Set(list.map((p) => p.path));
    const dropped = droppedEntries(this.#items, list);
    if (this.#followsUpdates) this.#items = [...list];
    else this.drop(dropped.map((p) => p.path));
    this.#reportPruned(dropped);
  }

  #reportPruned(dropped: RecentProject[]): void {
    if (dropped.length > 0) this.#onPruned(dropped);
  }

  /** Takes a whole new list; returns the entries it no longer holds. */
  replace(list: readonly RecentProject[]): RecentProject[] {
    const dropped = droppedEntries(this.#items, list);
    this.#items = [...list];
    return dropped;
  }

  /** Drops entries without telling the back end (they are gone there already). */
  drop(paths: readonly string[]): void {
    const gone = new Set(paths);
    this.#items = this.#items.filter((p) => !gone.has(p.path));
  }

  /** Drops entries whose folders are gone, and keeps them out of later loads. */
  forgetVanished(paths: readonly string[]): void {
    for (const path of paths) this.#vanished.add(path);
    this.drop(paths);
  }

  /** Lets a folder that was found gone be listed again (it was opened since). */
  allowAgain(path: string): void {
    this.#vanished.delete(path);
  }

  /** Adds a just-opened folder, first after the pinned ones, when it is not listed yet. */
  noteOpened(path: string, name: string, nowMs: number = Date.now()): void {
    this.#vanished.delete(path);
    this.#items = withOpenedProject(this.#items, path, name, nowMs);
  }

  remove = async (path: string): Promise<void> => {
    await quietly(() => this.#backend.removeRecentProject(path));
    this.drop([path]);
    this.#afterChange();
  };

  togglePin = async (entry: RecentProject): Promise<void> => {
    await quietly(() => this.#backend.setProjectPinned(entry.path, !entry.pinned));
    await this.load();
    this.#afterChange();
  };

  /** Drops `fromPath` on `toPath`'s row; false when that moves nothing. */
  reorder = (fromPath: string, toPath: string): boolean => {
    const next = moveByDrop(this.#items, fromPath, toPath);
    if (!next) return false;
    this.#items = next;
    void quietly(() => this.#backend.reorderRecentProjects(next.map((p) => p.path))).then(this.#afterChange);
    return true;
  };
}
