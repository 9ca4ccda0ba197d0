// The window this page is shown in, through the shell's window commands.

import { listen } from '../ipc/events';
import { shell } from '../ipc/bindings';
import type { NewWindowOptions } from '../outside/openFromOutside';

declare global {
  interface Window {
    /** Set by the shell before the page's own scripts run. */
    __KESTRANE_WINDOW_LABEL__?: string;
  }
}

const CLOSE_REQUESTED = 'close-requested';
const SESSION_ENDING = 'session-ending';

/** Listens for `event`, telling the shell the page does; resolves the function that stops. */
async function listenAsShellAsks(event: string, handler: () => void): Promise<() => void> {
  const stop = await listen(event, () => handler());
  try {
    await shell.eventListen({ event });
  } catch (error) {
    stop();
    throw error;
  }
  return () => {
    stop();
    shell.eventUnlisten({ event }).catch(() => undefined);
  };
}

export const thisWindow = {
  /** The window's label ("main" for the first window). */
  label: (): string => (typeof window === 'undefined' ? 'main' : (window.__KESTRANE_WINDOW_LABEL__ ?? 'main')),

  /** Closes the window at once, without a close request. */
  destroy: (): Promise<unknown> => shell.windowDestroy(),

  /** Tells the shell the window stays after a close request (a restart waiting for it is called off). */
  declineClose: (): Promise<unknown> => shell.windowCloseDeclined(),

  /**
   * From now on the window's close requests reach `handler` and the window
   * stays open until the page destroys it; the returned function gives the
   * decision back to the shell.
   */
  listenCloseRequests: (handler: () => void): Promise<() => void> => listenAsShellAsks(CLOSE_REQUESTED, handler),

  /**
   * From now on, when the program is told to end (the session ends), the
   * shell waits a moment for `handler` to keep the unsaved text, and is told
   * when it has; the returned function stops listening.
   */
  listenSessionEnding: (handler: () => Promise<unknown>): Promise<() => void> =>
    listenAsShellAsks(SESSION_ENDING, () => {
      void handler()
        .catch((error: unknown) => console.error('[lifecycle] keeping the unsaved text failed:', error))
        .then(() => shell.windowSessionEndReady())
        .catch(() => undefined);
    }),

  createWindow: (options: NewWindowOptions): Promise<unknown> => shell.webviewCreateWebviewWindow({ options }),
};
