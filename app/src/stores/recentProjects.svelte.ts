import type { RecentProject, Result } from '../lib/ipc/bindings';
import { droppedEntries, moveByDrop, withOpenedProject } from '../lib/recent/recentList';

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
  readonly #backend: RecentBackend;

  constructor(backend: RecentBackend) {
    this.#backend = backend;
  }

  get items(): readonly RecentProject[] {
    return this.#items;
  }

  /** Loads the list; a failure leaves it as it was. */
  load = async (): Promise<void> => {
    try {
      const result = await this.#backend.getRecentProjects();
      if (result.status === 'ok') this.#items = result.data;
    } catch {
      // kept as it was
    }
  };

  /** Takes a whole new list (an update from the back end); returns the entries it no longer holds. */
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

  /** Adds a just-opened folder at the end when it is not listed yet. */
  noteOpened(path: string, name: string, nowMs: number = Date.now()): void {
    this.#items = withOpenedProject(this.#items, path, name, nowMs);
  }

  remove = async (path: string): Promise<void> => {
    await quietly(() => this.#backend.removeRecentProject(path));
    this.drop([path]);
  };

  togglePin = async (entry: RecentProject): Promise<void> => {
    await quietly(() => this.#backend.setProjectPinned(entry.path, !entry.pinned));
    await this.load();
  };

  /** Drops `fromPath` on `toPath`'s row; false when that moves nothing. */
  reorder = (fromPath: string, toPath: string): boolean => {
    const next = moveByDrop(this.#items, fromPath, toPath);
    if (!next) return false;
    this.#items = next;
    void quietly(() => this.#backend.reorderRecentProjects(next.map((p) => p.path)));
    return true;
  };
}
