import { commands, type WritingStatsOverview } from '../../lib/ipc/bindings';
import type { WindowStoreSet } from '../window/context';

export type StatsBackend = Pick<typeof commands, 'getWritingStats' | 'getTodayWords' | 'recordWritingStats'>;

export interface WritingStatsEnvironment {
  backend: StatsBackend;
  /** Where failures are written (the console). */
  log(message: string, detail: unknown): void;
}

/**
 * The writing statistics the panel shows, and the one way writing periods
 * are recorded: a recording of the shown project loads the figures again, so
 * an open panel follows the writing.
 */
export class WritingStatsStore {
  overview = $state.raw<WritingStatsOverview | null>(null);
  loading = $state(false);
  /** The back end's text when the last load failed; empty otherwise. */
  error = $state('');
  /** The project the figures are for. */
  shownDir = $state<string | null>(null);
  #loads = 0;
  /** Today's words of a project as the status bar asked for them, without the panel's figures. */
  #today = $state.raw<{ dir: string; words: number } | null>(null);
  #todayAsked: string | null = null;
  readonly #env: WritingStatsEnvironment;

  constructor(env: WritingStatsEnvironment) {
    this.#env = env;
  }

  /** Loads the figures of `projectDir`; a later load wins over an earlier one still running. */
  async load(projectDir: string): Promise<void> {
    const load = ++this.#loads;
    if (this.shownDir !== projectDir) this.overview = null;
    this.shownDir = projectDir;
    this.loading = true;
    let result: Awaited<ReturnType<StatsBackend['getWritingStats']>>;
    try {
      result = await this.#env.backend.getWritingStats(projectDir);
    } catch (error) {
      result = { status: 'error', error: String(error) };
    }
    if (load !== this.#loads) return;
    if (result.status === 'ok') {
      this.overview = result.data;
      this.error = '';
    } else {
      this.#env.log('Failed to load stats:', result.error);
      this.error = result.error;
    }
    this.loading = false;
  }

  /** Records a finished writing period; failures only reach the console. */
  async record(projectDir: string, wordDelta: number, minutes: number): Promise<void> {
    let result: Awaited<ReturnType<StatsBackend['recordWritingStats']>>;
    try {
      result = await this.#env.backend.recordWritingStats(projectDir, wordDelta, minutes);
    } catch (error) {
      this.#env.log('[Stats] Failed to record:', error);
      return;
    }
    if (result.status === 'error') {
      this.#env.log('[Stats] Failed to record:', result.error);
      return;
    }
    if (this.#today?.dir === projectDir) this.#today = { dir: projectDir, words: this.#today.words + wordDelta };
    if (this.shownDir !== projectDir || !this.overview) return;
    if (this.#panelOpen) {
      await this.load(projectDir);
    } else {
      // The status bar follows each recording without walking the project again.
      this.overview = { ...this.overview, today_words: this.overview.today_words + wordDelta };
    }
  }

  /**
   * Today's words of `projectDir`: the words its writing added today less the
   * words it deleted, as recorded at each save. The one figure the status bar
   * and the panel show; null until that project's figure is loaded.
   */
  todayWords(projectDir: string): number | null {
    if (this.shownDir === projectDir && this.overview) return this.overview.today_words;
    return this.#today?.dir === projectDir ? this.#today.words : null;
  }

  /**
   * Loads today's words of `projectDir` unless they are known or on their
   * way: that figure alone, since the panel's figures count the words of
   * every file of the project.
   */
  ensure(projectDir: string): void {
    if (this.shownDir === projectDir && (this.overview || this.loading)) return;
    if (this.#today?.dir === projectDir || this.#todayAsked === projectDir) return;
    this.#todayAsked = projectDir;
    void this.#loadToday(projectDir);
  }

  async #loadToday(projectDir: string): Promise<void> {
    let result: Awaited<ReturnType<StatsBackend['getTodayWords']>>;
    try {
      result = await this.#env.backend.getTodayWords(projectDir);
    } catch (error) {
      result = { status: 'error', error: String(error) };
    }
    if (this.#todayAsked !== projectDir) return;
    this.#todayAsked = null;
    if (result.status === 'ok') this.#today = { dir: projectDir, words: result.data };
    else this.#env.log('Failed to load stats:', result.error);
  }

  /** Loads the shown project's figures again while the panel shows them (its files moved). */
  reloadShown(): void {
    if (this.#panelOpen && this.shownDir !== null) void this.load(this.shownDir);
  }

  #panelOpen = false;
  /** The panel tells when it is shown, so recordings reload only what is on screen. */
  setPanelOpen(open: boolean): void {
    this.#panelOpen = open;
  }
}

/** The window's writing statistics, built when the statistics panel first shows. */
export function writingStatsOf(page: Pick<WindowStoreSet, 'lazy'>): WritingStatsStore {
  return page.lazy.get('writingStats', () => {
    return new WritingStatsStore({
      backend: commands,
      log: (message, detail) => console.error(message, detail),
    });
  });
}
