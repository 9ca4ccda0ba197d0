// A template's refusal as the writer reads it. The back end says in English
// why it turned a template down (an id, a name, an archive, a project's
// folder); each of those shapes is said here in the interface's language with
// what the writer can do. Any other failure keeps the back end's own words,
// its kind put in the interface's language.

import { describeError } from '../errors/backendErrors';
import { i18n } from '../i18n';
import type { LocaleCode } from '../i18n/types';

const ID_LENGTH = /^(?:Invalid input: )?template id must be 1\.\.=(\d+) chars: /;
const ID_START = /^(?:Invalid input: )?template id must start with lowercase letter or digit: ([\s\S]*)$/;
const ID_CHARACTER = /^(?:Invalid input: )?template id: illegal character '((?:\\u\{[0-9a-f]+\}|\\.|[^\\])+?)' in /u;
const ID_TAKEN = /^(?:Invalid input: )?template ([\s\S]+)\.md already exists$/;

/** The longest id of a project template. */
const PROJECT_ID_MAX = 96;
const PROJECT_ID = /^Invalid input: Invalid template id: ([\s\S]*)$/;

type Translate = (key: string, params?: Record<string, string | number>) => string;

/** The refusals of project templates and of a new project, each with its wording. */
const SHAPES: readonly (readonly [RegExp, (match: RegExpMatchArray, tr: Translate) => string])[] = [
  [/^Invalid input: Template '([\s\S]*)' already exists$/, (m, tr) => tr('template.exists', { id: m[1]! })],
  [/^File not found: Template not found: ([\s\S]*)$/, (m, tr) => tr('template.gone', { id: m[1]! })],
  [/^Invalid input: Not a Kestrane project \(no \.kestrane directory\)$/, (_m, tr) => tr('template.notProject')],
  [/^Invalid template zip: ([\s\S]*)$/, (m, tr) => tr('template.zip.unreadable', { detail: m[1]! })],
  [
    /^Invalid input: Template zip has too many entries: (\d+)$/,
    (m, tr) => tr('template.zip.tooMany', { count: m[1]!, max: 2048 }),
  ],
  [
    /^Invalid input: Template zip contains unsafe path: ([\s\S]*)$/,
    (m, tr) => tr('template.zip.unsafePath', { name: m[1]! }),
  ],
  [
    /^Invalid input: Template zip contains unsupported symlink: ([\s\S]*)$/,
    (m, tr) => tr('template.zip.link', { name: m[1]! }),
  ],
  [/^Invalid input: Template zip is too large after extraction$/, (_m, tr) => tr('template.zip.tooLarge')],
  [
    /^Invalid input: Zip must contain a \.kestrane directory or template\.toml$/,
    (_m, tr) => tr('template.zip.noTemplate'),
  ],
  [/^TOML parse error: ([\s\S]*)$/, (m, tr) => tr('template.meta.unreadable', { detail: m[1]! })],
  [/^Invalid input: Directory already exists: ([\s\S]*)$/, (m, tr) => tr('newProject.exists', { path: m[1]! })],
  [/^File not found: Template \.kestrane dir not found: ([\s\S]*)$/, (_m, tr) => tr('newProject.templateIncomplete')],
  [
    /^Invalid input: Invalid project name: ([\s\S]*?)\. A project name cannot hold/,
    (m, tr) => tr('newProject.badName', { name: m[1]! }),
  ],
  [/^Invalid input: A project needs a name$/, (_m, tr) => tr('newProject.needsName')],
];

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

/** Why `id` breaks the project templates' id rule, said as the snippet ids' refusals are. */
function projectIdRefusal(id: string, tr: Translate): string {
  if (id === '' || [...id].length > PROJECT_ID_MAX) return tr('template.id.length', { max: PROJECT_ID_MAX });
  const character = [...id].find((c) => !/[a-z0-9-]/.test(c));
  if (character === undefined) return tr('template.id.length', { max: PROJECT_ID_MAX });
  if (character === ' ') return tr('template.id.space');
  const shown = /^[\p{L}\p{N}\p{P}\p{S}]$/u.test(character)
    ? character
    : `\\u{${character.codePointAt(0)!.toString(16)}}`;
  return tr('template.id.character', { char: shown });
}

/**
 * The back end's failure of a template command in the interface's language.
 * `name` is the template name the writer typed, when the id was made from it:
 * an id it cannot give is then said of the name.
 */
export function describeTemplateFailure(error: string, locale: LocaleCode = i18n.locale, name?: string): string {
  const tr: Translate = (key, params) => i18n.tIn(locale, key, params);
  for (const [pattern, build] of SHAPES) {
    const shaped = error.match(pattern);
    if (shaped) return build(shaped, tr);
  }
  let match = error.match(PROJECT_ID);
  if (match) return name === undefined ? projectIdRefusal(match[1]!, tr) : tr('template.name.noId', { name });
  match = error.match(ID_CHARACTER);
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
