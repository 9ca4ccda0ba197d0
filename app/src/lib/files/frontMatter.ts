// A chapter's front matter, its first heading, and the chapter's title by the
// one rule that publishing, export and new-file naming share: the front
// matter's "title" when it has one, else the chapter's first level-1 heading.
// The back end reads a chapter by the same rule (services/export/pandoc_export:
// `front_matter_title`, `chapter_title`); both are held to the same table of
// cases (core/tests/fixtures/chapter_title_cases.json).

import { firstHeading, frontMatterBlock, VALUE_LINE } from './firstHeading';

export { firstHeading, frontMatterBlock, type FrontMatterBlock } from './firstHeading';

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
 * heading; "" when it has neither.
 */
export function chapterTitle(text: string): string {
  return frontMatterTitle(text) ?? firstHeading(text) ?? '';
}
