// The next chapter's file name: the numbering the folder already shows under
// the writer's template, else under one of the common series, else from 1.

import { parseNumberToken, styleKey, type NumberStyle } from './numbers';
import { parseFileNameTemplate, renderFileName, type ParsedTemplate } from './template';

/** Names that never count as numbered chapters (compared without ".md"). */
export const NEVER_NUMBERED = new Set([
  '序章',
  '序',
  '楔子',
  '引子',
  '前言',
  '终章',
  '尾声',
  '番外',
  '后记',
  '附录',
  'Prologue',
  'Epilogue',
  'Foreword',
  'Afterword',
  'Appendix',
]);

/** The common series, in the order they are tried when the writer's template finds nothing. */
export const BUILT_IN_SERIES: readonly ParsedTemplate[] = [
  '第{N}章',
  '第{N}回',
  '第{N}节',
  '第{N}卷',
  '第{N}部',
  'Chapter {N}',
  'Ch{N}',
  'Ch.{N}',
  'Part {N}',
  'Volume {N}',
  'Vol{N}',
  '{N}-{title}',
  '{N}_{title}',
  '{N}.{title}',
  '{N} {title}',
].map((text) => parseFileNameTemplate(text)!);

const MAX_TRIES = 10_000;
const BUILT_IN_LIMIT = 9999;

/** Characters of `text` that mean themselves inside a regular expression. */
export function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

/** Literal text in which each "{title}" matches any run of characters but "/", as short as possible. */
function literalWithTitles(text: string): string {
  return text.split('{title}').map(escapeRegExp).join('[^/]*?');
}

/** The numbering a folder shows under one template. */
export interface DetectedSeries {
  template: ParsedTemplate;
  values: number[];
  style: NumberStyle;
}

/** The chapter numbers among `names` written after `template`, with the style most of them use. */
export function detectSeries(
  names: readonly string[],
  template: ParsedTemplate,
  limit?: number,
): DetectedSeries | undefined {
  const pattern = new RegExp(
    `^${literalWithTitles(template.prefix)}([0-9\\u4e00-\\u9fff]+)${literalWithTitles(template.suffix)}\\.md$`,
  );
  const values: number[] = [];
  const counts = new Map<string, { style: NumberStyle; count: number }>();
  for (const name of names) {
    const match = pattern.exec(name);
    if (!match || NEVER_NUMBERED.has(name.replace(/\.md$/, ''))) continue;
    const token = parseNumberToken(match[1]);
    if (!token || (limit !== undefined && token.value > limit)) continue;
    values.push(token.value);
    const key = styleKey(token.style);
    const seen = counts.get(key);
    if (seen) seen.count += 1;
    else counts.set(key, { style: token.style, count: 1 });
  }
  if (values.length === 0) return undefined;
  // Map keeps first-appearance order, so the first of the most used wins.
  let best: { style: NumberStyle; count: number } | undefined;
  for (const entry of counts.values()) if (!best || entry.count > best.count) best = entry;
  return { template, values, style: best!.style };
}

/** `name`, or the first of "stem 2.md", "stem 3.md" ... that is free; `ownName` never counts as taken. */
export function avoidCollision(name: string, names: readonly string[], ownName?: string): string {
  const taken = new Set(names.filter((n) => n !== ownName));
  if (!taken.has(name)) return name;
  const stem = name.replace(/\.md$/, '');
  for (let n = 2; n < 2 + MAX_TRIES; n++) {
    const candidate = `${stem} ${n}.md`;
    if (!taken.has(candidate)) return candidate;
  }
  return name;
}

/** The first name from `start` on that no file of the folder has. */
export function bumpUntilFree(
  template: ParsedTemplate,
  start: number,
  style: NumberStyle,
  names: readonly string[],
  now: () => number = Date.now,
  title?: string,
): string {
  const taken = new Set(names);
  for (let n = start; n < start + MAX_TRIES; n++) {
    const name = renderFileName(template, n, style, title);
    if (!taken.has(name)) return name;
  }
  return `Untitled ${now()}.md`;
}

/** The name of the next new file in a folder holding `names`; `title` fills the title slot ("Untitled"). */
export function nextNewFileName(
  names: readonly string[],
  template: ParsedTemplate,
  now: () => number = Date.now,
  title?: string,
): string {
  if (!template.hasNumberSlot)
    return avoidCollision(renderFileName(template, 0, { kind: 'arabic', width: 1 }, title), names);
  const own = detectSeries(names, template);
  if (own)
    return bumpUntilFree(template, Math.max(...own.values) + 1, template.forceStyle ?? own.style, names, now, title);

  let best: DetectedSeries | undefined;
  for (const series of BUILT_IN_SERIES) {
    const found = detectSeries(names, series, BUILT_IN_LIMIT);
    if (found && found.values.length >= 2 && (!best || found.values.length > best.values.length)) best = found;
  }
  if (!best) return bumpUntilFree(template, 1, template.forceStyle ?? { kind: 'arabic', width: 1 }, names, now, title);
  return bumpUntilFree(best.template, Math.max(...best.values) + 1, best.style, names, now, title);
}
