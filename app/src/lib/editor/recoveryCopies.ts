// When the crash-recovery copies of the documents typed into are written.
// A moment after the writer pauses, the copy takes what was typed; a writer
// who types on without such a pause still has a copy at most `maxLagMs`
// behind the first change it lacks. A change costs a timer and nothing that
// grows with the document: the text is read only when a copy is written, and
// one copy is written at a time.

/** The recovery copy is written this long after the last change. */
export const RECOVERY_PAUSE_MS = 2_000;
/**
 * While the writer types without pausing, a copy is written at the latest
 * this long after the first change the last copy lacks, so the copy stays
 * about three seconds behind the text at most, writing included.
 */
export const RECOVERY_MAX_LAG_MS = 2_500;

type Timer = ReturnType<typeof setTimeout>;

export class RecoveryCopySchedule<D> {
  readonly #write: (doc: D) => Promise<void>;
  readonly #pauseMs: number;
  readonly #maxLagMs: number;
  /** Documents changed since their last copy was started. */
  readonly #pending = new Set<D>();
  #pause: Timer | undefined;
  #deadline: Timer | undefined;
  #writing: Promise<void> | null = null;
  /** A timer ran out while copies were being written: write again once they are done. */
  #again = false;

  constructor(write: (doc: D) => Promise<void>, pauseMs = RECOVERY_PAUSE_MS, maxLagMs = RECOVERY_MAX_LAG_MS) {
    this.#write = write;
    this.#pauseMs = pauseMs;
    this.#maxLagMs = maxLagMs;
  }

  /** The text of `doc` changed. */
  changed(doc: D): void {
    this.#pending.add(doc);
    clearTimeout(this.#pause);
    this.#pause = setTimeout(() => void this.flush(), this.#pauseMs);
    this.#deadline ??= setTimeout(() => void this.flush(), this.#maxLagMs);
  }

  /** Writes the copies of the changed documents now (after the copies being written, if any). */
  flush(): Promise<void> {
    this.#clearTimers();
    if (this.#writing) {
      this.#again = true;
      return this.#writing;
    }
    if (this.#pending.size === 0) return Promise.resolve();
    const docs = [...this.#pending];
    this.#pending.clear();
    this.#writing = (async () => {
      for (const doc of docs) await this.#write(doc).catch(() => undefined);
    })().finally(() => {
      this.#writing = null;
      if (this.#again) {
        this.#again = false;
        void this.flush();
      }
    });
    return this.#writing;
  }

  /** Forgets the changes not yet copied and stops the timers. */
  stop(): void {
    this.#clearTimers();
    this.#pending.clear();
    this.#again = false;
  }

  #clearTimers(): void {
    clearTimeout(this.#pause);
    clearTimeout(this.#deadline);
    this.#pause = undefined;
    this.#deadline = undefined;
  }
}
