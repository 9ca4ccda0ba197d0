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
