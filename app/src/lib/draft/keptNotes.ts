// A draft note whose file is gone from its name (renamed, moved or deleted by
// another program) waits in its window to be written there. So that a crash
// does not lose it meanwhile, it is also kept as a recovery copy of its own:
// the window's, apart from the notes (their compare-and-join never meets it).
// The next opening of the project writes it under that name, as the window's
// close would have, and the copy goes.

import type { DraftNoteWrite, Result } from '../ipc/bindings';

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

/** What the copy holds: the note's text and the text on disk it was typed over. */
export const keptNote = (text: string, base: string): string => JSON.stringify({ text, base });

export interface KeptNoteBackend {
  readDraftNote(projectDir: string, filePath: string): Promise<Result<string | null, string>>;
  writeDraftNote(projectDir: string, filePath: string, content: string): Promise<Result<DraftNoteWrite | null, string>>;
  deleteDraftNote(projectDir: string, filePath: string): Promise<Result<null, string>>;
}

const failed = (error: unknown) => ({ status: 'error' as const, error: String(error) });

/**
 * Writes the note kept in the copy `copy` under the path of its file, and
 * removes the copy. The note on disk is kept too: it is replaced only when
 * it is the text the kept note was typed over (or none), else the two are
 * joined. A copy that cannot be read or written stays for the next opening.
 */
export async function restoreKeptNote(backend: KeptNoteBackend, projectDir: string, path: string): Promise<void> {
  const read = await backend.readDraftNote(projectDir, keptNoteKey(path)).catch(failed);
  if (read.status !== 'ok' || read.data === null) return;
  let kept: { text: string; base: string };
  try {
    const parsed: unknown = JSON.parse(read.data);
    const { text, base } = parsed as { text: unknown; base: unknown };
    if (typeof text !== 'string' || typeof base !== 'string') return;
    kept = { text, base };
  } catch {
    return;
  }
  const onDisk = await backend.readDraftNote(projectDir, path).catch(failed);
  if (onDisk.status !== 'ok') return;
  const now = onDisk.data ?? '';
  if (now !== kept.text) {
    const text = now === kept.base ? kept.text : joinNotes(now, kept.text);
    const written = await backend.writeDraftNote(projectDir, path, text).catch(failed);
    if (written.status !== 'ok') return;
  }
  await backend.deleteDraftNote(projectDir, keptNoteKey(path)).catch(failed);
}
