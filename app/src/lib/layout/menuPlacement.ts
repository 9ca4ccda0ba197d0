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
