// Keeps a board's tab and its file up to date: every change is put into the
// tab at once and written to disk a short while later, through the save
// service like every other document.

import type { TabsStore } from './tabs.svelte';
import type { RepairCounts } from '../../lib/boards/boardNotice';

export const SAVE_DELAY_MS = 400;

/** What a board file reads as. */
export interface ParsedBoard<B> {
  board: B;
  /** Why the text is not a board; such a board is shown read-only and never written. */
  unreadable: string | null;
  /** What reading left out or changed, for the board's message. */
  repairs?: RepairCounts;
}

export interface BoardSessionEnvironment {
  tabs: Pick<TabsStore, 'find' | 'updateContent' | 'registerView' | 'unregisterView' | 'saver'>;
  setTimer(callback: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
}

export const pageBoardEnvironment = (tabs: BoardSessionEnvironment['tabs']): BoardSessionEnvironment => ({
  tabs,
  setTimer: (callback, ms) => setTimeout(callback, ms),
  clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
});

/**
 * One board shown for one tab. The tab's text follows every change at once
 * (so a save by the tabs store, or a close, writes the board as shown); the
 * file follows after SAVE_DELAY_MS. A text reloaded from disk replaces the
 * board and drops a pending write, and a pending write is not lost when the
 * board goes away while its tab stays open.
 */
export class BoardSession<B> {
  #parsed = $state.raw<ParsedBoard<B>>() as ParsedBoard<B>;
  /** Raised whenever the board is read again from the tab; a view rebuilds from `board`. */
  generation = $state(0);
  #text = '';
  /** A change of this board not yet on disk; other boards of the same file leave it alone. */
  #unwritten: string | null = null;
  #version = 0;
  #timer: unknown = null;
  #writing: Promise<void> = Promise.resolve();
  readonly #env: BoardSessionEnvironment;
  readonly #parse: (text: string) => ParsedBoard<B>;
  readonly tabId: string;

  constructor(env: BoardSessionEnvironment, tabId: string, parse: (text: string) => ParsedBoard<B>) {
    this.#env = env;
    this.tabId = tabId;
    this.#parse = parse;
    this.#load();
    env.tabs.registerView(tabId, { text: () => this.#unwritten ?? env.tabs.find(tabId)?.content ?? this.#text });
  }

  get board(): B {
    return this.#parsed.board;
  }
  get parsed(): ParsedBoard<B> {
    return this.#parsed;
  }
  get readOnly(): boolean {
    return this.#parsed.unreadable !== null;
  }
  get pending(): boolean {
    return this.#timer !== null;
  }

  #load(): void {
    const tab = this.#env.tabs.find(this.tabId);
    this.#text = tab?.content ?? '';
    this.#version = tab?.version ?? 0;
    this.#parsed = this.#parse(this.#text);
  }

  /** The board changed to `text` (its serialisation): into the tab now, onto disk soon. */
  changed(text: string): void {
    // A drag that ends where it began, or a field left unchanged, is no change.
    if (this.readOnly || text === this.#text) return;
    this.#text = text;
    this.#unwritten = text;
    this.#env.tabs.updateContent(this.tabId, text);
    this.#cancelTimer();
    this.#timer = this.#env.setTimer(() => {
      this.#timer = null;
      void this.#write();
    }, SAVE_DELAY_MS);
  }

  /**
   * The tab's text was reloaded from disk (its version rose): that text wins
   * over a pending write. Text that another board of the same file put into
   * the tab is taken too while this board has nothing of its own pending, so
   * its next change builds on it instead of overwriting it.
   */
  followTab(): void {
    const tab = this.#env.tabs.find(this.tabId);
    if (!tab) return;
    const reloaded = tab.version !== this.#version;
    const changedElsewhere = this.#unwritten === null && this.#timer === null && tab.content !== this.#text;
    if (!reloaded && !changedElsewhere) return;
    this.#cancelTimer();
    this.#unwritten = null;
    this.#load();
    this.generation++;
  }

  /** Writes a pending change now; resolves when every write started so far has ended. */
  async flush(): Promise<void> {
    if (this.#timer !== null) {
      this.#cancelTimer();
      void this.#write();
    }
    await this.#writing;
  }

  /** The board goes away: its pending change is written while its tab is still open. */
  dispose(): Promise<void> {
    this.#env.tabs.unregisterView(this.tabId);
    return this.flush();
  }

  #cancelTimer(): void {
    if (this.#timer === null) return;
    this.#env.clearTimer(this.#timer);
    this.#timer = null;
  }

  #write(): Promise<void> {
    const text = this.#text;
    // Writes go one after another, so an older text never lands after a newer one.
    this.#writing = this.#writing
      .then(async () => {
        const tab = this.#env.tabs.find(this.tabId);
        // A tab closed without saving takes its change with it.
        if (!tab) return;
        // The document took this text at the change (or a newer one since); a save of it may have run already.
        if (tab.doc.dirty) {
          const saved = await this.#env.tabs.saver.save(tab.doc, { rename: false });
          if (!saved.ok) {
            // The tab stays marked unsaved; the next change or an explicit save tries again. A file
            // changed on disk meanwhile is asked about by the outside-change question.
            if (!saved.conflict) console.error('[board] save failed:', saved.error);
            return;
          }
        }
        if (this.#unwritten === text) this.#unwritten = null;
      })
      .catch((error: unknown) => console.error('[board] save failed:', error));
    return this.#writing;
  }
}
