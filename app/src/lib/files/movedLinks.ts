// The links of a chapter that moved: a link relative to the chapter's folder
// leads elsewhere once the chapter lies in another folder, so each link to a
// picture or file of the project is written anew to lead where it led before.
// Links are read as the editor reads Markdown (code stays as it is), and
// where a link leads is the one rule of files/pictureLinks.

import type { SyntaxNode } from '@lezer/common';

import { markdownParser } from '../editor/grammar';
import type { SaveResult } from '../documents/saveService';
import type { FileEntry, TextFile } from '../ipc/bindings';
import { baseName, dirName, extensionPattern, isInsidePath, markdownExtensions, rebasePath } from './paths';
import { decodedLink, pictureCandidateForms, type PictureCandidate } from './pictureLinks';

/** Where a link's destination stands in a text, and how it is written there. */
export interface LinkDestination {
  from: number;
  to: number;
  /** The destination as written, angle brackets left out. */
  text: string;
  /** Written between angle brackets (Markdown), or in an HTML attribute quoted by this character. */
  enclosed: '<' | '"' | "'" | null;
}

// An HTML tag's attributes one after another, each value whole (a quoted
// value may hold what looks like another attribute).
const TAG = /<[A-Za-z][^\s/>]*([^>]*)>/g;
const ATTRIBUTE = /([^\s"'=<>`/]+)(?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'=<>`]+)))?/g;

/**
 * The pictures of a `srcset` value at `from`: each a link before its size
 * ("a.png 2x, b.png 3x"), where a blank or a quote of a name is escaped.
 */
function srcsetDestinations(value: string, from: number, out: LinkDestination[]) {
  let at = 0;
  while (at < value.length) {
    if (/[\s,]/.test(value[at])) {
      at++;
      continue;
    }
    let end = at;
    while (end < value.length && !/\s/.test(value[end])) end++;
    // Commas that end a link part the candidates; the size, if any, runs to the next comma.
    let link = end;
    while (link > at && value[link - 1] === ',') link--;
    out.push({ from: from + at, to: from + link, text: value.slice(at, link), enclosed: null });
    const comma = link < end ? end : value.indexOf(',', end);
    at = comma === -1 ? value.length : comma;
  }
}

function htmlDestinations(text: string, from: number, to: number, out: LinkDestination[]): void {
  const html = text.slice(from, to);
  for (const tag of html.matchAll(TAG)) {
    const attributes = tag[1];
    const offset = from + tag.index + tag[0].indexOf(attributes);
    for (const attribute of attributes.matchAll(ATTRIBUTE)) {
      const name = attribute[1].toLowerCase();
      const value = attribute[2] ?? attribute[3] ?? attribute[4];
      if (value === undefined || !['src', 'href', 'srcset'].includes(name)) continue;
      const quote = attribute[2] !== undefined ? '"' : attribute[3] !== undefined ? "'" : null;
      const start = offset + attribute.index + attribute[0].length - value.length - (quote ? 1 : 0);
      if (name === 'srcset') srcsetDestinations(value, start, out);
      else out.push({ from: start, to: start + value.length, text: value, enclosed: quote });
    }
  }
}

/**
 * The destinations of the links and pictures of a Markdown text, in order:
 * inline links and pictures, link reference definitions and the `src`,
 * `href` and `srcset` of HTML tags. Nothing inside code is a link.
 */
export function linkDestinations(text: string): LinkDestination[] {
  const out: LinkDestination[] = [];
  markdownParser.parse(text).iterate({
    enter(node) {
      if (node.name === 'HTMLTag' || node.name === 'HTMLBlock') {
        htmlDestinations(text, node.from, node.to, out);
        return false;
      }
      if (node.name !== 'URL') return undefined;
      const parent: SyntaxNode | null = node.node.parent;
      if (!parent || !['Link', 'Image', 'LinkReference'].includes(parent.name)) return false;
      const written = text.slice(node.from, node.to);
      const angled = written.startsWith('<') && written.endsWith('>') && written.length >= 2;
      out.push(
        angled
          ? { from: node.from + 1, to: node.to - 1, text: written.slice(1, -1), enclosed: '<' }
          : { from: node.from, to: node.to, text: written, enclosed: null },
      );
      return false;
    },
  });
  return out;
}

/** A destination that names no place in the project's folders: a web address, other schemes, an anchor, an absolute path. */
function isLocalRelative(path: string): boolean {
  return path !== '' && !path.startsWith('/') && !/^[A-Za-z][A-Za-z0-9+.-]*:/.test(path);
}

/** The path part of a destination and what follows it (a "?query" or "#anchor"). */
function splitDestination(destination: string): [string, string] {
  const end = destination.search(/[?#]/);
  return end === -1 ? [destination, ''] : [destination.slice(0, end), destination.slice(end)];
}

/** One chapter's move: the project, the chapter's folders before and after, and the entry that moved (the chapter or a folder holding it). */
export interface ChapterMove {
  projectDir: string;
  oldDir: string;
  newDir: string;
  moved: { from: string; to: string };
}

/** Where a path of before the move is now: what moved along has a new place, the rest stays. */
function placeNow(move: ChapterMove, path: string): string {
  return rebasePath(path, move.moved.from, move.moved.to) ?? path;
}

/** Whether something was at `path` before the move, as told by what is where now. */
function wasThere(move: ChapterMove, path: string, exists: (path: string) => boolean): boolean {
  // The moved entry's new place was free before it came.
  if (isInsidePath(path, move.moved.to) || path === move.moved.to) {
    if (!(isInsidePath(path, move.moved.from) || path === move.moved.from)) return false;
  }
  return exists(placeNow(move, path));
}

/** Every place the links of `text` may lead, before the move (as it is now) and after it: what to look for. */
export function placesToLook(text: string, move: ChapterMove): string[] {
  const places = new Set<string>();
  for (const destination of linkDestinations(text)) {
    const [path] = splitDestination(destination.text);
    if (!isLocalRelative(path)) continue;
    for (const candidate of pictureCandidateForms(move.projectDir, move.oldDir, path))
      places.add(placeNow(move, candidate.path));
    for (const candidate of pictureCandidateForms(move.projectDir, move.newDir, path)) places.add(candidate.path);
  }
  return [...places];
}

function segments(path: string): string[] {
  return path.split('/').filter((part) => part !== '');
}

function inside(folder: string, path: string): boolean {
  const root = folder.replace(/\/+$/, '');
  return path === root || path.startsWith(`${root}/`);
}

/** The characters a name may not hold as it is in a destination so written (a "%" too where escapes are read). */
function unsafe(enclosed: LinkDestination['enclosed'], escapes: boolean): RegExp {
  const set = enclosed === '<' ? '<>' : enclosed === '"' || enclosed === "'" ? enclosed : '\\s()<>#?"\'';
  return new RegExp(`[${set}${escapes ? '%' : ''}]`, 'g');
}

/** A name as a link step, written so the link stays one destination; `escapes` when the link is read decoded. */
function step(name: string, enclosed: LinkDestination['enclosed'], escapes: boolean): string {
  return name.replace(
    unsafe(enclosed, escapes),
    (c) => `%${c.charCodeAt(0).toString(16).toUpperCase().padStart(2, '0')}`,
  );
}

/**
 * The link from `newDir` to `target`, keeping the written end of the old
 * link (its last names, spelled as the writer spelled them) where they
 * still name the target, and writing the way there anew. A link read as
 * written that now needs an escape is written with escapes throughout, so
 * it is read decoded as a whole.
 */
function linkTo(
  target: string,
  written: string,
  found: PictureCandidate,
  newDir: string,
  enclosed: LinkDestination['enclosed'],
): string {
  const parts = written.split('/');
  const targetParts = segments(target);
  const read = (part: string) => (found.decoded ? (decodedLink(part) ?? part) : part);
  let kept = 0;
  while (kept < parts.length && kept < targetParts.length) {
    const part = parts[parts.length - 1 - kept];
    if (part === '' || part === '.' || part === '..') break;
    if (read(part) !== targetParts[targetParts.length - 1 - kept]) break;
    kept++;
  }
  // The shortest way there, keeping as much of the written end as that allows.
  const from = segments(newDir);
  let best = { up: 0, names: [] as string[], end: 0 };
  let steps = Infinity;
  for (let end = kept; end >= Math.min(kept, 1); end--) {
    const folder = targetParts.slice(0, targetParts.length - end);
    let common = 0;
    while (common < from.length && common < folder.length && from[common] === folder[common]) common++;
    const length = from.length - common + folder.length - common;
    if (length < steps) {
      steps = length;
      best = { up: from.length - common, names: folder.slice(common), end };
    }
  }
  const escapes = found.decoded || best.names.some((name) => step(name, enclosed, false) !== name);
  const keptEnd = parts.slice(parts.length - best.end);
  const link = [
    ...Array<string>(best.up).fill('..'),
    ...best.names.map((name) => step(name, enclosed, escapes)),
    ...(escapes && !found.decoded ? keptEnd.map((name) => step(name, enclosed, true)) : keptEnd),
  ].join('/');
  // A link to a folder keeps the slash it was written with.
  const slash = written.endsWith('/') && link !== '' && !link.endsWith('/') ? '/' : '';
  return link === '' ? (written.endsWith('/') ? './' : '.') : link + slash;
}

/**
 * `text` with each link that led to a file or folder of the project before
 * the move written anew to lead there from the chapter's new folder; `exists`
 * tells whether something is at a path now. A link that still leads to the
 * same place is left as written (a link from the project folder, as earlier
 * versions wrote them, among them); a link that led nowhere, or out of the
 * project, is left too.
 */
export function relinkedText(text: string, move: ChapterMove, exists: (path: string) => boolean): string {
  let out = '';
  let at = 0;
  for (const destination of linkDestinations(text)) {
    const [path, rest] = splitDestination(destination.text);
    if (!isLocalRelative(path)) continue;
    const before = pictureCandidateForms(move.projectDir, move.oldDir, path).find((c) =>
      wasThere(move, c.path, exists),
    );
    if (!before) continue;
    const target = placeNow(move, before.path);
    if (!inside(move.projectDir, target)) continue;
    const after = pictureCandidateForms(move.projectDir, move.newDir, path).find((c) => exists(c.path));
    if (after?.path === target) continue;
    out += text.slice(at, destination.from) + linkTo(target, path, before, move.newDir, destination.enclosed) + rest;
    at = destination.to;
  }
  return at === 0 ? text : out + text.slice(at);
}

/** An open chapter: its text is the document's, and it reaches the disk through the window's save service. */
export interface MovedDocument {
  readonly text: string;
  /** `writing` false: the change is none of the writer's words. */
  setText(text: string, writing: boolean): void;
}

type Answer<T> = Promise<{ status: 'ok'; data: T } | { status: 'error'; error: string }>;

/** What writing a moved entry's links anew asks of the window. */
export interface MovedLinksEnvironment {
  backend: {
    listDirectory(path: string, showHidden?: boolean | null): Answer<FileEntry[]>;
    readFile(path: string): Answer<TextFile>;
  };
  /** The open document of a path, if any. */
  document(path: string): MovedDocument | undefined;
  /** Saves an open document through the window's one save service; the error's text, or null. */
  save(document: MovedDocument): Promise<string | null>;
  /** Writes a file that is no open document over the version read, through the save service. */
  write(path: string, text: string, version: string): Promise<SaveResult>;
  /** Told how many chapters are followed before the work starts; returns what to call once it is done. */
  working?(chapters: number): () => void;
}

/** A chapter whose links could not be written anew: the back end's reason, or none when it kept changing on disk. */
export interface RelinkFailure {
  path: string;
  error: string | null;
}

const MANUSCRIPT = extensionPattern(markdownExtensions());
/** How many chapters of a moved folder are followed, and how deep. */
const MAX_CHAPTERS = 5000;
const MAX_DEPTH = 16;

/** The chapters of the entry now at `path`: itself, or the Markdown files of the folder, hidden entries left out. */
async function chaptersAt(env: MovedLinksEnvironment, path: string): Promise<string[]> {
  const found: string[] = [];
  async function walk(folder: string, depth: number): Promise<boolean> {
    const listed = await env.backend.listDirectory(folder, false);
    if (listed.status === 'error') return false;
    for (const entry of listed.data) {
      if (found.length >= MAX_CHAPTERS) break;
      if (entry.name.startsWith('.')) continue;
      if (entry.is_dir) {
        if (depth < MAX_DEPTH) await walk(entry.path, depth + 1);
      } else if (MANUSCRIPT.test(entry.name) && !entry.is_copy) found.push(entry.path);
    }
    return true;
  }
  // Not a folder: the moved entry is the chapter itself.
  if (!(await walk(path, 0)) && MANUSCRIPT.test(baseName(path))) found.push(path);
  return found;
}

/**
 * After the entry at `from` moved to `to` inside the project at
 * `projectDir` (a chapter, or a folder of chapters, moved or renamed), the
 * links of each chapter it holds lead where they led. An open chapter
 * changes in its document (one step the editor can undo) and is saved
 * through the save service with it, so nothing typed is written over or
 * left behind; any other is read and written back through the save service,
 * naming the version read, so a change made meanwhile is never written
 * over. Resolves with the chapters that could not be written, and why.
 */
export async function relinkMovedChapters(
  env: MovedLinksEnvironment,
  projectDir: string,
  from: string,
  to: string,
): Promise<RelinkFailure[]> {
  if (!(isInsidePath(to, projectDir) && isInsidePath(from, projectDir))) return [];
  const listings = new FolderListings(env.backend);
  const failures: RelinkFailure[] = [];
  const chapters = await chaptersAt(env, to);
  const done = env.working?.(chapters.length);
  for (const chapter of chapters) {
    const before = rebasePath(chapter, to, from) ?? chapter;
    const move: ChapterMove = { projectDir, oldDir: dirName(before), newDir: dirName(chapter), moved: { from, to } };
    try {
      const error = await relinkChapter(env, chapter, move, listings);
      if (error !== undefined) failures.push({ path: chapter, error });
    } catch (error) {
      failures.push({ path: chapter, error: error instanceof Error ? error.message : String(error) });
    }
  }
  done?.();
  return failures;
}

/**
 * The texts `texts` gives of the chapter now at `chapter`, after the entry
 * at `from` went to `to` in the project at `projectDir`, and each with its
 * links written anew (an open chapter's text in another window, and the
 * text its file held). The texts are taken once everything their links may
 * lead to is known, so what is typed meanwhile is in them.
 */
export async function relinkedTexts(
  backend: MovedLinksEnvironment['backend'],
  projectDir: string,
  from: string,
  to: string,
  chapter: string,
  texts: () => readonly string[],
): Promise<[readonly string[], string[]]> {
  const before = rebasePath(chapter, to, from) ?? chapter;
  const move: ChapterMove = { projectDir, oldDir: dirName(before), newDir: dirName(chapter), moved: { from, to } };
  const listings = new FolderListings(backend);
  for (;;) {
    const now = texts();
    const places = now.flatMap((text) => placesToLook(text, move));
    if (listings.knows(places)) return [now, now.map((text) => relinkedText(text, move, listings.exists))];
    await listings.look(places);
  }
}

/** The names in each folder looked at, listed once each. */
class FolderListings {
  readonly #listed = new Map<string, Set<string> | null>();
  readonly #backend: MovedLinksEnvironment['backend'];

  constructor(backend: MovedLinksEnvironment['backend']) {
    this.#backend = backend;
  }

  /** Lists the folders of `places` not listed yet. */
  async look(places: readonly string[]): Promise<void> {
    for (const folder of new Set(places.map(dirName))) {
      if (this.#listed.has(folder)) continue;
      const listed = await this.#backend.listDirectory(folder, true).catch(() => null);
      this.#listed.set(folder, listed?.status === 'ok' ? new Set(listed.data.map((entry) => entry.name)) : null);
    }
  }

  /** Whether `places` are all in folders already listed. */
  knows(places: readonly string[]): boolean {
    return places.every((place) => this.#listed.has(dirName(place)));
  }

  exists = (path: string): boolean => this.#listed.get(dirName(path))?.has(baseName(path)) ?? false;
}

/** `text` relinked once every place its links may lead is known; the last step runs without a pause. */
async function relinkWhenKnown(
  text: () => string,
  move: ChapterMove,
  listings: FolderListings,
): Promise<[string, string]> {
  for (;;) {
    const now = text();
    const places = placesToLook(now, move);
    if (listings.knows(places)) return [now, relinkedText(now, move, listings.exists)];
    await listings.look(places);
  }
}

/** Writes one chapter's links anew: nothing when done (or nothing to do), else the back end's reason, or null when the file kept changing on disk. */
async function relinkChapter(
  env: MovedLinksEnvironment,
  chapter: string,
  move: ChapterMove,
  listings: FolderListings,
): Promise<string | null | undefined> {
  const open = env.document(chapter);
  if (open) {
    // Read, relinked and changed in one go: typing meanwhile is in the text relinked.
    const [text, relinked] = await relinkWhenKnown(() => open.text, move, listings);
    if (relinked === text) return undefined;
    open.setText(relinked, false);
    return (await env.save(open)) ?? undefined;
  }
  // A file changed on disk between the read and the write is read again, once.
  for (let attempt = 0; attempt < 2; attempt++) {
    const read = await env.backend.readFile(chapter);
    if (read.status === 'error') return read.error;
    const [text, relinked] = await relinkWhenKnown(() => read.data.text, move, listings);
    if (relinked === text) return undefined;
    const written = await env.write(chapter, relinked, read.data.version);
    if (written.ok) return undefined;
    if (!written.conflict) return written.error;
  }
  return null;
}
