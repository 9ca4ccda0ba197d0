/** Path helpers of the page; a slash and a backslash both separate components. */
import { WRITER_FILE_TYPES } from '../ipc/bindings';

const SEPARATOR = /[\\/]/;

function trimTrailingSeparators(path: string): string {
  let end = path.length;
  while (end > 0 && SEPARATOR.test(path[end - 1])) end--;
  return path.slice(0, end);
}

/** The last component, after trailing separators are removed. */
export function baseName(path: string): string {
  const trimmed = trimTrailingSeparators(path);
  const cut = Math.max(trimmed.lastIndexOf('/'), trimmed.lastIndexOf('\\'));
  return trimmed.slice(cut + 1);
}

/** Everything before the last separator; empty when there is none or it is the first character. */
export function dirName(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return cut <= 0 ? '' : path.slice(0, cut);
}

/** The folder holding a file, to list it: `dirName`, or the root itself ("/") for a file at the root. */
export function folderOf(path: string): string {
  return dirName(path) || (SEPARATOR.test(path[0] ?? '') ? path[0] : '');
}

/** Joins with a backslash when the folder has backslashes and no slash, else with a slash. */
export function joinPath(folder: string, name: string): string {
  const separator = folder.includes('\\') && !folder.includes('/') ? '\\' : '/';
  return SEPARATOR.test(folder.at(-1) ?? '') ? folder + name : folder + separator + name;
}

function caseInsensitive(path: string): boolean {
  return /^[A-Za-z]:/.test(path) || path.includes('\\');
}

/** Whether `path` lies strictly below `folder`. */
export function isInsidePath(path: string, folder: string): boolean {
  const fold = caseInsensitive(path) || caseInsensitive(folder);
  const norm = (p: string) => {
    const slashed = p.replace(/\\/g, '/');
    return fold ? slashed.toLowerCase() : slashed;
  };
  const base = trimTrailingSeparators(norm(folder));
  const inner = norm(path);
  return inner.length > base.length + 1 && inner.startsWith(base + '/');
}

/** `path` with `oldPrefix` (the path itself or a folder holding it) replaced by `newPrefix`; null when it is neither. */
export function rebasePath(path: string, oldPrefix: string, newPrefix: string): string | null {
  if (path === oldPrefix) return newPrefix;
  if (!isInsidePath(path, oldPrefix)) return null;
  return newPrefix + path.slice(trimTrailingSeparators(oldPrefix).length);
}

/** The kinds of the writer's files in the back end's one table of file types. */
export type WriterFileKind = (typeof WRITER_FILE_TYPES)[number]['kind'];

/** The extensions (without the dot, lower case) of the writer's files of `kinds`. */
export function writerExtensions(...kinds: WriterFileKind[]): string[] {
  return WRITER_FILE_TYPES.filter((type) => kinds.includes(type.kind)).map((type) => type.extension);
}

/** The extensions of the writer's Markdown files: the manuscripts. */
export function markdownExtensions(): string[] {
  return WRITER_FILE_TYPES.filter((type) => type.media_type === 'text/markdown').map((type) => type.extension);
}

/** Matches a name ending in "." and one of `extensions`, without regard to case. */
export function extensionPattern(extensions: readonly string[]): RegExp {
  return new RegExp(`\\.(?:${extensions.join('|')})$`, 'i');
}

/** The names the page opens in a tab (text files and boards), compared without regard to case. */
export const TEXT_FILE_EXTENSIONS: readonly string[] = writerExtensions('text', 'board').map(
  (extension) => `.${extension}`,
);

export function isTextFileName(name: string): boolean {
  const lower = name.toLowerCase();
  return TEXT_FILE_EXTENSIONS.some((extension) => lower.endsWith(extension));
}

/** How a text file's row shows its name: the name without its extension, and a tag of the extension (shown once). */
export function textFileLabel(name: string): { stem: string; tag: string } {
  const dot = name.lastIndexOf('.');
  if (dot <= 0) return { stem: name, tag: '' };
  return { stem: name.slice(0, dot), tag: name.slice(dot) };
}

/**
 * The name a rename gives a board (a canvas or a kanban file): the name typed,
 * with the board's extension added when it lacks it, so that the board stays
 * one. Other files take the name as typed.
 */
export function keepBoardExtension(oldName: string, typed: string): string {
  const lower = oldName.toLowerCase();
  const extension = writerExtensions('board').find((ext) => lower.endsWith(`.${ext}`));
  if (!extension) return typed;
  const kept = oldName.slice(oldName.length - extension.length - 1);
  return typed.toLowerCase().endsWith(`.${extension}`) ? typed : typed + kept;
}

/** Path relative to `root` for copying: the rest after `root` without one leading "/", else the full path. */
export function relativeToRoot(path: string, root: string | null): string {
  if (root === null || !path.startsWith(root)) return path;
  const rest = path.slice(root.length);
  return rest.startsWith('/') ? rest.slice(1) : rest;
}
