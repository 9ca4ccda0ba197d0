// The share menu's one rule that is not layout: which presses close it.

/** Whether a press on `target` lies outside the menu's container (its button and its list). */
export function pressedOutside(container: Node | null | undefined, target: EventTarget | null): boolean {
  if (!container) return false;
  return !(target instanceof Node && container.contains(target));
}
