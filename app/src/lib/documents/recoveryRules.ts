// The rules of the recovery copies (see recovery.ts): writing a document's
// copy, and a copy a crash left while it waits for the writer's answer.
// Loaded with the first editor.
import { isInsidePath } from '../files/paths';
import { mergeRecovered } from './recoveryMerge';
import {
  asEdited,
  OUTSIDE_PROJECT,
  RECOVERY_SUFFIX,
  SECOND_RECOVERY_SUFFIX,
  type HeldRecovery,
  type RecoverableDocument,
  type RecoveryCopies,
} from './recovery';

type Copies = RecoveryCopies;

/** The files whose copy failed and the window was told so, until one is written again. */
const toldUnwritten = new WeakMap<Copies, Set<string>>();

/** The second copies (their keys) kept in the program's own place while the found copy's project could not be written. */
const secondsAside = new WeakMap<Copies, Set<string>>();
const asideOf = (copies: Copies): Set<string> => {
  let aside = secondsAside.get(copies);
  if (!aside) secondsAside.set(copies, (aside = new Set()));
  return aside;
};

/**
 * Writes a copy; false when it failed (said on the console). The writer is
 * told once that a file's text is not protected, unless `quiet` (another
 * place is tried next); a copy written again ends that.
 */
async function put(copies: Copies, project: string, key: string, text: string, quiet = false): Promise<boolean> {
  const write = copies.backend.writeDraftNote;
  if (!write) return false;
  const done = await write
    .call(copies.backend, project, key, text)
    .catch((e: unknown) => ({ status: 'error' as const, error: String(e) }));
  const path = key.replace(/\.~recovery(?:-2)?$/s, '');
  let told = toldUnwritten.get(copies);
  if (!told) toldUnwritten.set(copies, (told = new Set()));
  if (done.status === 'ok') {
    told.delete(path);
    return true;
  }
  console.error('[Recovery] Failed to write draft:', done.error);
  if (!quiet && !told.has(path)) {
    told.add(path);
    copies.unwritten(path, done.error);
  }
  return false;
}

async function read(copies: Copies, project: string, key: string): Promise<string | null> {
  const answer = await copies.backend.readDraftNote?.call(copies.backend, project, key).catch(() => null);
  return answer?.status === 'ok' ? answer.data : null;
}

/** The file's first copy is this window's own now. */
function own(copies: Copies, path: string, project: string): void {
  copies.note(path, project);
  copies.written.add(path);
}

/** The found text with the changes typed since it was found. */
const recovered = (held: HeldRecovery, current: string) => mergeRecovered(held.base, held.text, current);

/**
 * The text a copy keeps of the document: its own, with the changes of an
 * outside version that waits for the writer's answer (the file holds that
 * version, unsaved text over it; a save or a reload since ends the wait).
 */
function kept(doc: RecoverableDocument): string {
  const outside = doc.outside;
  return outside && doc.savedText === null ? mergeRecovered(outside.base, outside.text, doc.text) : doc.text;
}

/**
 * Writes the document's copy (`shown`: whether a tab still shows it). A
 * copy that waits for the writer's answer is never written over: the
 * document's copy then goes under the second name with the found text in
 * it. A document whose text is the file's, with nothing waiting, has no
 * copy: the one this window wrote goes.
 */
export async function write(copies: Copies, doc: RecoverableDocument, shown: () => boolean): Promise<void> {
  if (doc.recovery) {
    if (shown()) await writeSecond(copies, doc);
    return;
  }
  const path = doc.path;
  const project = copies.placeOf(path);
  if (!shown()) return;
  if (!doc.dirty) {
    copies.removeKnown(path);
    return;
  }
  const before = copies.known.get(path);
  let place = project;
  // The project's drafts cannot be written (its folder removed or moved away
  // by the writer, a folder made read-only): the copy goes to the program's
  // own place, where the next start offers it, and the project folder is not
  // made again where the writer removed it.
  const text = kept(doc);
  if (!(await put(copies, project, path + RECOVERY_SUFFIX, text, project !== OUTSIDE_PROJECT))) {
    if (project === OUTSIDE_PROJECT || !(await put(copies, OUTSIDE_PROJECT, path + RECOVERY_SUFFIX, text))) return;
    place = OUTSIDE_PROJECT;
  }
  own(copies, path, place);
  // The copy kept elsewhere while this place could not be written (a loose
  // copy recovered into a project whose drafts failed) holds older text, and
  // the save would not remove it: it goes.
  if (before !== undefined && before !== place && copies.known.get(path) === place)
    copies.delete(before, path + RECOVERY_SUFFIX);
  // Saved, undone to the file's text, or closed without saving while the
  // copy was on its way: the save or the close found no copy to remove.
  if ((!doc.dirty && !doc.recovery) || !shown()) copies.remove(path);
  // Renamed or moved while the copy was on its way: the move found no copy to
  // take along, and the next start looks for it under the file's new name.
  else if (doc.path !== path) {
    await write(copies, doc, shown);
    // Another document has the old name now (names swapped): its own copy,
    // or none, takes the place of the one that landed there.
    const there = copies.documentAt(path);
    if (there && there !== doc) copies.handOver(there);
    // The old name's goes once the new one holds the text (or none is needed).
    else if (copies.written.has(doc.path) || !doc.dirty) copies.remove(path);
  }
}

/**
 * Looks for a copy a crash left of the document's file; one whose text the
 * document does not have is held on the document until the writer answers.
 */
export async function findCopy(copies: Copies, doc: RecoverableDocument): Promise<void> {
  const path = doc.path;
  if (doc.recovery || copies.written.has(path)) return;
  // A file of the project may have been typed into while it was open alone
  // (or outside the project then open): its copy is then in the program's
  // own place, looked in once the project's drafts have none.
  // A copy of a file whose name the project's drafts would shorten is in
  // the program's own place too; one written there before still is offered.
  const places = [...new Set([copies.projectOf(path), OUTSIDE_PROJECT])];
  let project = places[0];
  let found: string | null = null;
  for (const place of places) {
    project = place;
    found = await copyIn(copies, place, path);
    if (found || doc.recovery || doc.path !== path || copies.written.has(path)) break;
  }
  // An empty copy is neither offered nor removed.
  if (!found || doc.recovery || doc.path !== path || copies.written.has(path)) return;
  const base = doc.savedText ?? doc.text;
  // A copy holds the editor's text, with LF line breaks, whatever the file's are.
  const copy = asEdited(found);
  if (copy === asEdited(base) || copy === asEdited(doc.text)) {
    // Nothing in it that the document lacks.
    if (!doc.dirty) {
      copies.delete(project, path + RECOVERY_SUFFIX);
      copies.delete(project, path + SECOND_RECOVERY_SUFFIX);
    }
    return;
  }
  doc.recovery = { text: found, base, revision: doc.revision, project, path };
}

/** The text of the file's copy a crash left in `place`, taken first from the window that left it; null when none. */
async function copyIn(copies: Copies, place: string, path: string): Promise<string | null> {
  // A copy whose window is gone becomes this window's to offer; a live window's stays its own.
  const taken = await copies.backend.takeRecoveryCopies?.call(copies.backend, place, path).catch(() => null);
  // The answer names the window's copies of the file: with none there is nothing to read.
  if (taken?.status === 'ok' && taken.data.length === 0) return null;
  const [first, second] = await Promise.all([
    read(copies, place, path + RECOVERY_SUFFIX),
    read(copies, place, path + SECOND_RECOVERY_SUFFIX),
  ]);
  // The second copy holds the first one's text and what was typed after it.
  return second || first;
}

/** The document's copy while the found one waits: under the second name, the found text with the typing since. */
async function writeSecond(copies: Copies, doc: RecoverableDocument): Promise<void> {
  const held = doc.recovery;
  if (!held) return;
  const key = doc.path + SECOND_RECOVERY_SUFFIX;
  const place = await putSecond(copies, held.project, key, recovered(held, kept(doc)));
  // Answered while the copy was on its way: the answer removed it before it landed.
  if (doc.recovery !== held && place !== null) copies.delete(place, key);
}

/**
 * Writes a second copy where the found one is; where that cannot be (the
 * project's folder removed or moved away, its drafts not writable), in the
 * program's own place, where the next start offers it, until the project's
 * drafts can hold it again. Resolves with the place written, or null.
 */
async function putSecond(copies: Copies, project: string, key: string, text: string): Promise<string | null> {
  const aside = asideOf(copies);
  if (await put(copies, project, key, text, project !== OUTSIDE_PROJECT)) {
    // The one kept aside holds older text.
    if (project !== OUTSIDE_PROJECT && aside.delete(key)) copies.delete(OUTSIDE_PROJECT, key);
    return project;
  }
  if (project === OUTSIDE_PROJECT || !(await put(copies, OUTSIDE_PROJECT, key, text))) return null;
  aside.add(key);
  return OUTSIDE_PROJECT;
}

/**
 * The writer answered (Recover puts the found text and the typing since
 * together as one step the writer can undo; Discard keeps the typing
 * alone): the document's copy takes the first name again, and the copies
 * that waited go once it is written.
 */
export async function answer(copies: Copies, doc: RecoverableDocument, recover: boolean): Promise<void> {
  const held = doc.recovery;
  if (!held) return;
  doc.recovery = null;
  // Not typed now: the period that took those words in was recorded when it ended (another tab shown), or went
  // with the crash; counted again, today's words would exceed what the project gained.
  if (recover) doc.setText(recovered(held, doc.text), false);
  const path = doc.path;
  const { project } = held;
  // The document's own copy goes where its file's copies are kept now,
  // which is not where the found one was when the file was then loose.
  let place = copies.placeOf(path);
  if (doc.dirty) {
    const key = path + RECOVERY_SUFFIX;
    // That place cannot be written (the project's drafts): the copy stays
    // where it was found, now with the document's text, for a save to
    // remove; where neither can be (the project's folder removed), it goes
    // to the program's own place, as any copy of the project's would.
    const places = [...new Set([place, project, OUTSIDE_PROJECT])];
    let written: string | undefined;
    for (const [i, at] of places.entries()) {
      if (await put(copies, at, key, doc.text, i < places.length - 1)) {
        written = at;
        break;
      }
    }
    if (written === undefined) return;
    place = written;
    own(copies, path, place);
    const shown = () => copies.documentAt(doc.path) === doc;
    // Saved or closed without saving while the copy was on its way: the save
    // or the close found no copy to remove.
    if (!doc.dirty || !shown()) copies.remove(path);
    // Renamed or moved meanwhile: the move found no copy to take along, and
    // the recovered text has none under its new name until it is written
    // there; the old name's goes once it is.
    else if (doc.path !== path) {
      await write(copies, doc, shown);
      const there = copies.documentAt(path);
      if (there && there !== doc) copies.handOver(there);
      else if (copies.written.has(doc.path) || !doc.dirty) copies.remove(path);
    }
  } else {
    copies.known.delete(path);
    copies.written.delete(path);
    copies.delete(place, path + RECOVERY_SUFFIX);
  }
  if (place !== project) copies.delete(project, path + RECOVERY_SUFFIX);
  const aside = asideOf(copies);
  for (const waited of new Set([path, held.path])) {
    if (waited !== path) copies.delete(project, waited + RECOVERY_SUFFIX);
    copies.delete(project, waited + SECOND_RECOVERY_SUFFIX);
    if (aside.delete(waited + SECOND_RECOVERY_SUFFIX)) copies.delete(OUTSIDE_PROJECT, waited + SECOND_RECOVERY_SUFFIX);
  }
}

/**
 * The writer let the text typed since go (closed without saving): the found
 * copy still waits, and the second copy keeps its text with the file's,
 * without the text let go.
 */
export async function letGo(copies: Copies, doc: RecoverableDocument): Promise<void> {
  const held = doc.recovery;
  const saved = doc.savedText;
  // Nothing typed since the copy was found: the copies on disk are as they were.
  if (!held || saved === null || doc.revision === held.revision) return;
  await putSecond(copies, held.project, doc.path + SECOND_RECOVERY_SUFFIX, recovered(held, saved));
}

/** The document's file was renamed or moved from `from`: its copy is written under the new name, then the old name's goes. */
export async function moved(
  copies: Copies,
  doc: RecoverableDocument,
  from: string,
  shown: () => boolean,
): Promise<void> {
  const known = copies.known.has(from);
  const project = copies.known.get(from) ?? null;
  await copies.write(doc, shown).catch(() => undefined);
  await carryFound(copies, doc, from);
  if (!known) return;
  // Renamed in this window, the back end took the window's copy in the
  // project's drafts to the new name there; a name whose copies are kept in
  // the program's own place (too long for the drafts) is never looked for
  // there while its file is there, nor removed by a save: that copy, of the
  // text before the rename, would be offered after the window is gone.
  const now = doc.path;
  if (
    project !== null &&
    project !== OUTSIDE_PROJECT &&
    copies.projectOf(now) === project &&
    copies.placeOf(now) !== project &&
    (copies.written.has(now) || !doc.dirty)
  )
    copies.delete(project, now + RECOVERY_SUFFIX);
  if (copies.known.get(from) !== project) return;
  // A document has the old name again (renamed back, or names swapped
  // before the copies followed): the copy there is that document's.
  const there = copies.documentAt(from);
  if (there) {
    if (there !== doc) copies.handOver(there);
    return;
  }
  copies.known.delete(from);
  copies.written.delete(from);
  copies.delete(project, from + RECOVERY_SUFFIX);
}

/**
 * A copy a crash left that still waits for the writer's answer, in the
 * program's own place (a name too long for the project's drafts): the back
 * end's rename takes along only the copies in the drafts, so it goes to the
 * file's new name here. Left under the old name, another crash would offer
 * it again there, as a file gone, beside the new name's fuller copy. The
 * second copy written under the new name holds all it does.
 */
async function carryFound(copies: Copies, doc: RecoverableDocument, from: string): Promise<void> {
  const held = doc.recovery;
  if (!held || held.project !== OUTSIDE_PROJECT) return;
  // A document has the old name again: the copies there are its own.
  const there = copies.documentAt(from);
  if (there && there !== doc) return;
  for (const suffix of [RECOVERY_SUFFIX, SECOND_RECOVERY_SUFFIX]) {
    const text = await read(copies, OUTSIDE_PROJECT, from + suffix);
    const to = doc.path;
    if (text === null || doc.recovery !== held || to === from) return;
    const carried =
      suffix === SECOND_RECOVERY_SUFFIX && (await read(copies, OUTSIDE_PROJECT, to + suffix)) !== null
        ? true
        : await put(copies, OUTSIDE_PROJECT, to + suffix, text, true);
    if (carried) copies.delete(OUTSIDE_PROJECT, from + suffix);
  }
}

/**
 * The file or folder `path` was deleted in this window: every copy of a file
 * there that the window holds in the program's own place goes (its own, one
 * found after a crash and put off, one held on a tab the delete closed), so
 * none is offered after the window is gone, as a deleted chapter or as the
 * text of a file made later under its name.
 */
export async function deleted(copies: Copies, path: string): Promise<void> {
  const held = await copies.backend.takeRecoveryCopies?.call(copies.backend, OUTSIDE_PROJECT, null).catch(() => null);
  if (held?.status !== 'ok') return;
  for (const key of held.data) {
    const file = key.replace(/\.~recovery(?:-2)?$/s, '');
    // A draft note kept for a chapter gone from its name is the note's, not a file's copy.
    if (!file.endsWith('.~note') && (file === path || isInsidePath(file, path))) copies.delete(OUTSIDE_PROJECT, key);
  }
}
