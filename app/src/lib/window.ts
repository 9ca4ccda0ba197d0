import { invoke } from './ipc/invoke';

/** Operations on the window that shows this page (the shell's window commands, caller's window). */
export const currentWindow = {
  show: (): Promise<unknown> => invoke('plugin:window|show'),
  setFocus: (): Promise<unknown> => invoke('plugin:window|set_focus'),
  setTitle: (value: string): Promise<unknown> => invoke('plugin:window|set_title', { value }),
  startDragging: (): Promise<unknown> => invoke('plugin:window|start_dragging'),
};

/**
 * Runs `task` when the page is idle (at most `timeoutMs` later) where the web
 * view offers idle callbacks, else after `fallbackMs`.
 */
export function whenIdle(task: () => void, timeoutMs = 2000, fallbackMs = 200): void {
  if (typeof requestIdleCallback === 'function') requestIdleCallback(() => task(), { timeout: timeoutMs });
  else setTimeout(task, fallbackMs);
}
