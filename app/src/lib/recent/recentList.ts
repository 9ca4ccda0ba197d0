// Rules of the recent-projects list as the welcome screen, the project
// switcher and the native menu show it.

import type { RecentProject } from '../ipc/bindings';

/** Rows the welcome screen shows before its "+N more" hint. */
export const WELCOME_ROWS = 7;
/** Entries the native menu's Open Recent lists. */
export const MENU_ENTRIES = 10;

/** A home folder's path written with "~": "/home/ann/novels/book" is "~/novels/book". */
export function shortenPath(path: string): string {
  const match = /^\/(?:Users|home)\/[^/]+(\/.*)?$/.exec(path);
  if (!match) return path;
  return `~${match[1] ?? ''}`;
}

/** The label of the switcher's n-th row (from 0): 1 to 9, then "·". */
export function switcherNumber(index: number): string {
  return index < 9 ? String(index + 1) : '·';
}

/**
 * The list after dropping the entry `fromPath` on the row `toPath`: taken
 * out and put at the index the target had. Undefined when nothing moves: the
 * same row, a path not listed, or a move between the pinned and the unpinned.
 */
export function moveByDrop(
  list: readonly RecentProject[],
  fromPath: string,
  toPath: string,
): RecentProject[] | undefined {
  if (fromPath === toPath) return undefined;
  const from = list.findIndex((p) => p.path === fromPath);
  const to = list.findIndex((p) => p.path === toPath);
  if (from < 0 || to < 0 || list[from].pinned !== list[to].pinned) return undefined;
  const next = [...list];
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved);
  return next;
}

/** The list with an entry for a folder it did not hold, first after the pinned ones as the stored list has it. */
export function withOpenedProject(
  list: readonly RecentProject[],
  path: string,
  name: string,
  nowMs: number,
): RecentProject[] {
  if (list.some((p) => p.path === path)) return [...list];
  const entry: RecentProject = {
    path,
    name,
    last_opened: String(Math.floor(nowMs / 1000)),
    pinned: false,
    sort_order: null,
  };
  const at = list.findIndex((p) => !p.pinned);
  const next = [...list];
  next.splice(at < 0 ? next.length : at, 0, entry);
  return next;
}

/** What the native menu's Open Recent lists: the first ten, by name and path. */
export function menuRecentEntries(list: readonly RecentProject[]): { name: string; path: string }[] {
  return list.slice(0, MENU_ENTRIES).map(({ name, path }) => ({ name, path }));
}

/** Entries of `before` that `after` no longer holds. */
export function droppedEntries(before: readonly RecentProject[], after: readonly RecentProject[]): RecentProject[] {
  const kept = new Set(after.map((p) => p.path));
  return before.filter((p) => !kept.has(p.path));
}
