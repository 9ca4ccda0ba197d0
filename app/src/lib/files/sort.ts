import { DEFAULT_EFFECTIVE_SETTINGS } from '../ipc/bindings';
import { parseChineseLower } from './chineseNumerals';

/** The tree's sort orders, in the order the sort menu lists their identifiers. */
export const SORT_MODES = [
  'name-asc',
  'name-desc',
  'numeric-asc',
  'numeric-desc',
  'mtime-asc',
  'mtime-desc',
  'ctime-asc',
  'ctime-desc',
] as const;

export type SortMode = (typeof SORT_MODES)[number];

/** The back end's built-in sort order, for a stored one the page does not know. */
export const DEFAULT_SORT_MODE: SortMode = DEFAULT_EFFECTIVE_SETTINGS.view.sort_mode;

export function isSortMode(value: unknown): value is SortMode {
  return (SORT_MODES as readonly unknown[]).includes(value);
}

/** What sorting reads of an entry. */
export interface SortableEntry {
  name: string;
  is_dir: boolean;
  mtime?: number | null;
  ctime?: number | null;
}

// Built on the first comparison: a collator takes the locale's rules from
// ICU, which the welcome screen has no use for.
let collator: Intl.Collator | null = null;

/** Replaces the collation (tests pin a locale; the page uses the user's default). */
export function setCollatorLocale(locale: string | undefined): void {
  collator = new Intl.Collator(locale);
}

/** Locale-aware, case-folded first, then as written. */
export function compareNames(x: string, y: string): number {
  collator ??= new Intl.Collator();
  return collator.compare(x.toLowerCase(), y.toLowerCase()) || collator.compare(x, y);
}

export interface NumberToken {
  prefix: string;
  value: number;
  suffix: string;
}

const RUN = /[0-9]+|[零一二三四五六七八九十百]+/g;

/** The first number in a name without its last extension: ASCII digits, or a canonical Chinese numeral of 1 to 999. */
export function numberToken(name: string): NumberToken | null {
  const dot = name.lastIndexOf('.');
  const stem = dot >= 0 ? name.slice(0, dot) : name;
  for (const match of stem.matchAll(RUN)) {
    const run = match[0];
    const value = /^[0-9]/.test(run) ? Number.parseInt(run, 10) : parseChineseLower(run);
    if (value === null) continue;
    const start = match.index;
    return { prefix: stem.slice(0, start), value, suffix: stem.slice(start + run.length) };
  }
  return null;
}

export function compareNumeric(a: string, b: string): number {
  return compareTokens(a, numberToken(a), b, numberToken(b));
}

function compareTokens(a: string, x: NumberToken | null, b: string, y: NumberToken | null): number {
  if (x && y) {
    return (
      compareNames(x.prefix, y.prefix) || x.value - y.value || compareNames(x.suffix, y.suffix) || compareNames(a, b)
    );
  }
  if (x) return -1;
  if (y) return 1;
  return compareNames(a, b);
}

const mtimeOf = (entry: SortableEntry) => entry.mtime ?? 0;
const ctimeOf = (entry: SortableEntry) => entry.ctime ?? entry.mtime ?? 0;

/** Folders first in every mode, then the mode's order. */
export function compareEntries(a: SortableEntry, b: SortableEntry, mode: SortMode): number {
  if (a.is_dir !== b.is_dir) return a.is_dir ? -1 : 1;
  switch (mode) {
    case 'name-asc':
      return compareNames(a.name, b.name);
    case 'name-desc':
      return compareNames(b.name, a.name);
    case 'numeric-asc':
      return compareNumeric(a.name, b.name);
    case 'numeric-desc':
      return -compareNumeric(a.name, b.name);
    case 'mtime-asc':
      return mtimeOf(a) - mtimeOf(b);
    case 'mtime-desc':
      return mtimeOf(b) - mtimeOf(a);
    case 'ctime-asc':
      return ctimeOf(a) - ctimeOf(b);
    case 'ctime-desc':
      return ctimeOf(b) - ctimeOf(a);
  }
}

/** A sorted copy; equal entries keep their listing order (Array.prototype.sort is stable). */
export function sortEntries<T extends SortableEntry>(entries: readonly T[], mode: SortMode): T[] {
  if (mode !== 'numeric-asc' && mode !== 'numeric-desc') return [...entries].sort((a, b) => compareEntries(a, b, mode));
  // Each name's number is found once, not once per comparison.
  const sign = mode === 'numeric-asc' ? 1 : -1;
  const keyed = entries.map((entry) => ({ entry, token: numberToken(entry.name) }));
  keyed.sort((a, b) => {
    if (a.entry.is_dir !== b.entry.is_dir) return a.entry.is_dir ? -1 : 1;
    return sign * compareTokens(a.entry.name, a.token, b.entry.name, b.token);
  });
  return keyed.map(({ entry }) => entry);
}
