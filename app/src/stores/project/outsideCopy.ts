// Where "Keep Mine" keeps the outside version of a chapter before the
// writer's text goes over it; loaded with the first "Keep Mine".
import { baseName, dirName } from '../../lib/files/paths';
import type { SaveResult, SaveService } from '../../lib/documents/saveService';

const pad = (n: number) => String(n).padStart(2, '0');

/** The version a write names for "no file there yet": it then writes only where none is. */
const ABSENT = '';

/** The most copies of one second tried before "Keep Mine" gives up. */
const COPY_NAMES = 100;

/** The most bytes a file name has on the file system. */
const NAME_BYTES = 255;

const bytesOf = (text: string) => new TextEncoder().encode(text).length;

/** The start of `text` that fits in `bytes` bytes, whole characters only. */
function cut(text: string, bytes: number): string {
  let kept = '';
  let used = 0;
  for (const char of text) {
    used += bytesOf(char);
    if (used > bytes) break;
    kept += char;
  }
  return kept;
}

/**
 * Where "Keep Mine" keeps the outside version: beside the file, named after
 * it and the time; `n` above 1 for a further copy of the same second. The
 * name is cut short where it would not fit in a file name (the ending kept).
 */
export function outsideCopyPath(path: string, at: Date, n = 1): string {
  const folder = dirName(path);
  const name = baseName(path);
  const dot = name.lastIndexOf('.');
  let [stem, ext] = dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, ''];
  const stamp = `${at.getFullYear()}-${pad(at.getMonth() + 1)}-${pad(at.getDate())} ${pad(at.getHours())}-${pad(at.getMinutes())}-${pad(at.getSeconds())}`;
  const mark = ` (outside ${stamp}${n > 1 ? ` ${n}` : ''})`;
  if (bytesOf(mark) + bytesOf(ext) >= NAME_BYTES) [stem, ext] = [name, ''];
  const copy = `${cut(stem, NAME_BYTES - bytesOf(mark) - bytesOf(ext))}${mark}${ext}`;
  return folder === '' ? copy : `${folder}/${copy}`;
}

/**
 * Writes `text` (the outside version of `path`) beside the file, only where
 * no file is: a copy kept earlier in the same second (`now`) is another
 * outside version, so the next free name is taken. Resolves with the copy's
 * path and the write's result.
 */
export async function keepOutsideCopy(
  saver: Pick<SaveService, 'writeText'>,
  path: string,
  text: string,
  now: number,
): Promise<[string, SaveResult]> {
  const at = new Date(now);
  let copy = outsideCopyPath(path, at);
  let kept = await saver.writeText(copy, text, ABSENT);
  for (let n = 2; !kept.ok && kept.conflict && n <= COPY_NAMES; n++) {
    copy = outsideCopyPath(path, at, n);
    kept = await saver.writeText(copy, text, ABSENT);
  }
  return [copy, kept];
}
