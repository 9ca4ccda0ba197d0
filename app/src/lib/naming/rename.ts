// Which new name a saved file gets from its first heading: a placeholder
// name takes the heading, a name built from the old heading follows it.

import { avoidCollision, escapeRegExp } from './series';
import { slugFromHeading } from './heading';
import { parseFileNameTemplate } from './template';

const UNTITLED_NAMES = [
  /^Untitled\.md$/,
  /^Untitled \d+\.md$/,
  /^第([\u4e00-\u9fff\d]+)章\.md$/,
  /^Chapter \d+\.md$/,
  /^Ch\.?\d+\.md$/,
  /^Part \d+\.md$/,
  /^\d+[-_. ]Untitled\.md$/,
  /^\d+[-_. ]Untitled \d+\.md$/,
  /^kestrane_scratch_\d+\.md$/,
];

/** After these a heading is appended without a space. */
const CLOSING_MARKS = new Set(['】', '）', ')', ']', '」', '』', '》', '>', ':', '：', '、', '.']);

/** Whether `name` is a placeholder a new or scratch file carries until it has a heading. */
export function isUntitledName(name: string): boolean {
  return UNTITLED_NAMES.some((pattern) => pattern.test(name));
}

/** The name a placeholder file takes from `heading`, or undefined when it keeps its name. */
export function renameUntitled(name: string, heading: string, folderNames: readonly string[]): string | undefined {
  if (!isUntitledName(name)) return undefined;
  const slug = slugFromHeading(heading);
  if (slug === '') return undefined;
  let candidate: string;
  const numbered = /^(\d+[-_. ])Untitled(?: \d+)?\.md$/.exec(name);
  if (/^(?:Untitled(?: \d+)?|kestrane_scratch_\d+)\.md$/.test(name)) {
    candidate = `${slug}.md`;
  } else if (numbered) {
    candidate = `${numbered[1]}${slug}.md`;
  } else {
    const stem = name.replace(/\.md$/, '');
    // A heading that repeats the name ("# 第一章" in 第一章.md) is already
    // in it; one that starts with the name gives the whole name.
    if (stem.includes(slug)) return undefined;
    const joiner = CLOSING_MARKS.has(Array.from(stem).pop() ?? '') ? '' : ' ';
    candidate = slug.startsWith(stem) ? `${slug}.md` : `${stem}${joiner}${slug}.md`;
  }
  return candidate === name ? undefined : avoidCollision(candidate, folderNames, name);
}

/**
 * The pattern of names the template gives before a heading is known
 * ("第3章-Untitled.md" under "第{N}章-{title}"); undefined for a template
 * without "{title}" after its number slot.
 */
export function templatePlaceholderPattern(templateText: string): RegExp | undefined {
  const template = parseFileNameTemplate(templateText);
  if (!template?.hasTitleSlot) return undefined;
  if (!template.hasNumberSlot) {
    return new RegExp(`^(${escapeRegExp(template.prefix)})Untitled( \\d+)?(${escapeRegExp(template.suffix)})\\.md$`);
  }
  const at = template.suffix.indexOf('{title}');
  if (at === -1) return undefined;
  const before = template.suffix.slice(0, at);
  const after = template.suffix.slice(at + '{title}'.length);
  // Roman numerals count here too, so "{rN}" templates rename like the others.
  return new RegExp(
    `^(${escapeRegExp(template.prefix)}[0-9\\u4e00-\\u9fffIVXLCDM]+${escapeRegExp(before)})Untitled( \\d+)?(${escapeRegExp(after)})\\.md$`,
  );
}

/** The name a file named after the template's placeholder takes from `heading`, or undefined. */
export function renameFromTemplate(
  name: string,
  heading: string,
  templateText: string,
  folderNames: readonly string[],
): string | undefined {
  const match = templatePlaceholderPattern(templateText)?.exec(name);
  if (!match) return undefined;
  const slug = slugFromHeading(heading);
  if (slug === '') return undefined;
  const candidate = `${match[1]}${slug}${match[3]}.md`;
  return candidate === name ? undefined : avoidCollision(candidate, folderNames, name);
}

/** The name after the heading changed from `oldHeading`: its slug in the name is replaced; undefined when the name does not hold it. */
export function renameByHeadingChange(
  name: string,
  oldHeading: string,
  newHeading: string,
  folderNames: readonly string[],
): string | undefined {
  const from = slugFromHeading(oldHeading);
  const to = slugFromHeading(newHeading);
  if (from === '' || to === '' || from === to) return undefined;
  const stem = name.replace(/\.md$/, '');
  const at = stem.lastIndexOf(from);
  if (at === -1) return undefined;
  const candidate = `${stem.slice(0, at)}${to}${stem.slice(at + from.length)}.md`;
  return avoidCollision(candidate, folderNames, name);
}
