import { t } from '../lib/i18n';
import type { MessageParams } from '../lib/i18n';

/** A message to the writer about something that did not happen as asked. */
export interface Notice {
  id: number;
  text: string;
  /** Detail from the back end (its error text), shown under the message. */
  detail?: string;
}

const KEEP = 5;

/**
 * The page's short messages: failures of file operations and changes made
 * outside the program that the writer must know of. The newest is last; a
 * message that is already shown is not repeated.
 */
export class NoticeStore {
  #items = $state<Notice[]>([]);
  #next = 1;

  get items(): readonly Notice[] {
    return this.#items;
  }

  /** Shows the translation of `key` with an optional detail; returns its id. */
  show(key: string, params?: MessageParams, detail?: unknown): number {
    const text = t(key, params);
    const detailText = detail === undefined ? undefined : errorText(detail);
    const same = this.#items.find((item) => item.text === text && item.detail === detailText);
    if (same) return same.id;
    const notice: Notice = { id: this.#next++, text, ...(detailText === undefined ? {} : { detail: detailText }) };
    this.#items = [...this.#items, notice].slice(-KEEP);
    return notice.id;
  }

  dismiss = (id: number): void => {
    this.#items = this.#items.filter((item) => item.id !== id);
  };

  reset(): void {
    this.#items = [];
    this.#next = 1;
  }
}

/** The text of an error however it arrived (a back-end reply string, an Error, anything). */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

/** The window's one notice list. */
export const notices = new NoticeStore();
