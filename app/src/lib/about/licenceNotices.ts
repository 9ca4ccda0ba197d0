// The licences the About dialog lists: the notices text the build gathered,
// read into its sections, and the list the writer filters and walks.
import { NOTICES_SEPARATOR } from './noticesFormat';

/** One component the program embeds, with its licence texts. */
export interface Notice {
  name: string;
  version: string;
  license: string;
  note: string;
  text: string;
}

/** The window's request for the About dialog (the "about" command opens it). */
export interface AboutRequest {
  open: boolean;
}

/** The opening paragraph and the sections of a notices text, in order. */
export function parseNotices(text: string): { intro: string; notices: Notice[] } {
  const parts = text.replace(/\r\n/g, '\n').split(`\n${NOTICES_SEPARATOR}\n`);
  const intro = (parts.shift() ?? '').trim();
  const notices: Notice[] = [];
  for (const part of parts) {
    const lines = part.replace(/^\n+/, '').split('\n');
    const fields: Record<string, string> = {};
    let at = 0;
    for (; at < lines.length; at += 1) {
      const field = /^(Name|Version|License|Note): (.*)$/.exec(lines[at]);
      if (!field) break;
      fields[field[1]] = field[2];
    }
    if (fields.Name === undefined) continue;
    notices.push({
      name: fields.Name,
      version: fields.Version ?? '',
      license: fields.License ?? '',
      note: fields.Note ?? '',
      text: lines.slice(at).join('\n').trim(),
    });
  }
  return { intro, notices };
}

/** The notices whose name or licence holds `query` (case ignored); all for an empty query. */
export function filterNotices(notices: readonly Notice[], query: string): Notice[] {
  const wanted = query.trim().toLowerCase();
  if (wanted === '') return [...notices];
  return notices.filter((n) => n.name.toLowerCase().includes(wanted) || n.license.toLowerCase().includes(wanted));
}

/** The index a list key moves to in a list of `count` entries; null for a key the list does not use. */
export function listKeyTarget(key: string, index: number, count: number, page = 10): number | null {
  if (count === 0) return null;
  const last = count - 1;
  switch (key) {
    case 'ArrowDown':
      return Math.min(index + 1, last);
    case 'ArrowUp':
      return Math.max(index - 1, 0);
    case 'PageDown':
      return Math.min(index + page, last);
    case 'PageUp':
      return Math.max(index - page, 0);
    case 'Home':
      return 0;
    case 'End':
      return last;
    default:
      return null;
  }
}
