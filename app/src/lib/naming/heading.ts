// The first level-1 heading of a Markdown text, and the file name it gives.
import { extensionPattern, markdownExtensions } from '../files/paths';

const FENCE_OPENERS = ['```', '~~~'];
const MAX_SLUG_CODE_POINTS = 80;
const MARKDOWN_NAME = extensionPattern(markdownExtensions());

/** The first "# Heading" or "Heading\n===" outside front matter, fences and indented code; undefined when there is none. */
export function firstHeading(text: string): string | undefined {
  // A Windows line end must not hide a heading, so each line loses its "\r".
  const lines = text.split('\n').map((line) => line.replace(/\r$/, ''));
  let start = 0;
  if (lines[0]?.trim() === '---') {
    const close = lines.findIndex((line, i) => i > 0 && line.trim() === '---');
    start = close === -1 ? lines.length : close + 1;
  }
  let fence: string | undefined;
  for (let i = start; i < lines.length; i++) {
    const line = lines[i];
    const afterBlanks = line.replace(/^[ \t]+/, '');
    if (fence !== undefined) {
      if (afterBlanks.startsWith(fence)) fence = undefined;
      continue;
    }
    const opener = FENCE_OPENERS.find((marker) => afterBlanks.startsWith(marker));
    if (opener) {
      fence = opener;
      continue;
    }
    if (line.startsWith('    ')) continue;
    const atx = /^#(?:[ \t]+(.*))?$/.exec(line);
    if (atx) return (atx[1] ?? '').replace(/(?:^|[ \t]+)#+[ \t]*$/, '').trim();
    if (line.trim() !== '' && i + 1 < lines.length && /^=+[ \t]*$/.test(lines[i + 1])) return line.trim();
  }
  return undefined;
}

/**
 * A file name (without extension) from a heading: marks and a ".md" dropped,
 * characters file systems refuse turned into "-", at most 80 code points.
 * Runs of dots become "…" and trailing dots go, since the file commands
 * refuse ".." in a name ("Wait..." would otherwise never rename).
 */
export function slugFromHeading(heading: string): string {
  let slug = heading.trim().replace(/^#+[ \t]*/, '');
  slug = slug.replace(/(?:^|[ \t]+)#+$/, '').trim();
  slug = slug.replace(MARKDOWN_NAME, '').trim();
  slug = slug.replace(/[/\\:*?"<>|]/g, '-').replace(/-{2,}/g, '-');
  slug = slug.replace(/\.{2,}/g, '…').replace(/\.+$/, '');
  if (slug.startsWith('.')) slug = `_${slug}`;
  return Array.from(slug).slice(0, MAX_SLUG_CODE_POINTS).join('').replace(/\.+$/, '');
}
