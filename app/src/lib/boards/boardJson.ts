// What the board file readers share: the JSON object check and ids made
// unique across one board.

export type Json = Record<string, unknown>;

export function isObject(value: unknown): value is Json {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/**
 * Gives each entry of one board an id of its own: the file's id the first
 * time it is seen, a new one for a repeated id (`onRenamed` is told) or for
 * an entry without one.
 */
export function uniqueIds(newId: () => string, onRenamed: () => void): (raw: unknown) => string {
  const ids = new Set<string>();
  return (raw) => {
    if (typeof raw === 'string' && !ids.has(raw)) {
      ids.add(raw);
      return raw;
    }
    if (typeof raw === 'string') onRenamed();
    let id = newId();
    while (ids.has(id)) id = newId();
    ids.add(id);
    return id;
  };
}
