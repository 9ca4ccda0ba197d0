// Apart from the updater's store, which the first screen loads: only the
// download's progress box, loaded when an update is offered, shows sizes.

/** A byte count as the progress line shows it: "0 B", "1.5 KB", "150 KB", "1.0 GB". */
export function formatSize(bytes: number): string {
  if (!(bytes > 0)) return '0 B';
  const units = ['B', 'KB', 'MB', 'GB'];
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit++;
  }
  const shown = value >= 100 || unit === 0 ? Math.round(value).toString() : value.toFixed(1);
  return `${shown} ${units[unit]}`;
}
