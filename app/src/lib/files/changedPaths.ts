import type { Result } from '../ipc/bindings';

/**
 * The files a command that changes many of them (a snapshot restore, a sync)
 * changed, as its result lists them in `changed` (as the project folder
 * spells them, or relative to it); null when the result names none: the
 * command failed part-way and could not say.
 */
export function changedPathsOf(result: Result<unknown, string>): string[] | null {
  if (result.status !== 'ok' || typeof result.data !== 'object' || result.data === null) return null;
  const paths = (result.data as { changed?: unknown }).changed;
  return Array.isArray(paths) ? paths.filter((path): path is string => typeof path === 'string') : null;
}
