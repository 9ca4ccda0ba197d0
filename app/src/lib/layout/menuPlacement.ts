// Where a menu opened at a point of the window stands on the page.

export interface Point {
  x: number;
  y: number;
}

export interface Size {
  width: number;
  height: number;
}

/**
 * A point in window pixels (a pointer, a caret's box) in the page's own
 * units: the page zoom scales the whole page from its top-left corner, so a
 * menu drawn inside it stands at the window position divided by the zoom.
 */
export function pagePoint(clientX: number, clientY: number, zoom: number): Point {
  const factor = Number.isFinite(zoom) && zoom > 0 ? zoom : 1;
  return { x: clientX / factor, y: clientY / factor };
}

/** Where a menu of `size` opened at `point` stands so that it lies whole inside `viewport`, 4 units from the far edges. */
export function placeMenu(point: Point, size: Size, viewport: Size): Point {
  return {
    x: Math.max(0, Math.min(point.x, viewport.width - size.width - 4)),
    y: Math.max(0, Math.min(point.y, viewport.height - size.height - 4)),
  };
}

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
