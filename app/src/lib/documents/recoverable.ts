// After a crash, the project's recovery copies tell which files had unsaved
// text: a copy is removed by every save, so one whose text differs from its
// file holds typing the file does not have, and one of a file no longer
// there (deleted or moved away outside) holds the only copy of its text. A
// copy that holds the file's text (its line breaks aside) is left over from
// a save cut short and goes.
// Only copies whose window is gone are looked at: the window takes them as
// its own first, and a copy another live window keeps (of this program or
// another) is never offered.
import type { FileEntry, TextFile } from '../ipc/bindings';
import { dirName, joinPath } from '../files/paths';
import { KEPT_NOTE, restoreKeptNote, type KeptNoteBackend } from '../draft/keptNotes';
import { asEdited, OUTSIDE_PROJECT, RECOVERY_SUFFIX, SECOND_RECOVERY_SUFFIX } from './recovery';

type Answer<T> = Promise<{ status: 'ok'; data: T } | { status: 'error'; error: string }>;

export interface RecoverableBackend extends KeptNoteBackend {
  listDirectory(path: string, showHidden?: boolean | null): Answer<FileEntry[]>;
  readFile(path: string): Answer<TextFile>;
  readDraftNote(projectDir: string, filePath: string): Answer<string | null>;
  deleteDraftNote(projectDir: string, filePath: string): Answer<null>;
  takeRecoveryCopies(projectDir: string, filePath: string | null): Answer<string[]>;
}

/** How a file's recovery copies are named in the project's drafts folder (a name may hold a line break). */
const COPY_NAME = /^(.+?)\.~recovery(?:-2)?\.draft\.md$/s;

const answered = async <T>(answer: Answer<T>): Promise<T | null> => {
  try {
    const got = await answer;
    return got.status === 'ok' ? got.data : null;
  } catch {
    return null;
  }
};

/** The files of the project whose recovery copy holds text the file does not have, in name order. */
export async function findRecoverable(projectDir: string, backend: RecoverableBackend): Promise<string[]> {
  const list = async (folder: string): Promise<FileEntry[]> =>
    (await answered(backend.listDirectory(folder, true))) ?? [];
  const folders = new Map<string, Promise<FileEntry[]>>();
  const entryOf = async (path: string): Promise<FileEntry | undefined> => {
    const folder = dirName(path);
    if (!folders.has(folder)) folders.set(folder, list(folder));
    return (await folders.get(folder))?.find((entry) => entry.path === path);
  };

  const relatives = new Set<string>();
  for (const name of (await answered(backend.takeRecoveryCopies(projectDir, null))) ?? []) {
    const named = COPY_NAME.exec(name);
    if (named) relatives.add(named[1]);
  }
  const found = new Set<string>();
  for (const relative of relatives) {
    // The draft note of a file gone from its name, kept by a window that is gone: written under that name, as that
    // window's close would have. A copy that holds no kept note is the copy of a file whose name ends so.
    if (relative.endsWith(KEPT_NOTE)) {
      const [named] = pathsNamed(relative.slice(0, -KEPT_NOTE.length));
      if (await restoreKeptNote(backend, projectDir, joinPath(projectDir, named))) continue;
    }
    const candidates = pathsNamed(relative).map((name) => joinPath(projectDir, name));
    let gone = true;
    for (const path of candidates) {
      const entry = await entryOf(path);
      if (entry) gone = false;
      if (!entry || entry.is_dir) continue;
      if (await holdsUnsaved(projectDir, path, backend)) found.add(path);
      break;
    }
    if (!gone) continue;
    // A name too long for the system keeps only its head: the files it may
    // be are those whose name starts so; each one's copy is read by its path.
    const head = joinedHead(SHORTENED.exec(relative)?.[1]);
    if (head !== undefined) {
      for (const path of await filesNamedFrom(projectDir, head, list)) {
        if (await holdsUnsaved(projectDir, path, backend)) found.add(path);
      }
      continue;
    }
    // No file of that name any more (deleted or moved away outside while
    // its text was unsaved): the copy is that text's only place, offered
    // under the name the file had.
    if (await copyIn(projectDir, candidates[0], backend)) found.add(candidates[0]);
  }
  return [...found].sort();
}

/** The start of a copy's name that holds its file's path escaped. */
const ESCAPED = '__%';

/**
 * The path below the project a copy's name (without its kind and ending)
 * stands for. A copy is named by the file's path with "__" between folders
 * when that reads back as the path; any other path ("a__b.md") is escaped
 * after "__%", with "%" written "%25" and "/" written "%2F". A name of an
 * older version's copy, which "a__b.md" shared with "a/b.md", was renamed so
 * when the copy was taken: "a__b.md" now is the copy of "a/b.md" alone, also
 * when that is gone and a file "a__b.md" is there.
 */
export function pathsNamed(relative: string): string[] {
  if (relative.startsWith(ESCAPED)) {
    const escaped = relative.slice(ESCAPED.length);
    if (/^(?:[^%]|%25|%2F)*$/.test(escaped)) return [escaped.replace(/%2F|%25/g, (e) => (e === '%2F' ? '/' : '%'))];
  }
  const parts = relative.split('__');
  // Read from the left into folders, unless that reads as no path ("x__").
  return [parts.every((part) => part !== '' && part !== '.' && part !== '..') ? parts.join('/') : relative];
}

/** A copy's name shortened to fit the system's limit: its head, "~" and 16 hexadecimal digits of a digest. */
const SHORTENED = /^(.*)~[0-9a-f]{16}$/s;

/** A shortened name's head as the start of a path with "__" between folders (an escaped one unescaped). */
function joinedHead(head: string | undefined): string | undefined {
  if (head === undefined || !head.startsWith(ESCAPED)) return head;
  // The head may end within an escape ("%2"): that much is left out.
  const escaped = head.slice(ESCAPED.length).replace(/%2?$/, '');
  return escaped.replace(/%2F|%25/g, (e) => (e === '%2F' ? '__' : '%'));
}

/**
 * The files below `folder` whose path below it, with "__" between folders,
 * starts with `head`. Below the folder the head ends in, a few levels at
 * most are looked at (a link may lead back up).
 */
async function filesNamedFrom(
  folder: string,
  head: string,
  list: (folder: string) => Promise<FileEntry[]>,
  levels = 8,
): Promise<string[]> {
  const files: string[] = [];
  for (const entry of await list(folder)) {
    const joined = entry.name + '__';
    if (joined.startsWith(head)) {
      // The head ends in this name: it is the file, or a folder any file below may be.
      if (!entry.is_dir) files.push(entry.path);
      else if (levels > 0) files.push(...(await filesNamedFrom(entry.path, '', list, levels - 1)));
    } else if (entry.is_dir && head.startsWith(joined)) {
      files.push(...(await filesNamedFrom(entry.path, head.slice(joined.length), list, levels)));
    }
  }
  return files;
}

/** The text of a file's copy in `place`: the second copy, which holds the first one's and what was typed after it, else the first; null when none or empty. */
async function copyIn(place: string, path: string, backend: RecoverableBackend): Promise<string | null> {
  const read = (suffix: string) => answered(backend.readDraftNote(place, path + suffix));
  return (await read(SECOND_RECOVERY_SUFFIX)) || (await read(RECOVERY_SUFFIX)) || null;
}

/** What opening a gone file needs of the tabs. */
export interface GoneFileTabs {
  openTabInPane(paneId: string, path: string, file: TextFile): unknown;
}

/**
 * Opens a file found with text to recover that is no longer there (its
 * read finds no file, or its folder is now a link out of the project, where
 * nothing is read) in an empty tab of its name: its editor offers the copy,
 * and a save writes the file again, or says why it cannot go there. Resolves
 * with whether it opened.
 */
export async function openGone(
  tabs: GoneFileTabs,
  backend: Pick<RecoverableBackend, 'readFile'>,
  paneId: string,
  path: string,
): Promise<boolean> {
  const read = await backend
    .readFile(path)
    .catch((error: unknown) => ({ status: 'error' as const, error: String(error) }));
  if (read.status === 'ok' || !(read.error.startsWith('File not found') || noFileOfTheProject(read.error)))
    return false;
  // No version of a file: a save writes only while none is there.
  tabs.openTabInPane(paneId, path, { text: '', encoding: 'UTF-8', version: GONE_VERSION });
  return true;
}

/**
 * The back end's refusal of a name that now leads out of the project (a link
 * there, or in a folder above it) or holds no regular file (a named pipe, a
 * device): no file of the project is there, and a save there says why.
 */
const noFileOfTheProject = (error: string): boolean =>
  (error.startsWith('Path not allowed: ') && error.includes(' leads outside the project')) ||
  error.startsWith('IO error: Not a regular file');

/** The version a tab of a gone file is based on: no file's, so a save over a file made there meanwhile asks first. */
const GONE_VERSION = 'gone';

/**
 * Whether the file's copy in `place` holds text the file lacks. A copy of
 * the file's own text is left over from a save cut short, and goes. A name
 * that holds no file of the project any more (a link out, a named pipe), or
 * no file at all (deleted, or its folder removed, while its text was
 * unsaved), leaves the copy the only place of its text: it opens in an
 * empty tab of the file's name (openGone).
 */
async function holdsUnsaved(place: string, path: string, backend: RecoverableBackend): Promise<boolean> {
  const copy = await copyIn(place, path, backend);
  const read = copy
    ? await backend.readFile(path).catch((error: unknown) => ({ status: 'error' as const, error: String(error) }))
    : null;
  if (!copy || !read) return false;
  if (read.status === 'error') return read.error.startsWith('File not found') || noFileOfTheProject(read.error);
  const file = read.data;
  if (asEdited(copy) !== asEdited(file.text)) return true;
  for (const suffix of [RECOVERY_SUFFIX, SECOND_RECOVERY_SUFFIX])
    void answered(backend.deleteDraftNote(place, path + suffix));
  return false;
}

/** A copy's key in the program's own place: the file's path (which may hold a line break) and the copy's kind. */
const COPY_KEY = /^(.+)\.~recovery(?:-2)?$/s;

/**
 * The files outside every project (opened alone, outside the project then
 * open, or untitled) whose recovery copy in the program's own place holds
 * text the file lacks, in name order; the copies of windows that are gone
 * are taken first. `open` tells the files a tab shows already: their editor
 * offers the copy itself.
 */
export async function findRecoverableOutside(
  backend: RecoverableBackend,
  open: (path: string) => boolean = () => false,
): Promise<string[]> {
  const paths = new Set<string>();
  for (const key of (await answered(backend.takeRecoveryCopies(OUTSIDE_PROJECT, null))) ?? []) {
    const path = COPY_KEY.exec(key)?.[1];
    if (path) paths.add(path);
  }
  const found: string[] = [];
  for (const path of paths) {
    // A draft note kept here for a file of a project gone from its name: written into its project, no file offered.
    if (
      path.endsWith(KEPT_NOTE) &&
      (await restoreKeptNote(backend, null, path.slice(0, -KEPT_NOTE.length), OUTSIDE_PROJECT))
    )
      continue;
    if (!open(path) && (await holdsUnsaved(OUTSIDE_PROJECT, path, backend))) found.push(path);
  }
  return found.sort();
}
