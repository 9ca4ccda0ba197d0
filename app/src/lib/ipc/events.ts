/** One event as the page's handlers receive it. */
export interface BridgeEvent<T = unknown> {
  event: string;
  payload: T;
}

export type EventHandler<T = unknown> = (event: BridgeEvent<T>) => void;

/** Stops a handler registered with `listen`. */
export type UnlistenFn = () => void;

const handlers = new Map<string, Set<EventHandler>>();

/**
 * Streams whose name the page learns only from the command that starts them
 * (AI replies, agent sessions): their first events, even the last one of a
 * stream that fails at once, may arrive before the page listens. Those are
 * kept for a while and handed to the first handler that registers.
 */
const LATE_LISTENER_PREFIXES = ['ai-stream://', 'claude-stream://'];
const KEEP_UNHEARD_MS = 10_000;
const MAX_UNHEARD_EVENTS = 2_000;
const unheard = new Map<string, { at: number; events: BridgeEvent[] }>();
let unheardCount = 0;

function keepUnheard(item: BridgeEvent): void {
  if (!LATE_LISTENER_PREFIXES.some((prefix) => item.event.startsWith(prefix))) return;
  const now = Date.now();
  for (const [name, kept] of unheard) {
    if (now - kept.at > KEEP_UNHEARD_MS) {
      unheardCount -= kept.events.length;
      unheard.delete(name);
    }
  }
  if (unheardCount >= MAX_UNHEARD_EVENTS) return;
  let kept = unheard.get(item.event);
  if (!kept) {
    kept = { at: now, events: [] };
    unheard.set(item.event, kept);
  }
  kept.events.push({ event: item.event, payload: item.payload });
  unheardCount += 1;
}

/** Registers `handler` for the back-end event `event` in this window. */
export async function listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  let set = handlers.get(event);
  if (!set) {
    set = new Set();
    handlers.set(event, set);
  }
  const entry = handler as EventHandler;
  set.add(entry);
  const kept = unheard.get(event);
  if (kept) {
    unheard.delete(event);
    unheardCount -= kept.events.length;
    if (Date.now() - kept.at <= KEEP_UNHEARD_MS) dispatch(kept.events);
  }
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
    if (!set) {
      keepUnheard(item);
      continue;
    }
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
  unheard.clear();
  unheardCount = 0;
}
