/** The three resize drags of the layout. */
export type ResizeKind = 'sidebar' | 'right-panel' | 'split';

/** Where a drag started. */
export interface DragStart {
  pointerX: number;
  /** The dragged area's width at the press (sidebar and right panel). */
  width: number;
}

/** The size a drag asks for at pointer position `x`, before the store clamps it. */
export function draggedSize(
  kind: ResizeKind,
  start: DragStart,
  x: number,
  row?: { left: number; width: number },
): number {
  switch (kind) {
    case 'sidebar':
      return start.width + (x - start.pointerX);
    case 'right-panel':
      return start.width - (x - start.pointerX);
    case 'split':
      return row && row.width > 0 ? (x - row.left) / row.width : 0.5;
  }
}
