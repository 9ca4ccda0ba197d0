// A draft note whose file is gone from its name (renamed, moved or deleted by
// another program) waits in its window to be written there. So that a crash
// does not lose it meanwhile, it is also kept as a recovery copy of its own:
// the window's, apart from the notes (their compare-and-join never meets it).
// The next opening of the project writes it under that name, as the window's
// close would have, and the copy goes. A copy the project's drafts cannot
// hold (their folder not writable, or a name longer than the system allows
// there, which would keep only its head) goes to the program's own place,
// named by the whole path with the project beside the text; the next start
// writes it into its project from there.

import type { DraftNoteWrite, Result } from '../ipc/bindings';
import { presentableDiff } from '@codemirror/merge';
import { asEdited, copyFits } from '../documents/recovery';

/** Appended to a file's path to name the copy of its note kept while its file is gone (before the copy's own suffix). */
export const KEPT_NOTE = '.~note';
/** The key of that copy among the recovery copies. */
export const keptNoteKey = (path: string): string => `${path}${KEPT_NOTE}.~recovery`;

/** How far a diff goes in detail before it settles for a coarser answer: a join takes a bounded time. */
const DIFF_LIMITS = { scanLimit: 20_000, timeout: 300 };

interface Change {
  from: number;
  to: number;
  insert: string;
}

const changesBetween = (base: string, text: string): Change[] =>
  presentableDiff(base, text, DIFF_LIMITS).map((c) => ({
    from: c.fromA,
    to: c.toA,
    insert: text.slice(c.fromB, c.toB),
  }));

/** `base` from `from` to `to` with those of `changes` that lie there made. */
function changed(base: string, changes: readonly Change[], from: number, to: number): string {
  let text = '';
  let at = from;
  for (const change of changes) {
    if (change.from < from || change.to > to) continue;
    text += base.slice(at, change.from) + change.insert;
    at = change.to;
  }
  return text + base.slice(at, to);
}

/**
 * Both texts of a note written in two places, the one already on disk first:
 * nothing typed in either is lost. Typed over the same note (`base`), each
 * one's changes to it are made once, so the note they share is there once;
 * where both changed the same lines, both versions of those lines stay,
 * theirs first (two additions at one place follow each other). Two notes
 * begun apart follow each other whole.
 */
export function joinNotes(theirs: string, mine: string, base = ''): string {
  // The panel's editor holds line feeds, where a note another program wrote may end its lines with CR LF:
  // compared as they are, every line would differ and both whole texts would stay.
  [theirs, mine, base] = [theirs, mine, base].map(asEdited);
  if (theirs === '' || mine === theirs || theirs === base) return mine;
  if (mine === '' || mine === base) return theirs;
  if (base === '') return `${theirs.replace(/\n+$/, '')}\n\n${mine}`;
  const ours = [changesBetween(base, theirs), changesBetween(base, mine)];
  let joined = '';
  let at = 0;
  const next = [0, 0];
  while (next[0] < ours[0].length || next[1] < ours[1].length) {
    // The first change left, with every change of either that meets the stretch it covers.
    const side =
      next[1] >= ours[1].length || (next[0] < ours[0].length && ours[0][next[0]].from <= ours[1][next[1]].from) ? 0 : 1;
    let [from, to] = [ours[side][next[side]].from, ours[side][next[side]].to];
    const taken = [next[0], next[1]];
    for (let grew = true; grew;) {
      grew = false;
      for (const s of [0, 1]) {
        while (taken[s] < ours[s].length && ours[s][taken[s]].from <= to && ours[s][taken[s]].to >= from) {
          to = Math.max(to, ours[s][taken[s]].to);
          taken[s]++;
          grew = true;
        }
      }
      // Both changed text here: the two versions are of whole lines.
      if (taken[0] > next[0] && taken[1] > next[1] && to > from) {
        const start = base.lastIndexOf('\n', from - 1) + 1;
        const end = base[to - 1] === '\n' ? to : base.indexOf('\n', to) + 1 || base.length;
        if (start < from || end > to) grew = true;
        [from, to] = [start, end];
      }
    }
    const [theirsNow, mineNow] = [0, 1].map((s) => changed(base, ours[s].slice(next[s], taken[s]), from, to));
    joined += base.slice(at, from);
    if (taken[0] === next[0]) joined += mineNow;
    else if (taken[1] === next[1] || theirsNow === mineNow) joined += theirsNow;
    else if (from === to || theirsNow === '' || theirsNow.endsWith('\n')) joined += theirsNow + mineNow;
    else joined += `${theirsNow}\n${mineNow}`;
    at = to;
    [next[0], next[1]] = taken;
  }
  return joined + base.slice(at);
}

/**
 * What the copy holds: the note's text, the text on disk it was typed over
 * and the project the note is of (which a copy in the program's own place
 * needs to be written back).
 */
export const keptNote = (text: string, base: string, project?: string): string =>
  JSON.stringify(project === undefined ? { text, base } : { text, base, project });

/**
 * Whether the copy of the note of `path` keeps its whole name in the
 * project's drafts: a longer name keeps only its head there, from which the
 * next opening cannot tell the file.
 */
export const keptNoteFits = (projectDir: string, path: string): boolean => copyFits(projectDir, keptNoteKey(path));

/** A copy's text read as a kept note, or null when it is none (the recovery copy of a file named "….~note"). */
function readKeptNote(copy: string): { text: string; base: string; project?: string } | null {
  try {
    const { text, base, project } = JSON.parse(copy) as { text: unknown; base: unknown; project: unknown };
    if (typeof text !== 'string' || typeof base !== 'string') return null;
    return typeof project === 'string' ? { text, base, project } : { text, base };
  } catch {
    return null;
  }
}

export interface KeptNoteBackend {
  readDraftNote(projectDir: string, filePath: string): Promise<Result<string | null, string>>;
  writeDraftNote(
    projectDir: string,
    filePath: string,
    content: string,
    basedOn?: string | null,
  ): Promise<Result<DraftNoteWrite | null, string>>;
  deleteDraftNote(projectDir: string, filePath: string): Promise<Result<null, string>>;
}

const failed = (error: unknown) => ({ status: 'error' as const, error: String(error) });

/**
 * Writes the note kept in the copy of `path` in `place` (the project's
 * drafts, or the program's own place with the project named in the copy)
 * under the path of its file, and removes the copy. The note on disk is
 * kept too: it is replaced only when it is the text the kept note was typed
 * over (or none), else the two are joined; a note another window writes
 * meanwhile is joined in too. A copy that cannot be read, or
 * whose note cannot be written (its project folder gone), stays for the
 * next time. False when the copy is no kept note: it is the recovery copy
 * of a file whose own name ends so.
 */
export async function restoreKeptNote(
  backend: KeptNoteBackend,
  projectDir: string | null,
  path: string,
  place: string = projectDir ?? '',
): Promise<boolean> {
  const read = await backend.readDraftNote(place, keptNoteKey(path)).catch(failed);
  if (read.status !== 'ok') return true;
  const kept = read.data === null ? null : readKeptNote(read.data);
  const project = projectDir ?? kept?.project;
  if (!kept || project === undefined) return false;
  const onDisk = await backend.readDraftNote(project, path).catch(failed);
  if (onDisk.status !== 'ok') return true;
  let now = onDisk.data ?? '';
  // Written only over the text read (another window may write the note meanwhile: its text is joined in then),
  // or, its file still gone, as the window's close would have written it.
  for (let tries = 0, based = true; now !== kept.text; tries++) {
    if (tries >= WRITE_TRIES) return true;
    const text = now === kept.base ? kept.text : joinNotes(now, kept.text, kept.base);
    const written = await backend.writeDraftNote(project, path, text, based ? now : null).catch(failed);
    if (written.status !== 'ok') return true;
    if (written.data === null) break;
    if (written.data.file_gone) based = false;
    else now = written.data.changed ?? '';
  }
  await backend.deleteDraftNote(place, keptNoteKey(path)).catch(failed);
  return true;
}

/** How often a kept note is written back over a note that changes meanwhile before it waits for the next start. */
const WRITE_TRIES = 8;
