// Files a restore or a sync wrote under the editors: the window's reaction to
// outside changes says so here, and the editors read the pictures among them
// again and draw theirs anew, so a picture brought back shows at once. Without
// imports, so the first screen loads nothing of the editor for it.

type WrittenListener = (paths: readonly string[] | null) => void;

const listeners = new Set<WrittenListener>();

/** Calls `listener` with the files written (null: which is not known); returns the way to stop. */
export function onFilesWritten(listener: WrittenListener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Tells every listener that these files were written (absolute paths; null: which is not known). */
export function filesWritten(paths: readonly string[] | null): void {
  for (const listener of [...listeners]) listener(paths);
}
