// Where a menu opened from a control stands: beside it, whole inside the
// window. Apart from the point menus' placement (menuPlacement), which the
// first screen carries: only the menus themselves need this.

import type { Point, Size } from './menuPlacement';

/** A box in the page's own units. */
export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

const EDGE = 4;
const GAP = 2;

/**
 * Where a menu of `size` opened from a control whose box is `control` stands:
 * under the control with its left edge on the control's (its right edge on
 * the control's when it would pass the window's right), or above the
 * control when there is no room below and there is above; and always whole
 * inside `viewport`, 4 units from its edges where it fits. Beside, never
 * over, the control: a second press on the control lands on it, not on the menu.
 */
export function placeBeside(control: Box, size: Size, viewport: Size): Point {
  const clamp = (value: number, room: number, extent: number) => Math.max(0, Math.min(value, room - extent - EDGE));
  const below = control.bottom + GAP;
  const above = control.top - GAP - size.height;
  const fitsBelow = below + size.height <= viewport.height - EDGE;
  const fitsAbove = above >= EDGE;
  const roomier = viewport.height - control.bottom >= control.top ? below : above;
  const y = fitsBelow ? below : fitsAbove ? above : roomier;
  const x = control.left + size.width <= viewport.width - EDGE ? control.left : control.right - size.width;
  return { x: clamp(x, viewport.width, size.width), y: clamp(y, viewport.height, size.height) };
}
