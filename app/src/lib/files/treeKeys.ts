/** What a key pressed on a row of the tree asks for. */
export type TreeKeyAction =
  | { kind: 'focus'; index: number }
  | { kind: 'expand' | 'collapse' | 'toggle' | 'open' | 'rename' | 'delete' | 'menu' }
  | null;

/** The rows as keyboard navigation sees them. */
export interface KeyRow {
  depth: number;
  isDir: boolean;
  expanded: boolean;
}

/** The action of `key` on row `index` (a tree view's usual keys; F2 renames, Delete deletes). */
export function treeKeyAction(rows: readonly KeyRow[], index: number, key: string, shift = false): TreeKeyAction {
  const row = rows[index];
  if (!row)
    return rows.length > 0 && ['ArrowDown', 'ArrowUp', 'Home', 'End'].includes(key)
      ? { kind: 'focus', index: 0 }
      : null;
  switch (key) {
    case 'ArrowDown':
      return { kind: 'focus', index: Math.min(rows.length - 1, index + 1) };
    case 'ArrowUp':
      return { kind: 'focus', index: Math.max(0, index - 1) };
    case 'Home':
      return { kind: 'focus', index: 0 };
    case 'End':
      return { kind: 'focus', index: rows.length - 1 };
    case 'PageDown':
      return { kind: 'focus', index: Math.min(rows.length - 1, index + 10) };
    case 'PageUp':
      return { kind: 'focus', index: Math.max(0, index - 10) };
    case 'ArrowRight':
      if (!row.isDir) return null;
      if (!row.expanded) return { kind: 'expand' };
      return rows[index + 1]?.depth === row.depth + 1 ? { kind: 'focus', index: index + 1 } : null;
    case 'ArrowLeft': {
      if (row.isDir && row.expanded) return { kind: 'collapse' };
      for (let parent = index - 1; parent >= 0; parent--)
        if (rows[parent].depth < row.depth) return { kind: 'focus', index: parent };
      return null;
    }
    case 'Enter':
    case ' ':
      return row.isDir ? { kind: 'toggle' } : { kind: 'open' };
    case 'F2':
      return { kind: 'rename' };
    case 'Delete':
      return { kind: 'delete' };
    case 'ContextMenu':
      return { kind: 'menu' };
    case 'F10':
      return shift ? { kind: 'menu' } : null;
    default:
      return null;
  }
}

/** The first index and the end of the rows to draw for a scrolled list of fixed-height rows. */
export function visibleWindow(
  count: number,
  rowHeight: number,
  scrollTop: number,
  viewportHeight: number,
  overscan = 8,
): { start: number; end: number } {
  if (count === 0 || rowHeight <= 0) return { start: 0, end: 0 };
  // A scroll position left over from a longer list still shows its last rows.
  const top = Math.min(scrollTop, Math.max(0, count * rowHeight - viewportHeight));
  const start = Math.max(0, Math.floor(top / rowHeight) - overscan);
  const end = Math.min(count, Math.ceil((top + Math.max(viewportHeight, rowHeight)) / rowHeight) + overscan);
  return { start: Math.min(start, end), end };
}

/** The selection of a name being renamed: a folder whole, a file up to its last "." (unless that is the first character). */
export function renameSelection(name: string, isDir: boolean): [number, number] {
  const dot = name.lastIndexOf('.');
  return isDir || dot <= 0 ? [0, name.length] : [0, dot];
}
