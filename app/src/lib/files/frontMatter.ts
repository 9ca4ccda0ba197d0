// A chapter's front matter, and the chapter's title by the one rule that
// publishing and export share: the front matter's "title" when it has one,
// else the chapter's first level-1 heading. The export's side of the rule is
// the back end's (services/pandoc_export: `front_matter_title`); both are held
// to the same table of cases (core/tests/fixtures/chapter_title_cases.json).

import { firstHeading } from './firstHeading';

const OPENING = /^---[ \t]*$/;
const CLOSING = /^(---|\.\.\.)[ \t]*$/;
/** "key: value", or "key:" with its value on the lines below; a key in any script ("作者: 某"), without spaces. */
const KEY_LINE = /^[\p{L}_][\p{L}\p{N}_-]*[ \t]*:([ \t]|$)/u;
/** A line of the value above it: indented, or a list item. */
const VALUE_LINE = /^([ \t]+\S|-([ \t]|$))/;
const COMMENT_LINE = /^[ \t]*#/;

/** The front matter that opens a text: its lines between the fences, and where the text after it starts. */
export interface FrontMatterBlock {
  lines: string[];
  end: number;
}

/**
 * The block at the very start between a "---" line and a "---" (or "...")
 * line whose lines are "key: value" pairs (with their indented or listed
 * values, comments and blank lines); null when the text has none. Any other
 * text between two "---" lines at the start is the chapter's own, such as a
 * scene break opening it.
 */
export function frontMatterBlock(text: string): FrontMatterBlock | null {
  let start = 0;
  let keys = 0;
  let comments = 0;
  const lines: string[] = [];
  for (let index = 0; ; index++) {
    const newline = text.indexOf('\n', start);
    const end = newline === -1 ? text.length : newline + 1;
    const line = text
      .slice(start, end)
      .replace(/\r?\n$/, '')
      .replace(/\r$/, '');
    start = end;
    if (index === 0) {
      if (!OPENING.test(line)) return null;
    } else if (CLOSING.test(line)) {
      // Only comments, and no key, make a block of notes, not front matter.
      return keys > 0 || comments === 0 ? { lines, end } : null;
    } else if (KEY_LINE.test(line)) {
      keys += 1;
      lines.push(line);
    } else if (COMMENT_LINE.test(line)) {
      comments += 1;
    } else if (line.trim() !== '' && !(keys > 0 && VALUE_LINE.test(line))) {
      return null;
    } else {
      lines.push(line);
    }
    if (newline === -1) return null;
  }
}

/** A plain, single-quoted or double-quoted scalar as YAML reads it on one line; a trailing comment goes. */
export function scalarOf(raw: string): string {
  const value = raw.trim();
  if (value.startsWith('"')) {
    let out = '';
    for (let i = 1; i < value.length; i++) {
      const c = value[i];
      if (c === '"') return out;
      if (c === '\\' && i + 1 < value.length) {
        const next = value[++i];
        out += next === 'n' ? '\n' : next === 't' ? '\t' : next;
      } else {
        out += c;
      }
    }
    return out;
  }
  if (value.startsWith("'")) {
    let out = '';
    for (let i = 1; i < value.length; i++) {
      if (value[i] === "'") {
        if (value[i + 1] !== "'") return out;
        i += 1;
      }
      out += value[i];
    }
    return out;
  }
  return value.replace(/[ \t]+#.*$/, '').trim();
}

/** The raw value of a top-level key and the indented or listed lines under it; null when absent. */
function entryOf(lines: readonly string[], key: string): { value: string; below: string[] } | null {
  const pattern = new RegExp(`^${key}[ \\t]*:(?:[ \\t]+(.*))?$`);
  for (let i = 0; i < lines.length; i++) {
    const match = pattern.exec(lines[i]);
    if (!match) continue;
    const below: string[] = [];
    for (let j = i + 1; j < lines.length && (VALUE_LINE.test(lines[j]) || lines[j].trim() === ''); j++) {
      if (lines[j].trim() !== '') below.push(lines[j]);
    }
    return { value: match[1] ?? '', below };
  }
  return null;
}

/** The "title" of a text's front matter, trimmed; null when it has none or it is empty. */
export function frontMatterTitle(text: string): string | null {
  const block = frontMatterBlock(text);
  const entry = block && entryOf(block.lines, 'title');
  if (!entry) return null;
  const title = scalarOf(entry.value).trim();
  return title === '' ? null : title;
}

/** The fields of a chapter's front matter that a post takes. */
export interface PostFields {
  title: string | null;
  tags: string[];
  excerpt: string | null;
}

/** A flow list "[a, "b c"]" split into its items. */
function flowItems(value: string): string[] {
  const inner = value.trim().slice(1, value.trim().endsWith(']') ? -1 : undefined);
  const items: string[] = [];
  let current = '';
  let quote: string | null = null;
  for (const c of inner) {
    if (quote) {
      current += c;
      if (c === quote) quote = null;
    } else if (c === '"' || c === "'") {
      quote = c;
      current += c;
    } else if (c === ',') {
      items.push(current);
      current = '';
    } else {
      current += c;
    }
  }
  items.push(current);
  return items.map(scalarOf);
}

/**
 * A chapter's title, tags and excerpt from its front matter. Tags may be a
 * list (flow or block), or one line of names between commas ("雾港, 小说").
 * The excerpt is "excerpt", else "description" or "summary".
 */
export function postFieldsOf(text: string): PostFields {
  const block = frontMatterBlock(text);
  if (!block) return { title: null, tags: [], excerpt: null };
  const tagsEntry = entryOf(block.lines, 'tags') ?? entryOf(block.lines, 'tag');
  let tags: string[] = [];
  if (tagsEntry) {
    const value = tagsEntry.value.trim();
    if (value.startsWith('[')) tags = flowItems(value);
    else if (value !== '') tags = /^["']/.test(value) ? [scalarOf(value)] : value.split(/[,，、]/).map(scalarOf);
    else
      tags = tagsEntry.below
        .filter((line) => /^[ \t]*-/.test(line))
        .map((line) => scalarOf(line.replace(/^[ \t]*-/, '')));
  }
  const unique = [...new Set(tags.map((tag) => tag.trim()).filter((tag) => tag !== ''))];
  const excerptEntry =
    entryOf(block.lines, 'excerpt') ?? entryOf(block.lines, 'description') ?? entryOf(block.lines, 'summary');
  let excerpt: string | null = null;
  if (excerptEntry) {
    const value = excerptEntry.value.trim();
    // A folded or literal block ("|", ">") is its indented lines.
    excerpt = /^[|>][+-]?$/.test(value)
      ? excerptEntry.below.map((line) => line.trim()).join(value.startsWith('|') ? '\n' : ' ')
      : scalarOf(value);
    if (excerpt.trim() === '') excerpt = null;
  }
  return { title: frontMatterTitle(text), tags: unique, excerpt };
}

/**
 * A chapter's title: its front matter's title, else its first level-1
 * heading (after the front matter, outside code); "" when it has neither.
 */
export function chapterTitle(text: string): string {
  return frontMatterTitle(text) ?? firstHeading(text) ?? '';
}
