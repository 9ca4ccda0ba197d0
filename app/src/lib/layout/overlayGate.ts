// While an overlay is open over the window (a dialog, the palette, a menu, a
// popup, the mind map), it owns the keys: the window's key commands and the
// native menu's commands do not act behind it. Only an overlay's own command
// passes, so the key that opened it also closes it.
//
// The window's gate learns what is open from two places: the stores that
// hold an overlay's open state (so a key pressed while the overlay's code is
// still loading is held too), and the list below, which the overlays that
// keep their open state to themselves (every dialog box, the menus and
// popups) hold while they show.

/** Overlays whose own command acts while they are open (it closes them). */
const OWN_COMMANDS: Readonly<Record<string, readonly string[]>> = {
  'command-palette': ['command-palette'],
  settings: ['open-settings'],
  mindmap: ['toggle-mindmap'],
  'project-search': ['project-search'],
  // The switcher lists the recent projects by the digit that opens them.
  'project-switcher': ['switch-project', 'open-recent'],
};

const held: string[] = [];

/** Marks the overlay `name` open until the returned function is called. */
export function holdOverlay(name: string): () => void {
  held.push(name);
  let released = false;
  return () => {
    if (released) return;
    released = true;
    const at = held.lastIndexOf(name);
    if (at !== -1) held.splice(at, 1);
  };
}

/** The overlays held open by the page's parts now. */
export function heldOverlays(): readonly string[] {
  return held;
}

/**
 * Whether the window's action `action` (a command id, or one of the window's
 * fixed keys: "save", "cycle-tab", "leave-zen", "zoom-in", "zoom-out",
 * "reset-zoom", "open-recent") stays put because of the overlays `open`.
 */
export function overlaysHold(open: readonly string[], action: string): boolean {
  return open.some((name) => !OWN_COMMANDS[name]?.includes(action));
}
