/** Presses this close to the top of the window move the window. */
export const WINDOW_DRAG_STRIP_PX = 38;

// Controls keep their own presses. Draggable elements, tabs and resize handles
// are left out too: a press on them starts their own drag, not the window's.
const INTERACTIVE =
  'button, input, a, [role="button"], select, textarea, .cm-editor, [contenteditable=""], [contenteditable="true"], ' +
  '[draggable="true"], [role="tab"], [role="separator"]';

/** Whether a primary-button press at `clientY` on `target` should start a native window drag. */
export function startsWindowDrag(target: Element | null, clientY: number): boolean {
  if (!target || target.closest(INTERACTIVE)) return false;
  return clientY < WINDOW_DRAG_STRIP_PX || target.closest('[data-window-drag-region]') !== null;
}
