// A template's refusal as the writer reads it. The back end says in English
// why it turned a template id down; each of those shapes is said here in the
// interface's language with what an id may hold. Any other failure keeps the
// back end's own words, its kind put in the interface's language.

import { describeError } from '../errors/backendErrors';
import { i18n } from '../i18n';
import type { LocaleCode } from '../i18n/types';

const ID_LENGTH = /^(?:Invalid input: )?template id must be 1\.\.=(\d+) chars: /;
const ID_START = /^(?:Invalid input: )?template id must start with lowercase letter or digit: ([\s\S]*)$/;
const ID_CHARACTER = /^(?:Invalid input: )?template id: illegal character '((?:\\u\{[0-9a-f]+\}|\\.|[^\\])+?)' in /u;
const ID_TAKEN = /^(?:Invalid input: )?template ([\s\S]+)\.md already exists$/;

/** A character as the back end quotes it ("\\'", "\\t", "\\u{7f}"), as it is. */
function unquoted(text: string): string {
  const escaped: Record<string, string> = {
    "\\'": "'",
    '\\\\': '\\',
    '\\t': '\t',
    '\\r': '\r',
    '\\n': '\n',
    '\\0': '\0',
  };
  if (text in escaped) return escaped[text]!;
  const code = text.match(/^\\u\{([0-9a-f]+)\}$/);
  return code ? String.fromCodePoint(parseInt(code[1]!, 16)) : text;
}

/** The back end's failure of a template command in the interface's language. */
export function describeTemplateFailure(error: string, locale: LocaleCode = i18n.locale): string {
  const tr = (key: string, params?: Record<string, string | number>) => i18n.tIn(locale, key, params);
  let match = error.match(ID_CHARACTER);
  if (match) {
    const character = unquoted(match[1]!);
    if (character === ' ') return tr('template.id.space');
    // A character that does not show is named as the back end quotes it.
    const shown = /^[\p{L}\p{N}\p{P}\p{S}]$/u.test(character) ? character : match[1]!;
    return tr('template.id.character', { char: shown });
  }
  if ((match = error.match(ID_START))) return tr('template.id.start', { id: match[1]! });
  if ((match = error.match(ID_LENGTH))) return tr('template.id.length', { max: Number(match[1]) });
  if ((match = error.match(ID_TAKEN))) return tr('template.id.taken', { id: match[1]! });
  return describeError(error, locale);
}
