// Parts of the page that take files dropped on them from the desktop, such
// as the publish dialog's cover area. The shell hands the page a drop's
// paths and the point where it landed; the part under that point takes the
// paths instead of the window opening them.

/** Takes the dropped paths (landed at `point`); gives back those it leaves to the window, or nothing when it took all. */
export type DropTaker = (paths: readonly string[], point: { x: number; y: number }) => readonly string[] | void;

const takers = new Map<Element, DropTaker>();

/** `element` takes the files dropped on it until the returned function is called. */
export function takeDropsOn(element: Element, take: DropTaker): () => void {
  takers.set(element, take);
  return () => {
    if (takers.get(element) === take) takers.delete(element);
  };
}

/** Hands the paths to the part of the page at the point, if one takes drops there; the paths left for the window. */
export function takeDrop(
  paths: readonly string[],
  point: { x: number; y: number } | undefined,
  root: Document = document,
): readonly string[] {
  if (!point || takers.size === 0) return paths;
  for (let element = root.elementFromPoint(point.x, point.y); element; element = element.parentElement) {
    const take = takers.get(element);
    if (take) return take(paths, point) ?? [];
  }
  return paths;
}
