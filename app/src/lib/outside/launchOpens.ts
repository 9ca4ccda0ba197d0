// Whether this window has anything to open as it starts: the shell says,
// before the page's own scripts run, whether the launch named folders or
// files not yet taken when the window was made; the window's own seed is in
// its address. A window with neither shows its first screen at once instead
// of waiting for the answer to its first calls; a window with either fetches
// the code of what it will show as it starts.

declare global {
  interface Window {
    /** false when the launch named nothing still to be opened as the window was made. */
    __KESTRANE_LAUNCH_OPENS__?: boolean;
  }
}

/**
 * True when `fragment` (the address's, with or without '#') holds a seed or
 * the shell said the launch named something; false when the shell said it
 * named nothing and there is no seed; undefined when the shell said nothing
 * (the page learns from its first calls).
 */
export function opensAtStart(said: boolean | undefined, fragment: string): boolean | undefined {
  return /[^#]/.test(fragment) || said;
}
