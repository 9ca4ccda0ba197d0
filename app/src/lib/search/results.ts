// How project-search rows are shown: grouped by file, each with its match
// cut out of the line. The parts are given to the page as text, never as
// markup, so a line holding "<script>" or "&amp;" shows exactly that.
import type { SearchMatch } from '../ipc/bindings';

export interface SearchGroup {
  filePath: string;
  fileName: string;
  rows: SearchMatch[];
}

/** Rows grouped by file, groups in the order their first row arrived. */
export function groupMatches(rows: readonly SearchMatch[]): SearchGroup[] {
  const groups = new Map<string, SearchGroup>();
  for (const row of rows) {
    let group = groups.get(row.file_path);
    if (!group) {
      group = { filePath: row.file_path, fileName: row.file_name, rows: [] };
      groups.set(row.file_path, group);
    }
    group.rows.push(row);
  }
  return [...groups.values()];
}

export interface MatchParts {
  before: string;
  match: string;
  after: string;
}

/**
 * The line cut at the match (UTF-16 positions). A match that reaches past the
 * end is marked to the end; a position inside a surrogate pair is widened so
 * no half character is shown.
 */
export function splitMatch(line: string, start: number, end: number): MatchParts {
  const clamp = (n: number) => Math.max(0, Math.min(line.length, Number.isFinite(n) ? Math.trunc(n) : 0));
  let from = clamp(start);
  let to = Math.max(from, clamp(end));
  if (from > 0 && isLowSurrogate(line.charCodeAt(from))) from--;
  if (to < line.length && isLowSurrogate(line.charCodeAt(to))) to++;
  return { before: line.slice(0, from), match: line.slice(from, to), after: line.slice(to) };
}

function isLowSurrogate(code: number): boolean {
  return code >= 0xdc00 && code <= 0xdfff;
}

/** Shown above the results: the first that applies, or none. */
export type SearchStatus = 'searching' | 'failed' | 'noResults' | 'showingFirst200' | null;

export const RESULT_LIMIT = 200;

export function searchStatus(searching: boolean, query: string, rowCount: number, failed = false): SearchStatus {
  if (searching) return 'searching';
  if (failed) return 'failed';
  if (query.trim() !== '' && rowCount === 0) return 'noResults';
  if (rowCount >= RESULT_LIMIT) return 'showingFirst200';
  return null;
}
