// The mind map's tree: what markmap's Markdown transformer gives, folded to a
// level. Kept apart from the drawing so it can be tested without a layout.
import type { IPureNode } from 'markmap-common';

/** 1, 2 or 3 levels open, or null for every level. */
export type FoldLevel = 1 | 2 | 3 | null;

/** An empty text still has a root to draw. */
export function mindmapSource(content: string): string {
  return content === '' ? '# ' : content;
}

function setFold(node: IPureNode, fold: number): void {
  if (fold === 0 && node.payload?.fold === undefined) return;
  node.payload = { ...node.payload, fold };
}

/** Folds every node at `level` or deeper that has children; unfolds the rest. */
export function applyFold(root: IPureNode, level: FoldLevel): IPureNode {
  const walk = (node: IPureNode, depth: number): void => {
    const folded = level !== null && depth >= level && node.children.length > 0;
    setFold(node, folded ? 1 : 0);
    for (const child of node.children) walk(child, depth + 1);
  };
  walk(root, 0);
  return root;
}

/** The 1-based line where a node's text starts, when the transformer recorded it. */
export function sourceLine(node: IPureNode): number | null {
  const lines = node.payload?.lines;
  if (typeof lines !== 'string') return null;
  const start = Number(lines.split(',')[0]);
  return Number.isInteger(start) && start >= 0 ? start + 1 : null;
}

export type OverlayKeyAction = { kind: 'close' } | { kind: 'fit' } | { kind: 'level'; level: 1 | 2 | 3 };

/** Escape closes; Cmd (Meta or Control) with 0 fits, with 1 to 3 sets the level. */
export function overlayKeyAction(event: Pick<KeyboardEvent, 'key' | 'metaKey' | 'ctrlKey'>): OverlayKeyAction | null {
  if (event.key === 'Escape') return { kind: 'close' };
  if (!event.metaKey && !event.ctrlKey) return null;
  if (event.key === '0') return { kind: 'fit' };
  if (event.key === '1' || event.key === '2' || event.key === '3')
    return { kind: 'level', level: Number(event.key) as 1 | 2 | 3 };
  return null;
}
