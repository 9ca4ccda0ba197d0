import type { FileTreeNode } from './fileTree.svelte';

/** A folder the active file can be moved into. */
export interface MoveCandidate {
  path: string;
  /** Relative to the project folder; the root reads "/ (project root)". */
  label: string;
}

/** The root first, then every folder in memory, depth first, in listing order. */
export function moveCandidates(dirPath: string, folders: readonly FileTreeNode[], rootLabel: string): MoveCandidate[] {
  const relative = (path: string) =>
    path.startsWith(dirPath) ? path.slice(dirPath.length).replace(/^[\\/]/, '') : path;
  return [
    { path: dirPath, label: `/ (${rootLabel})` },
    ...folders.map((node) => ({ path: node.path, label: relative(node.path) })),
  ];
}

/** The candidates without the file's own folder, filtered by the query (trimmed, case-insensitive, anywhere in the label). */
export function filterCandidates(
  candidates: readonly MoveCandidate[],
  filePath: string,
  query: string,
): MoveCandidate[] {
  const own = filePath.slice(0, filePath.lastIndexOf('/'));
  const needle = query.trim().toLowerCase();
  return candidates.filter(
    (candidate) => candidate.path !== own && (needle === '' || candidate.label.toLowerCase().includes(needle)),
  );
}

/** The palette's query and selection; the selection stays within the rows. */
export class MovePaletteState {
  #query = $state('');
  selected = $state(0);

  get query(): string {
    return this.#query;
  }
  set query(value: string) {
    this.#query = value;
    this.selected = 0;
  }

  move(step: number, rowCount: number): void {
    this.selected = Math.max(0, Math.min(rowCount - 1, this.selected + step));
  }
}
