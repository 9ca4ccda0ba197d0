import { i18n, t } from '../../lib/i18n';
import type { MessageParams } from '../../lib/i18n';
import { loadDescriber } from '../../lib/errors/loadDescriber';

/**
 * A short message to the writer: something the program did on its own, or
 * did not do as asked. Its text is translated when shown, so it follows a
 * change of language.
 */
export interface Notice {
  id: number;
  key: string;
  params: MessageParams;
  /** Detail from the back end (its error text), shown under the message in the current language. */
  readonly detail?: string;
  /** The message in the current language. */
  readonly text: string;
}

export interface NoticeTimers {
  set(callback: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

const pageTimers: NoticeTimers = {
  set: (callback, ms) => setTimeout(callback, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

const KEEP = 5;

/**
 * The window's messages, newest last. A message already shown is not
 * repeated; each goes after a while or when dismissed.
 */
export class NoticeStore {
  static readonly SHOWN_MS = 8000;
  #items = $state.raw<Notice[]>([]);
  #next = 1;
  #timers = new Map<number, unknown>();
  /** The detail of each notice as it came, before translation. */
  #raw = new Map<number, string | undefined>();
  /** Translates a back-end error text; none until it is first needed (English needs none). */
  #describe = $state.raw<((text: string) => string) | null>(null);
  #describing = false;
  readonly #clock: NoticeTimers;

  constructor(clock: NoticeTimers = pageTimers) {
    this.#clock = clock;
  }

  get items(): readonly Notice[] {
    return this.#items;
  }

  /**
   * Shows the translation of `key` with an optional detail; returns its id.
   * A `lasting` message stays until it is dismissed (one that names a file
   * the writer may want to find).
   */
  show = (key: string, params: MessageParams = {}, detail?: unknown, options: { lasting?: boolean } = {}): number => {
    const detailText = detail === undefined ? undefined : errorText(detail);
    const text = t(key, params);
    const same = this.#items.find((item) => item.text === text && this.#raw.get(item.id) === detailText);
    if (same) return same.id;
    const id = this.#next++;
    this.#raw.set(id, detailText);
    const notice: Notice = {
      id,
      key,
      params,
      get text() {
        return t(key, params);
      },
    };
    // Read each time, so the detail follows a change of language as the message does.
    if (detailText !== undefined)
      Object.defineProperty(notice, 'detail', { get: () => this.#detailIn(detailText), enumerable: true });
    const kept = [...this.#items, notice];
    for (const dropped of kept.slice(0, Math.max(0, kept.length - KEEP))) this.#forget(dropped.id);
    this.#items = kept.slice(-KEEP);
    if (!options.lasting)
      this.#timers.set(
        id,
        this.#clock.set(() => this.dismiss(id), NoticeStore.SHOWN_MS),
      );
    return id;
  };

  dismiss = (id: number): void => {
    this.#forget(id);
    this.#items = this.#items.filter((item) => item.id !== id);
  };

  /** `text` in the current language: as it came until the translator has loaded, which then shows it again. */
  #detailIn(text: string): string {
    if (i18n.locale === 'en') return text;
    if (this.#describe) return this.#describe(text);
    if (!this.#describing) {
      this.#describing = true;
      void loadDescriber().then(
        (module) => (this.#describe = (detail) => module.describeError(detail)),
        (error: unknown) => console.warn('[notices] error texts failed to load:', error),
      );
    }
    return text;
  }

  reset(): void {
    for (const id of [...this.#timers.keys()]) this.#forget(id);
    this.#items = [];
    this.#raw.clear();
    this.#next = 1;
  }

  #forget(id: number): void {
    const timer = this.#timers.get(id);
    if (timer !== undefined) this.#clock.clear(timer);
    this.#timers.delete(id);
    this.#raw.delete(id);
  }
}

/** The text of an error however it arrived (a back-end reply string, an Error, anything). */
export function errorText(error: unknown): string {
  const text = typeof error === 'string' ? error : error instanceof Error ? error.message : String(error);
  // A configuration file's reading error arrives named twice: once by the
  // error's kind, once by the reader's own first line. The writer reads it once.
  return text.replaceAll('TOML parse error: TOML parse error at', 'TOML parse error at');
}
