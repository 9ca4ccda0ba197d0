// A sync failure as the writer reads it; loaded with the settings screen's texts.
// The back end words a run's failures in English; each shape it uses is said
// here in the interface's language, the names and server replies in it kept.

import { describeError } from '../errors/backendErrors';
import { i18n, type MessageParams } from '../i18n';
import type { LocaleCode } from '../i18n/types';

/** `url` as it may be shown: without a user name or password in it. */
export function addressWithoutCredentials(url: string): string {
  const text = url.trim();
  try {
    const parsed = new URL(text);
    parsed.username = '';
    parsed.password = '';
    return parsed.toString();
  } catch {
    return text.replace(/^([^/?#]*\/\/)[^/?#]*@/, '$1');
  }
}

const TRANSPORT_FAILURES = ['WebDAV connection test failed: ', 'Failed to list remote: WebDAV PROPFIND failed: '];

/**
 * A failure as the writer reads it: a server that cannot be reached is said
 * in plain words with what to check, the back end's text kept as detail;
 * anything else is shown as the back end words it.
 */
export function describeSyncFailure(
  error: string,
  url: string,
  locale: LocaleCode = i18n.locale,
): { key: string; params: MessageParams; detail?: string } {
  const transport = TRANSPORT_FAILURES.find((prefix) => error.startsWith(prefix));
  if (transport !== undefined) {
    return {
      key: 'settings.sync.unreachable',
      params: { address: addressWithoutCredentials(url) },
      detail: error.slice(transport.length),
    };
  }
  if (error === 'Sync is not enabled') return { key: 'settings.sync.notEnabled', params: {} };
  // The server turned the account away: what to do first, its own reply after it.
  const refused = error.match(/(WebDAV [A-Z]+ \S+ returned (401|403)\b[\s\S]*)$/);
  if (refused) {
    return {
      key: refused[2] === '401' ? 'settings.sync.loginRefused' : 'settings.sync.folderRefused',
      params: {},
      detail: describeRequest(refused[1]!, locale),
    };
  }
  for (const [prefix, key] of RUN_FAILURES) {
    if (error.startsWith(prefix))
      return { key, params: { detail: describeRequest(error.slice(prefix.length), locale) } };
  }
  return { key: 'settings.sync.failed', params: { error: describeError(error, locale) } };
}

/** A run that could not start comparing, by the opening of its one error. */
const RUN_FAILURES: readonly (readonly [string, string])[] = [
  ['Failed to list remote: ', 'settings.sync.listFailed'],
  ["Failed to list the project's files: ", 'settings.sync.scanFailed'],
];

/** What the back end says of one file a run left for the next, by its whole wording. */
const FILE_PROBLEMS: readonly (readonly [string, string])[] = [
  ['another computer is sending this file; it goes at the next sync', 'settings.sync.problem.othersSending'],
  ["the server refused the upload's conditions; it goes at the next sync", 'settings.sync.problem.refused'],
  ['changed on the server again during the sync; it goes at the next sync', 'settings.sync.problem.changedThere'],
  ['the local file changed during the sync; kept local', 'settings.sync.problem.changedHere'],
  [
    'something other than a file of the project is at that name here; left as it is',
    'settings.sync.problem.notAFileHere',
  ],
  ['the server holds a folder of that name', 'settings.sync.problem.folderThere'],
];

/** A failed request to the server, as the WebDAV client words it: its method, and the reply or the failure. */
function describeRequest(text: string, locale: LocaleCode): string {
  const t = (key: string, params?: MessageParams) => i18n.tIn(locale, key, params);
  const returned = text.match(/^WebDAV ([A-Z]+) (\S+) returned ([\s\S]+)$/);
  if (returned) return t('settings.sync.returned', { request: returned[1], url: returned[2], status: returned[3] });
  const failed = text.match(/^WebDAV ([A-Z]+) failed: ([\s\S]*)$/);
  if (failed) return t('settings.sync.requestFailed', { request: failed[1], detail: describeError(failed[2], locale) });
  const appeared = text.match(/^a file appeared at ([\s\S]+) during the sync$/);
  if (appeared) return t('settings.sync.problem.appeared', { copy: appeared[1] });
  return describeError(text, locale);
}

/**
 * One of a run's problems with a single file ("Upload {path}: …",
 * "Download {path}: …"), or a run's stop, as the section lists it.
 */
export function describeSyncProblem(problem: string, locale: LocaleCode = i18n.locale): string {
  const t = (key: string, params?: MessageParams) => i18n.tIn(locale, key, params);
  const file = problem.match(/^(Upload|Download) ([\s\S]+?): ([\s\S]*)$/);
  if (!file) return describeError(problem, locale);
  const [, direction, lead, rest] = file;
  const key = direction === 'Upload' ? 'settings.sync.upload' : 'settings.sync.download';
  // The server turned the account away for this file: what to do first, its own reply on the line below.
  const refused = problem.match(/^[A-Za-z]+ ([\s\S]+): (WebDAV [A-Z]+ \S+ returned (401|403)\b[\s\S]*)$/);
  if (refused) {
    const advice = t(
      refused[3] === '401' ? 'settings.sync.problem.loginRefused' : 'settings.sync.problem.folderRefused',
    );
    return t(key, { path: refused[1], detail: `${advice}\n${describeRequest(refused[2]!, locale)}` });
  }
  // A name may hold ": " itself: a fixed sentence is matched at the end of the whole text.
  for (const [sentence, sentenceKey] of FILE_PROBLEMS) {
    const tail = `: ${sentence}`;
    if (problem.endsWith(tail)) {
      const path = problem.slice(direction.length + 1, problem.length - tail.length);
      return t(key, { path, detail: t(sentenceKey) });
    }
  }
  return t(key, { path: lead, detail: describeRequest(rest, locale) });
}

/** The notice of an automatic run's problems, each listed in its detail as the section lists it. */
export function timedRunNotice(
  problems: readonly string[],
  locale: LocaleCode = i18n.locale,
): { key: string; params: MessageParams; detail: string } {
  const detail = problems.map((problem) => describeSyncProblem(problem, locale)).join('\n');
  return { key: 'settings.sync.timedProblems', params: {}, detail };
}
