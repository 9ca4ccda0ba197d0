// What the statistics and snapshot panels show, as plain functions of the
// records the back end returns.

import type { ChapterStats, DailyStats } from '../ipc/bindings';
import { goalPercent } from '../layout/statusBar';

/** Today's words: "+N" when positive, "-N" when negative, "0". */
export function formatWordDelta(words: number): string {
  return words > 0 ? `+${words}` : String(words);
}

/** Share of the daily goal reached today, 0 to 100; deletions never go below 0. */
export function todayPercent(todayWords: number, goal: number): number {
  return goalPercent(Math.max(0, todayWords), goal);
}

/** A snapshot's time (seconds since 1970) as a local date and time in the interface's language. */
export function formatSnapshotTime(seconds: number, locale: string): string {
  return new Date(seconds * 1000).toLocaleString(locale);
}

export interface DayBar {
  date: string;
  words: number;
  minutes: number;
  /** Height in per cent of the chart, at least 2. */
  height: number;
  tone: 'up' | 'down' | 'none';
  /** 0 to 6, Sunday first, of the date at local noon. */
  weekday: number;
}

/** The last seven days as bars, oldest first, scaled to the largest of them. */
export function lastSevenDays(daily: readonly DailyStats[]): DayBar[] {
  const week = daily.slice(-7);
  const scale = Math.max(1, ...week.map((day) => Math.abs(day.words_written)));
  return week.map((day) => {
    const [year, month, date] = day.date.split('-').map(Number);
    return {
      date: day.date,
      words: day.words_written,
      minutes: day.time_minutes,
      height: Math.max(2, (Math.abs(day.words_written) / scale) * 100),
      tone: day.words_written > 0 ? 'up' : day.words_written < 0 ? 'down' : 'none',
      weekday: new Date(year, month - 1, date, 12).getDay(),
    };
  });
}

export interface ChapterRow {
  name: string;
  path: string;
  /** The folder the chapter lies in, relative to the project ('' at its top), so that chapters of one name are told apart. */
  folder: string;
  words: number;
  /** Rounded share of the project's words; null when the project has none. */
  percent: number | null;
}

/** The folder of `path` relative to `projectDir`: '' at the project's top, the whole folder for a path outside it. */
function folderIn(path: string, projectDir: string | null): string {
  const folder = path.slice(0, Math.max(0, path.lastIndexOf('/')));
  if (!projectDir) return folder;
  const root = projectDir.endsWith('/') ? projectDir.slice(0, -1) : projectDir;
  if (folder === root) return '';
  return folder.startsWith(`${root}/`) ? folder.slice(root.length + 1) : folder;
}

/** Chapters by words, most first; equal counts keep their order. */
export function chapterRows(
  chapters: readonly ChapterStats[],
  totalWords: number,
  projectDir: string | null = null,
): ChapterRow[] {
  return chapters
    .map((chapter, index) => ({ chapter, index }))
    .sort((a, b) => b.chapter.word_count - a.chapter.word_count || a.index - b.index)
    .map(({ chapter }) => ({
      name: chapter.file_name,
      path: chapter.file_path,
      folder: folderIn(chapter.file_path, projectDir),
      words: chapter.word_count,
      percent: totalWords > 0 ? Math.round((chapter.word_count / totalWords) * 100) : null,
    }));
}
