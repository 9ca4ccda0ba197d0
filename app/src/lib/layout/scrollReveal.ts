// Keeping one item of a scrolled strip (the tab bar) in view.

/**
 * The scroll offset that shows the item from `start` to `end` (offsets along
 * the strip) in a view `size` long now scrolled to `scroll`: unchanged when it
 * is already whole in view, else the least move that shows its start and, when
 * it fits, its end.
 */
export function revealOffset(start: number, end: number, scroll: number, size: number): number {
  if (start < scroll) return start;
  if (end > scroll + size) return Math.min(start, end - size);
  return scroll;
}
