/** A short message the window shows until it is dismissed or its time is up; translated when shown. */
export interface Notice {
  id: number;
  key: string;
  params: Record<string, string | number>;
}

export interface NoticeTimers {
  set(callback: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

const pageTimers: NoticeTimers = {
  set: (callback, ms) => setTimeout(callback, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/** Messages that tell the writer what the program did on its own (a list pruned, a value clamped, a failure). */
export class NoticeStore {
  static readonly SHOWN_MS = 8000;
  #items = $state.raw<Notice[]>([]);
  #next = 1;
  #timers = new Map<number, unknown>();
  readonly #clock: NoticeTimers;

  constructor(clock: NoticeTimers = pageTimers) {
    this.#clock = clock;
  }

  get items(): readonly Notice[] {
    return this.#items;
  }

  show = (key: string, params: Record<string, string | number> = {}): number => {
    const id = this.#next++;
    this.#items = [...this.#items, { id, key, params }];
    this.#timers.set(id, this.#clock.set(() => this.dismiss(id), NoticeStore.SHOWN_MS));
    return id;
  };

  dismiss = (id: number): void => {
    const timer = this.#timers.get(id);
    if (timer !== undefined) this.#clock.clear(timer);
    this.#timers.delete(id);
    this.#items = this.#items.filter((n) => n.id !== id);
  };
}
