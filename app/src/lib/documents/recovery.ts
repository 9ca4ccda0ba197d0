// The crash-recovery copies of the window's documents: draft notes of the
// project beside each file with unsaved text, written a few seconds behind
// the typing, removed when the text is saved or let go. A file outside the
// open project (or opened alone) keeps its copy in the program's own data
// folder, named by its whole path (sent with no project, ''), never in its
// own folder: the project's drafts name a file outside it by its last name
// only, which another file may share, and the file's folder is the writer's.
//
// A copy a crash left is the writer's until they answer it (Recover or
// Discard). While it waits, that copy stays as it was found, and the
// document's own copy goes under a second name, holding the found text with
// what was typed since put together. So the second copy, when there is one,
// always holds everything the first one does: after another crash it is the
// one offered, and the first is still there as it was.

import { isInsidePath } from '../files/paths';

/** The place of the copies of files outside the open project: the program's own data folder. */
export const OUTSIDE_PROJECT = '';

/** Appended to a file's path to name its recovery copy. */
export const RECOVERY_SUFFIX = '.~recovery';
/** The document's own copy while a copy a crash left waits for the writer's answer. */
export const SECOND_RECOVERY_SUFFIX = '.~recovery-2';

/**
 * A text with its line breaks as an editor holds them (LF): a copy is the
 * editor's text, while a file read from disk may end its lines with CR LF or CR.
 */
export const asEdited = (text: string): string => (text.includes('\r') ? text.replace(/\r\n?/g, '\n') : text);

/**
 * Whether the project's drafts keep the whole name of the copy `key` of a
 * file in `projectDir`: a longer name keeps only its head and a digest
 * there, from which a copy whose file is gone cannot be told apart, so such
 * a file's copies go to the program's own place. Reckoned in UTF-8 bytes
 * with the name's longest form, escaped after "__%" with each "/" and "%"
 * written in three bytes, and the drafts' ending ".draft.md", against 255.
 */
export function copyFits(projectDir: string, key: string): boolean {
  const relative = key.slice(projectDir.length + 1);
  const escapes = relative.match(/[%/]/g)?.length ?? 0;
  return 12 + new TextEncoder().encode(relative).length + 2 * escapes <= 255;
}

/** A copy a crash left, held on its document until the writer recovers or discards it. */
export interface HeldRecovery {
  /** The text to recover, as found. */
  readonly text: string;
  /** The file's text when the copy was found: what the copy changed is its difference from this. */
  readonly base: string;
  /** The document's revision then: a later one means the writer typed since. */
  readonly revision: number;
  /** Where the copy is: the project folder (or OUTSIDE_PROJECT) and the file's path then. */
  readonly project: string;
  readonly path: string;
}

/**
 * A file's text changed outside while the document's text was unsaved: until
 * the writer answers, the copy holds the outside changes with the typing, so
 * a crash before the answer loses neither.
 */
export interface OutsideVersion {
  /** The file's text the unsaved text was typed over. */
  readonly base: string;
  /** The file's text now. */
  readonly text: string;
}

/** What the recovery copies need of a document. */
export interface RecoverableDocument {
  readonly path: string;
  readonly text: string;
  readonly revision: number;
  readonly dirty: boolean;
  /** The text the file holds as far as the window knows; null when not known. */
  readonly savedText: string | null;
  recovery: HeldRecovery | null;
  /** The outside version waiting for the writer's answer, when the file holds it still (no save or reload since). */
  outside?: OutsideVersion | null;
  /** Replaces the text as one step the writer can undo; `writing` false: not counted as words written now. */
  setText(text: string, writing?: boolean): void;
}

type Answer<T> = Promise<{ status: 'ok'; data: T } | { status: 'error'; error: string }>;

export interface RecoveryBackend {
  writeDraftNote?(projectDir: string, filePath: string, content: string): Answer<unknown>;
  readDraftNote?(projectDir: string, filePath: string): Answer<string | null>;
  deleteDraftNote?(projectDir: string, filePath: string): Answer<null>;
  /** Takes the copies of a window that is gone as this window's own (the copies read, written and deleted are its own). */
  takeRecoveryCopies?(projectDir: string, filePath: string | null): Answer<string[]>;
}

/** The rules of the copies, loaded with the first editor (the copies are an editor's). */
const rules = () => import('./recoveryRules');

export class RecoveryCopies {
  /** Files whose first copy this window wrote or was told of, with the project folder the copy is in. */
  readonly known = new Map<string, string | null>();
  /** Files whose copy this window wrote: a copy of them is no crash's. */
  readonly written = new Set<string>();
  /** The searches for a copy a crash left that are on their way, one per document. */
  readonly #finding = new Map<RecoverableDocument, Promise<void>>();
  /** The copies being written for documents let go, moved to their file's new name, or handed over. */
  readonly #lettingGo = new Set<Promise<void>>();

  constructor(
    readonly backend: RecoveryBackend,
    readonly projectDir: () => string | null,
  ) {}

  /** The window's open document of `path` now, if any (the tabs tell). */
  documentAt: (path: string) => RecoverableDocument | undefined = () => undefined;

  /** Hears, once until a copy of it is written again, that the copy of `path` could not be written. */
  unwritten: (path: string, error: string) => void = () => undefined;

  /** Removes a copy (not awaited; failures ignored). */
  delete(project: string | null, key: string): void {
    const remove = this.backend.deleteDraftNote;
    if (project !== null && remove) void remove.call(this.backend, project, key).catch(() => undefined);
  }

  /**
   * Where the copies of `path` are written: the open project's drafts when
   * the file is in it and they keep its copies' names whole, else the
   * program's own (OUTSIDE_PROJECT), where a copy holds its file's path.
   */
  placeOf(path: string): string {
    const project = this.projectOf(path);
    return project !== OUTSIDE_PROJECT && copyFits(project, path + SECOND_RECOVERY_SUFFIX) ? project : OUTSIDE_PROJECT;
  }

  /** The open project when `path` is in it, else OUTSIDE_PROJECT. */
  projectOf(path: string): string {
    const project = this.projectDir();
    return project && isInsidePath(path, project) ? project : OUTSIDE_PROJECT;
  }

  /** A copy of `path` exists in `project` (written by this window, or found when the file opened). */
  note(path: string, project: string | null = this.placeOf(path)): void {
    this.known.set(path, project);
  }

  /** Removes the recovery copy of a file (not awaited; failures ignored). */
  remove(path: string): void {
    const project = this.known.has(path) ? (this.known.get(path) ?? null) : this.placeOf(path);
    this.known.delete(path);
    this.written.delete(path);
    this.delete(project, path + RECOVERY_SUFFIX);
  }

  /** Removes the copy of `path` this window knows of, if any. */
  removeKnown(path: string): void {
    if (this.known.has(path)) this.remove(path);
  }

  /** The copy of each document being written, in turn: a later text never lands before an earlier one. */
  readonly #writing = new Map<RecoverableDocument, Promise<void>>();

  /** Writes the document's copy, or removes it (`shown`: whether a tab still shows the document); see recoveryRules.ts. */
  write(doc: RecoverableDocument, shown: () => boolean): Promise<void> {
    return this.#inTurn(doc, async () => (await rules()).write(this, doc, shown));
  }

  /** Runs `work` on the document's copies once the writes before it are done: the back end writes two at once in either order. */
  #inTurn(doc: RecoverableDocument, work: () => Promise<void>): Promise<void> {
    const before = this.#writing.get(doc) ?? Promise.resolve();
    const writing = before.then(work);
    const settled = writing.catch(() => undefined);
    this.#writing.set(doc, settled);
    void settled.then(() => {
      if (this.#writing.get(doc) === settled) this.#writing.delete(doc);
    });
    return writing;
  }

  /**
   * The copy of a file another document moved onto is that document's: it is
   * written again (or removed when the document has nothing unsaved) once its
   * writes on their way have landed. Not awaited: the write asking for it may
   * be one of those another document's write waits for (two names swapped
   * while both copies were on their way); `settled()` waits for it. So is
   * the copy of a document whose file went away, the text's other copy.
   */
  handOver(doc: RecoverableDocument): void {
    const writing = this.write(doc, () => this.documentAt(doc.path) === doc)
      .catch(() => undefined)
      .finally(() => this.#lettingGo.delete(writing));
    this.#lettingGo.add(writing);
  }

  /**
   * Looks for a copy a crash left of the document's file; one whose text the
   * document does not have is held on the document until the writer answers.
   */
  find(doc: RecoverableDocument): Promise<void> {
    const running = this.#finding.get(doc);
    if (running) return running;
    const finding = rules()
      .then((loaded) => loaded.findCopy(this, doc))
      .finally(() => this.#finding.delete(doc));
    this.#finding.set(doc, finding);
    return finding;
  }

  /** Recover: the found text comes back with what was typed since, as one step the writer can undo. */
  async recover(doc: RecoverableDocument): Promise<void> {
    if (doc.recovery) await this.#inTurn(doc, async () => (await rules()).answer(this, doc, true));
  }

  /** Discard: the found text goes; what was typed since stays. */
  async discard(doc: RecoverableDocument): Promise<void> {
    if (doc.recovery) await this.#inTurn(doc, async () => (await rules()).answer(this, doc, false));
  }

  /**
   * The document was saved to its own path (or saved when it had nothing
   * unsaved): its copy goes. A found copy still waiting stays, and the
   * second copy takes the saved text, so it holds it after another crash.
   */
  saved(doc: RecoverableDocument, path = doc.path): void {
    if (doc.recovery) void this.write(doc, () => true);
    else this.removeKnown(path);
  }

  /**
   * The document's file was renamed or moved from `from`: its copy goes
   * with it, written under the new name before the old name's goes. A copy
   * left under the old name would be offered, after the window is gone, to
   * a file made there later.
   */
  moved(doc: RecoverableDocument, from: string, shown: () => boolean): void {
    if (from === doc.path || !(doc.recovery || this.known.has(from))) return;
    const moving = rules()
      .then((loaded) => loaded.moved(this, doc, from, shown))
      .finally(() => this.#lettingGo.delete(moving));
    this.#lettingGo.add(moving);
  }

  /**
   * The writer let the document's unsaved text go (closed without saving):
   * its copy goes too, so the next opening does not offer it as text a
   * crash left. A found copy still waiting stays unanswered.
   */
  letGo(doc: RecoverableDocument): void {
    if (!doc.recovery) {
      this.removeKnown(doc.path);
      return;
    }
    // After the copy on its way, which may hold the text let go.
    const going = this.#inTurn(doc, async () => (await rules()).letGo(this, doc))
      .catch(() => undefined)
      .finally(() => this.#lettingGo.delete(going));
    this.#lettingGo.add(going);
  }

  /**
   * The file or folder `path` was deleted in this window: the copies of its
   * files this window holds in the program's own place go (copies of names
   * too long for the project's drafts, or kept there while the drafts could
   * not be written), as the back end takes those in the drafts along.
   */
  async deleted(path: string): Promise<void> {
    await (await rules()).deleted(this, path);
  }

  /** Resolves once the copies written for documents let go, moved or handed over are on disk (a file deleted after them takes them along). */
  async settled(): Promise<void> {
    // A move hands a copy over as it lands: that one is waited for too.
    while (this.#lettingGo.size > 0) await Promise.allSettled([...this.#lettingGo]);
  }
}
