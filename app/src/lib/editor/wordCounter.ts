// At most one pending word count, delayed by document length and run in idle
// time, so counting never competes with typing.
import { TALL_DOC_LINES, estimatedWords, wordCountDelay } from './modes';
import { countWords } from './words';

export interface Timers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(id: unknown): void;
  idle(fn: () => void): void;
}

export const browserTimers: Timers = {
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (id) => clearTimeout(id as ReturnType<typeof setTimeout>),
  idle: (fn) => {
    const ric = (globalThis as { requestIdleCallback?: (cb: () => void, o: { timeout: number }) => unknown })
      .requestIdleCallback;
    if (ric) ric(fn, { timeout: 200 });
    else fn();
  },
};

/** The count shown for a text: estimated above the tall-document threshold. */
export function countFor(text: string, lines: number): number {
  return lines > TALL_DOC_LINES ? estimatedWords(text) : countWords(text);
}

export class WordCountScheduler {
  private pending: unknown = null;
  private stopped = false;
  constructor(
    private readonly run: () => void,
    private readonly timers: Timers = browserTimers,
  ) {}

  schedule(lines: number): void {
    if (this.pending !== null || this.stopped) return;
    this.pending = this.timers.setTimeout(() => {
      this.timers.idle(() => {
        this.pending = null;
        if (!this.stopped) this.run();
      });
    }, wordCountDelay(lines));
  }

  stop(): void {
    this.stopped = true;
    if (this.pending !== null) this.timers.clearTimeout(this.pending);
    this.pending = null;
  }
}
