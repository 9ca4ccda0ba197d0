import type { UnsavedAnswer, UnsavedPrompt } from '../../lib/lifecycle/unsavedPrompt';

export type { UnsavedAnswer, UnsavedPrompt };

interface Request extends UnsavedPrompt {
  answer: (value: UnsavedAnswer) => void;
}

/**
 * The one question asked before unsaved text is thrown away. Questions asked
 * at the same time wait in a queue and are shown one after the other.
 */
export class UnsavedChangesQueue {
  #queue = $state<Request[]>([]);

  /** The question the dialog shows, or null. */
  get pending(): UnsavedPrompt | null {
    const first = this.#queue[0];
    return first ? { fileNames: first.fileNames, saveLabel: first.saveLabel } : null;
  }

  ask = (prompt: UnsavedPrompt): Promise<UnsavedAnswer> =>
    new Promise((answer) => {
      this.#queue = [...this.#queue, { ...prompt, answer }];
    });

  /** Answers the first question; the next one (if any) is shown. */
  resolve = (value: UnsavedAnswer): void => {
    const [first, ...rest] = this.#queue;
    if (!first) return;
    this.#queue = rest;
    first.answer(value);
  };

  reset(): void {
    this.#queue = [];
  }
}
