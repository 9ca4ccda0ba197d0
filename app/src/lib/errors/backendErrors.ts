// The back end's error texts in the interface's language. A back-end error
// arrives as one text whose shape says what it is: its kind opens it ("IO
// error: ", "Network error: ", "Image upload failed for x.png: "), and a
// failure the system reported closes it with its number ("(os error 13)").
// Those parts are read and put in the writer's language; a detail of another
// program (a server's reply, a reader's message) stays as it came.

import { i18n } from '../i18n';
import type { LocaleCode, MessageParams } from '../i18n/types';

type Translate = (key: string, params?: MessageParams) => string;

/** A sync run that stopped bringing files before the disk filled up, naming the file it left. */
const SYNC_NO_ROOM = /^Sync stopped: too little free disk space to download (.+)\. Free some space and sync again\.$/;

/** The notice of a sync run's errors that says it stopped for want of room, or null. */
export function noRoomNotice(errors: readonly string[]): { key: string; params: MessageParams } | null {
  for (const error of errors) {
    const match = error.match(SYNC_NO_ROOM);
    if (match) return { key: 'error.syncNoRoom', params: { path: match[1] } };
  }
  return null;
}

/** The kinds the back end names by a fixed opening, with their translation keys. */
const KINDS: readonly (readonly [string, string])[] = [
  ['IO error: ', 'error.kind.io'],
  ['File not found: ', 'error.kind.fileNotFound'],
  ['Not a directory: ', 'error.kind.notADirectory'],
  ['Path not allowed: ', 'error.kind.pathNotAllowed'],
  ['Invalid input: ', 'error.kind.invalidInput'],
  ['JSON error: ', 'error.kind.json'],
  ['Network error: ', 'error.kind.network'],
  ['Authentication rejected: ', 'error.kind.authRejected'],
  ['Quota exceeded: ', 'error.kind.quotaExceeded'],
  ['Bad config: ', 'error.kind.badConfig'],
  ['Unexpected response: ', 'error.kind.unexpectedResponse'],
  ['Pandoc conversion failed: ', 'error.kind.pandoc'],
  ['Bad image: ', 'error.kind.badImage'],
];

/** The kinds of file the back end names when it finds no regular file where it reads or writes one. */
const FILE_KINDS: Readonly<Record<string, string>> = {
  'a folder, device, named pipe or socket': 'error.fileKind.notRegular',
  'named pipe': 'error.fileKind.pipe',
  'character device': 'error.fileKind.device',
  'block device': 'error.fileKind.device',
  socket: 'error.fileKind.socket',
};

/** Kinds that carry a value of their own before the detail. */
const SHAPED: readonly (readonly [RegExp, (match: RegExpMatchArray, tr: Translate) => string])[] = [
  [
    /^Image upload failed for (.+?): ([\s\S]*)$/,
    (m, tr) => tr('error.kind.imageUpload', { name: m[1], detail: describe(m[2], tr) }),
  ],
  [
    /^(?:Platform|Host) returned (\d+): ([\s\S]*)$/,
    (m, tr) => tr('error.kind.serverReturned', { status: m[1], detail: m[2] }),
  ],
  [
    /^File too large: (\d+) bytes \(limit: (\d+) bytes\)$/,
    (m, tr) => tr('error.kind.fileTooLarge', { size: m[1], limit: m[2] }),
  ],
  [
    /^The disk is full: (.+) was not saved\. Free some space and save again\.$/,
    (m, tr) => tr('error.diskFull', { fileName: m[1] }),
  ],
  [
    /^File too large \(over ([^)]+)\): ([\s\S]*)$/,
    (m, tr) => tr('error.kind.fileTooLargeOver', { bound: m[1], path: m[2] }),
  ],
  [SYNC_NO_ROOM, (m, tr) => tr('error.syncNoRoom', { path: m[1] })],
  [
    /^The memory note is not UTF-8 text and is left as it is: ([\s\S]*)$/,
    (m, tr) => tr('error.memoryNotText', { path: m[1] }),
  ],
  [
    /^Names ending in (\S+) are kept for the program's temporary files: ([\s\S]*)$/,
    (m, tr) => tr('error.name.temporary', { suffix: m[1], name: m[2] }),
  ],
  [
    /^Nothing written: save or close its tab with unsaved changes first: ([\s\S]*)$/,
    (m, tr) => tr('error.unsavedThere', { path: m[1] }),
  ],
  [
    /^Not a regular file \((.+?)\): ([\s\S]*)$/,
    (m, tr) => tr('error.notRegular', { kind: tr(FILE_KINDS[m[1]] ?? 'error.fileKind.special'), path: m[2] }),
  ],
];

/** The program's own network details (the HTTP client's refusals). */
const NETWORK: readonly (readonly [RegExp, (match: RegExpMatchArray, tr: Translate) => string])[] = [
  [/^not an absolute http or https URL$/, (_m, tr) => tr('error.net.notHttpUrl')],
  [/^not an https URL$/, (_m, tr) => tr('error.net.notHttps')],
  [/^timed out after (\d+) ms$/, (m, tr) => tr('error.net.timedOut', { seconds: Math.round(Number(m[1]) / 1000) })],
  [/^too many redirects$/, (_m, tr) => tr('error.net.tooManyRedirects')],
];

/**
 * The kinds of failure on the way to a server, as the HTTP client opens its
 * text with them ("connection refused: " and libcurl's words, which stay as
 * the detail; core/src/lib/http/http_client.hpp).
 */
const NETWORK_KINDS: readonly (readonly [string, string])[] = [
  ['host not found: ', 'error.net.hostNotFound'],
  ['connection refused: ', 'error.net.refused'],
  ['cannot connect: ', 'error.net.cannotConnect'],
  ['timed out: ', 'error.net.noAnswer'],
  ['certificate not trusted: ', 'error.net.certificate'],
  ['secure connection failed: ', 'error.net.secureConnection'],
  ['connection lost: ', 'error.net.connectionLost'],
];

const OS_ERROR = /^([\s\S]*) \(os error (\d+)\)$/;

function describe(text: string, tr: Translate): string {
  for (const [pattern, build] of SHAPED) {
    const match = text.match(pattern);
    if (match) return build(match, tr);
  }
  for (const [prefix, key] of KINDS) {
    if (text.startsWith(prefix)) return tr(key, { detail: describe(text.slice(prefix.length), tr) });
  }
  for (const [pattern, build] of NETWORK) {
    const match = text.match(pattern);
    if (match) return build(match, tr);
  }
  for (const [prefix, key] of NETWORK_KINDS) {
    if (text.startsWith(prefix)) return tr(key, { detail: text.slice(prefix.length) });
  }
  const os = text.match(OS_ERROR);
  if (os) {
    // The system's words come last ("… /path: Permission denied"); what stands before them is kept.
    const cut = os[1].lastIndexOf(': ');
    const lead = cut < 0 ? '' : os[1].slice(0, cut + 2);
    const key = `error.os.${os[2]}`;
    const known = tr(key);
    return lead + tr('error.os', { text: known === key ? os[1].slice(lead.length) : known, code: os[2] });
  }
  return text;
}

/**
 * What makes two failures the same for the writer: a failure on the way to a
 * server is its kind, whatever libcurl adds after it (the time it took, an
 * address); any other failure is its whole text.
 */
export function failureKey(text: string): string {
  for (const [prefix] of NETWORK_KINDS) {
    const at = text.indexOf(prefix);
    if (at === 0 || (at > 1 && text.startsWith(': ', at - 2))) return text.slice(0, at + prefix.length);
  }
  return text;
}

/**
 * A back-end error text in `locale` (the interface's language by default).
 * English is the back end's own wording, returned as it came.
 */
export function describeError(text: string, locale: LocaleCode = i18n.locale): string {
  if (locale === 'en') return text;
  return describe(text, (key, params) => i18n.tIn(locale, key, params));
}
