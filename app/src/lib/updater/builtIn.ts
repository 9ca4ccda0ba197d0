// Whether this build of the program has the update check: the shell says so
// before the page's own scripts run, only in builds that leave it out.

declare global {
  interface Window {
    /** false when the program was built without the update check. */
    __KESTRANE_UPDATE_CHECK__?: boolean;
  }
}

export function updateCheckBuiltIn(): boolean {
  return typeof window === 'undefined' || window.__KESTRANE_UPDATE_CHECK__ !== false;
}
