import { dispatch, listen } from './events';
import { invoke } from './invoke';

export { invoke, commandUrl, type InvokeArgs } from './invoke';
export { listen, type BridgeEvent, type EventHandler, type UnlistenFn } from './events';

/** What the shell and automation reach in the page: the shell delivers events
 * through `dispatch`; the others let a driven session use the bridge as the
 * page does. */
export interface PageBridge {
  dispatch: typeof dispatch;
  invoke: typeof invoke;
  listen: typeof listen;
}

declare global {
  interface Window {
    __KESTRANE_IPC__?: PageBridge;
  }
}

/** Gives the shell (and automation) the page's bridge; until then the shell's events are not delivered. */
export function exposeBridge(target: Window = window): void {
  target.__KESTRANE_IPC__ = { dispatch, invoke, listen };
}
