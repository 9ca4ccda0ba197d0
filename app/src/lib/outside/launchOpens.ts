// Whether this window has anything to open as it starts: the shell says,
// before the page's own scripts run, whether the launch named folders or
// files not yet taken when the window was made; the window's own seed is in
// its address. A window with neither shows its first screen at once instead
// of waiting for the answer to its first calls.

declare global {
  interface Window {
    /** false when the launch named nothing still to be opened as the window was made. */
    __KESTRANE_LAUNCH_OPENS__?: boolean;
  }
}

/** True only when the shell said the launch named nothing and `fragment` (the address's, with or without '#') holds no seed. */
export function nothingToOpenAtStart(said: boolean | undefined, fragment: string): boolean {
  return said === false && fragment.replace(/^#/, '') === '';
}

/** The same for this page. */
export function pageHasNothingToOpen(): boolean {
  return typeof window !== 'undefined' && nothingToOpenAtStart(window.__KESTRANE_LAUNCH_OPENS__, location.hash);
}
