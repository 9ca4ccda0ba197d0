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
import { copyFits } from '../documents/recovery';

/** Appended to a file's path to name the copy of its note kept while its file is gone (before the copy's own suffix). */
export const KEPT_NOTE = '.~note';
/** The key of that copy among the recovery copies. */
export const keptNoteKey = (path: string): string => `${path}${KEPT_NOTE}.~recovery`;

/** Both texts of a note written in two places, the one already on disk first: nothing typed in either is lost. */
export function joinNotes(theirs: string, mine: string): string {
  if (theirs === '' || mine === theirs) return mine;
  if (mine === '') return theirs;
  return `${theirs.replace(/\n+$/, '')}\n\n${mine}`;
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
  writeDraftNote(projectDir: string, filePath: string, content: string): Promise<Result<DraftNoteWrite | null, string>>;
  deleteDraftNote(projectDir: string, filePath: string): Promise<Result<null, string>>;
}

const failed = (error: unknown) => ({ status: 'error' as const, error: String(error) });

/**
 * Writes the note kept in the copy of `path` in `place` (the project's
 * drafts, or the program's own place with the project named in the copy)
 * under the path of its file, and removes the copy. The note on disk is
 * kept too: it is replaced only when it is the text the kept note was typed
 * over (or none), else the two are joined. A copy that cannot be read, or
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
  const now = onDisk.data ?? '';
  if (now !== kept.text) {
    const text = now === kept.base ? kept.text : joinNotes(now, kept.text);
    const written = await backend.writeDraftNote(project, path, text).catch(failed);
    if (written.status !== 'ok') return true;
  }
  await backend.deleteDraftNote(place, keptNoteKey(path)).catch(failed);
  return true;
}
