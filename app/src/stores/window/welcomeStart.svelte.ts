/** What the welcome screen's start needs of its recent list. */
export interface WelcomeList {
  /** Loads the list; never rejects (a failure leaves the list as it was). */
  load(): Promise<void>;
}

export interface WelcomeStartOptions {
  /** The launch names nothing to open, so the welcome screen is the first screen. */
  firstScreen: boolean;
  /** How long the first screen waits for its list before it is drawn without it. */
  waitMs: number;
  setTimer(run: () => void, ms: number): unknown;
}

/**
 * The welcome screen of a window that starts with nothing to open is drawn
 * with its recent list in one frame: the list is asked for with the page's
 * first calls, and the screen waits for the answer (or for `waitMs`, should
 * it be slow: the list then fills in when it comes). Every later showing (a
 * project closed) loads the list as the screen mounts.
 */
export class WelcomeStart {
  #phase = $state<'shows' | 'waits' | 'fed'>('shows');

  constructor(list: WelcomeList, options: WelcomeStartOptions) {
    if (!options.firstScreen) return;
    this.#phase = 'waits';
    const drawn = () => {
      if (this.#phase === 'waits') this.#phase = 'fed';
    };
    void list.load().then(drawn);
    options.setTimer(drawn, options.waitMs);
  }

  /** The welcome screen may be drawn. */
  get ready(): boolean {
    return this.#phase !== 'waits';
  }

  /** The screen loads its list as it mounts: not when the start's load has fed it (or still will). */
  get loadsOnShow(): boolean {
    return this.#phase === 'shows';
  }

  /** A folder or a file opened: the welcome screen shown next loads its own list. */
  opened(): void {
    this.#phase = 'shows';
  }
}
