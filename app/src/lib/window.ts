import { shell } from './ipc/bindings';

/** Operations on the window that shows this page (the shell's window commands, caller's window). */
export const currentWindow = {
  show: (): Promise<unknown> => shell.windowShow(),
  setFocus: (): Promise<unknown> => shell.windowSetFocus(),
  setTitle: (value: string): Promise<unknown> => shell.windowSetTitle({ value }),
  startDragging: (): Promise<unknown> => shell.windowStartDragging(),
};

/**
 * Runs `task` when the page is idle (at most 2 s later) where the web view
 * offers idle callbacks, else after 200 ms.
 */
export function whenIdle(task: () => void): void {
  if (typeof requestIdleCallback === 'function') requestIdleCallback(task, { timeout: 2000 });
  else setTimeout(task, 200);
}
