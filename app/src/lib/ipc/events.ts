/** One event as the page's handlers receive it. */
export interface BridgeEvent<T = unknown> {
  event: string;
  payload: T;
}

export type EventHandler<T = unknown> = (event: BridgeEvent<T>) => void;

/** Stops a handler registered with `listen`. */
export type UnlistenFn = () => void;

const handlers = new Map<string, Set<EventHandler>>();

/** Registers `handler` for the back-end event `event` in this window. */
export async function listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  let set = handlers.get(event);
  if (!set) {
    set = new Set();
    handlers.set(event, set);
  }
  const entry = handler as EventHandler;
  set.add(entry);
  return () => {
    set.delete(entry);
    // A second call must not drop a set registered since for the same event.
    if (set.size === 0 && handlers.get(event) === set) handlers.delete(event);
  };
}

/**
 * Delivers a batch of events from the back end, in order. A throwing handler
 * is reported on the console and does not stop the others.
 */
export function dispatch(batch: readonly BridgeEvent[]): void {
  for (const item of batch) {
    const set = handlers.get(item.event);
    if (!set) continue;
    for (const handler of [...set]) {
      try {
        handler({ event: item.event, payload: item.payload });
      } catch (error) {
        console.error(`[events] handler for ${item.event} failed:`, error);
      }
    }
  }
}

/** Removes every handler; for tests. */
export function resetListeners(): void {
  handlers.clear();
}
