// The file name a chapter's first heading (files/firstHeading) gives.
import { extensionPattern, markdownExtensions } from '../files/paths';

const MAX_SLUG_CODE_POINTS = 80;
const MARKDOWN_NAME = extensionPattern(markdownExtensions());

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
