/** Timers the note uses; tests pass their own. */
export interface NoteTimers {
  set(callback: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

const pageTimers: NoteTimers = {
  set: (callback, ms) => setTimeout(callback, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/** The zen overlay's word count: shown on any activity, gone a while after the last. */
export class ZenNote {
  static readonly SHOWN_MS = 3000;
  visible = $state(false);
  #timer: unknown = null;
  readonly #timers: NoteTimers;

  constructor(timers: NoteTimers = pageTimers) {
    this.#timers = timers;
  }

  activity = (): void => {
    this.visible = true;
    if (this.#timer !== null) this.#timers.clear(this.#timer);
    this.#timer = this.#timers.set(() => {
      this.#timer = null;
      this.visible = false;
    }, ZenNote.SHOWN_MS);
  };

  stop = (): void => {
    if (this.#timer !== null) this.#timers.clear(this.#timer);
    this.#timer = null;
  };
}
