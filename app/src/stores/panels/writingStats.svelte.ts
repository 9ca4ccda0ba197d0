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
  /**
   * Today's words of a project, and the day (UTC) they were read on; words
   * null when that read failed (read again at the next look or recording).
   */
  #today = $state.raw<{ dir: string; words: number | null; day: number } | null>(null);
  /** The project whose words of the day are on their way, the latest of the asks. */
  #asking: string | null = null;
  #asks = 0;
  readonly #env: WritingStatsEnvironment;

  constructor(env: WritingStatsEnvironment) {
    this.#env = env;
  }

  /** Loads the figures of `projectDir`; a later load wins over an earlier one still running. */
  async load(projectDir: string): Promise<void> {
    const load = ++this.#loads;
    const day = utcDay();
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
      this.#today = { dir: projectDir, words: result.data.today_words, day };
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
    // The status bar reads the figure again (the statistics alone, not the
    // project's files): other windows' writing is in it, and a new day.
    if (this.#today?.dir === projectDir || this.#asking === projectDir) await this.#loadToday(projectDir);
    if (this.#panelOpen && this.shownDir === projectDir && this.overview) await this.load(projectDir);
  }

  /**
   * Today's words of `projectDir`: the words its writing added today less the
   * words it deleted, as recorded at each save. The one figure the status bar
   * and the panel show; null until that project's figure is loaded.
   */
  todayWords(projectDir: string): number | null {
    return this.#today?.dir === projectDir ? this.#today.words : null;
  }

  /**
   * Loads today's words of `projectDir` unless they are known or on their
   * way: that figure alone, since the panel's figures count the words of
   * every file of the project.
   */
  ensure(projectDir: string): void {
    if (this.#today?.dir !== projectDir && this.#asking !== projectDir) void this.#loadToday(projectDir);
  }

  /**
   * Reads today's words again when the day (UTC) has turned since they were
   * read, or `always` (the window is looked at again, and another window may
   * have written meanwhile). A new day loads the panel's figures again too.
   */
  refresh(always = false): void {
    const today = this.#today;
    if (!today || (!always && today.day === utcDay())) return;
    void this.#loadToday(today.dir);
    if (!always) this.reloadShown();
  }

  async #loadToday(projectDir: string): Promise<void> {
    const ask = ++this.#asks;
    const day = utcDay();
    this.#asking = projectDir;
    let result: Awaited<ReturnType<StatsBackend['getTodayWords']>>;
    try {
      result = await this.#env.backend.getTodayWords(projectDir);
    } catch (error) {
      result = { status: 'error', error: String(error) };
    }
    if (ask !== this.#asks) return;
    this.#asking = null;
    if (result.status === 'ok') {
      this.#today = { dir: projectDir, words: result.data, day };
      return;
    }
    this.#env.log('Failed to load stats:', result.error);
    // A figure that could not be read is shown no longer, and is read again
    // when the window is looked at again or the project's writing is recorded.
    this.#today = { dir: projectDir, words: null, day };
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

/** The day number (UTC) of now, as the statistics date their days. */
const utcDay = () => Math.floor(Date.now() / 86_400_000);

/** The window's writing statistics, built when the statistics panel first shows. */
export function writingStatsOf(page: Pick<WindowStoreSet, 'lazy'>): WritingStatsStore {
  return page.lazy.get('writingStats', () => {
    return new WritingStatsStore({
      backend: commands,
      log: (message, detail) => console.error(message, detail),
    });
  });
}
