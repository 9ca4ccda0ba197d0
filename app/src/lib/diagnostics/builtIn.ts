// Whether this build of the program is a test build: the shell says so before
// the page's own scripts run. The editor's benchmark and scroll check are
// tools of its developers, offered there (and by the page's development
// server) only.

declare global {
  interface Window {
    /** true in a test build of the program. */
    __KESTRANE_TEST_BUILD__?: boolean;
  }
}

export function diagnosticsBuiltIn(
  page: Pick<Window, '__KESTRANE_TEST_BUILD__'> | undefined = typeof window === 'undefined' ? undefined : window,
  development: boolean = import.meta.env.DEV,
): boolean {
  return development || page?.__KESTRANE_TEST_BUILD__ === true;
}
