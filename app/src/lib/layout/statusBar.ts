import type { PaneContentKind } from './paneContent';

/** What a pane's editor reports: words, and the cursor's line and column. */
export interface EditorFigures {
  words: number;
  line: number;
  col: number;
}

/**
 * The figures the status bar shows: those of the active pane's editor, and
 * none while the pane shows a board, a plug-in's view or nothing (there are
 * no words or cursor of its own to count).
 */
export function statusFigures(kind: PaneContentKind | null, editor: EditorFigures): EditorFigures | null {
  return kind === 'editor' ? editor : null;
}

/** The daily goal when the project sets none. */
export const DEFAULT_DAILY_GOAL = 2000;

/** Words written as a share of the goal, in whole percent, at most 100; 0 for a goal of 0 or less. */
export function goalPercent(words: number, goal: number): number {
  if (goal <= 0) return 0;
  return Math.min(100, Math.round((words / goal) * 100));
}

/** A file size as the status bar shows it: bytes, else kilobytes or megabytes with one decimal. */
export function formatFileSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}
