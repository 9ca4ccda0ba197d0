// The crash-recovery copies of the window's documents: draft notes of the
// project beside each file with unsaved text, written a few seconds behind
// the typing, removed when the text is saved or let go.
//
// A copy a crash left is the writer's until they answer it (Recover or
// Discard). While it waits, that copy stays as it was found, and the
// document's own copy goes under a second name, holding the found text with
// what was typed since put together. So the second copy, when there is one,
// always holds everything the first one does: after another crash it is the
// one offered, and the first is still there as it was.

/** Appended to a file's path to name its recovery copy. */
export const RECOVERY_SUFFIX = '.~recovery';
/** The document's own copy while a copy a crash left waits for the writer's answer. */
export const SECOND_RECOVERY_SUFFIX = '.~recovery-2';

/** A copy a crash left, held on its document until the writer recovers or discards it. */
export interface HeldRecovery {
  /** The text to recover, as found. */
  readonly text: string;
  /** The file's text when the copy was found: what the copy changed is its difference from this. */
  readonly base: string;
  /** The document's revision then: a later one means the writer typed since. */
  readonly revision: number;
  /** Where the copy is: the project folder and the file's path then. */
  readonly project: string;
  readonly path: string;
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
  /** Replaces the text as one step the writer can undo. */
  setText(text: string): void;
}

type Answer<T> = Promise<{ status: 'ok'; data: T } | { status: 'error'; error: string }>;

export interface RecoveryBackend {
  writeDraftNote?(projectDir: string, filePath: string, content: string): Answer<null>;
  readDraftNote?(projectDir: string, filePath: string): Answer<string | null>;
  deleteDraftNote?(projectDir: string, filePath: string): Answer<null>;
}

/** The found text with the changes typed since it was found (one merge, loaded with the editor). */
async function recovered(held: HeldRecovery, current: string): Promise<string> {
  const { mergeRecovered } = await import('./recoveryMerge');
  return mergeRecovered(held.base, held.text, current);
}

export class RecoveryCopies {
  /** Files whose first copy this window wrote or found, with the project folder the copy is in. */
  readonly #known = new Map<string, string | null>();
  /** Files whose copy this window wrote: a copy of them is no crash's. */
  readonly #written = new Set<string>();
  /** Looks for a found copy that are on their way, one per document. */
  readonly #finding = new Map<RecoverableDocument, Promise<void>>();
  readonly #backend: RecoveryBackend;
  readonly #projectDir: () => string | null;

  constructor(backend: RecoveryBackend, projectDir: () => string | null) {
    this.#backend = backend;
    this.#projectDir = projectDir;
  }

  async #write(project: string, key: string, text: string): Promise<boolean> {
    const write = this.#backend.writeDraftNote;
    if (!write) return false;
    const done = await write
      .call(this.#backend, project, key, text)
      .catch((e: unknown) => ({ status: 'error' as const, error: String(e) }));
    if (done.status === 'error') console.error('[Recovery] Failed to write draft:', done.error);
    return done.status === 'ok';
  }

  async #read(project: string, key: string): Promise<string | null> {
    const read = this.#backend.readDraftNote;
    const answer = await read?.call(this.#backend, project, key).catch(() => null);
    return answer?.status === 'ok' ? answer.data : null;
  }

  #delete(project: string | null, key: string): void {
    const remove = this.#backend.deleteDraftNote;
    if (project && remove) void remove.call(this.#backend, project, key).catch(() => undefined);
  }

  /** A copy of `path` exists in `project` (written by this window, or found when the file opened). */
  note(path: string, project: string | null = this.#projectDir()): void {
    this.#known.set(path, project);
  }

  /** Removes the recovery copy of a file (not awaited; failures ignored). */
  remove(path: string): void {
    const project = this.#known.has(path) ? (this.#known.get(path) ?? null) : this.#projectDir();
    this.#known.delete(path);
    this.#written.delete(path);
    this.#delete(project, path + RECOVERY_SUFFIX);
  }

  /** Removes the copy of `path` this window knows of, if any. */
  #removeKnown(path: string): void {
    if (this.#known.has(path)) this.remove(path);
  }

  /**
   * Writes the document's copy (`shown`: whether a tab still shows it). A
   * copy that waits for the writer's answer is never written over: the
   * document's copy then goes under the second name with the found text in
   * it. A document whose text is the file's, with nothing waiting, has no
   * copy: the one this window wrote goes.
   */
  async write(doc: RecoverableDocument, shown: () => boolean): Promise<void> {
    const held = doc.recovery;
    if (held) {
      if (!shown()) return;
      const key = doc.path + SECOND_RECOVERY_SUFFIX;
      const text = await recovered(held, doc.text);
      if (doc.recovery !== held) return;
      await this.#write(held.project, key, text);
      // Answered while the copy was on its way: the answer removed it before it landed.
      if (doc.recovery !== held) this.#delete(held.project, key);
      return;
    }
    const project = this.#projectDir();
    if (!project || !shown()) return;
    const path = doc.path;
    if (!doc.dirty) {
      this.#removeKnown(path);
      return;
    }
    if (!(await this.#write(project, path + RECOVERY_SUFFIX, doc.text))) return;
    this.note(path, project);
    this.#written.add(path);
    // Saved, undone to the file's text, or closed without saving while the
    // copy was on its way: the save or the close found no copy to remove.
    if ((!doc.dirty && !doc.recovery) || !shown()) this.remove(path);
  }

  /**
   * Looks for a copy a crash left of the document's file; one whose text the
   * document does not have is held on the document until the writer answers.
   */
  find(doc: RecoverableDocument): Promise<void> {
    const running = this.#finding.get(doc);
    if (running) return running;
    const finding = this.#find(doc).finally(() => this.#finding.delete(doc));
    this.#finding.set(doc, finding);
    return finding;
  }

  async #find(doc: RecoverableDocument): Promise<void> {
    const project = this.#projectDir();
    const path = doc.path;
    if (!project || doc.recovery || this.#written.has(path)) return;
    const [first, second] = await Promise.all([
      this.#read(project, path + RECOVERY_SUFFIX),
      this.#read(project, path + SECOND_RECOVERY_SUFFIX),
    ]);
    // The second copy holds the first one's text and what was typed after it.
    const found = second || first;
    // An empty copy is neither offered nor removed.
    if (!found || doc.recovery || doc.path !== path || this.#written.has(path)) return;
    const base = doc.savedText ?? doc.text;
    if (found === base || found === doc.text) {
      // Nothing in it that the document lacks.
      if (!doc.dirty) {
        this.#delete(project, path + RECOVERY_SUFFIX);
        this.#delete(project, path + SECOND_RECOVERY_SUFFIX);
      }
      return;
    }
    this.note(path, project);
    doc.recovery = { text: found, base, revision: doc.revision, project, path };
  }

  /**
   * Recover: the found text comes back with what was typed since, as one
   * step the writer can undo.
   */
  async recover(doc: RecoverableDocument): Promise<void> {
    const held = doc.recovery;
    if (!held) return;
    const text = await recovered(held, doc.text);
    if (doc.recovery !== held) return;
    doc.recovery = null;
    doc.setText(text);
    await this.#answered(doc, held);
  }

  /** Discard: the found text goes; what was typed since stays. */
  async discard(doc: RecoverableDocument): Promise<void> {
    const held = doc.recovery;
    if (!held) return;
    doc.recovery = null;
    await this.#answered(doc, held);
  }

  /**
   * The writer answered: the document's copy takes the first name again,
   * and the copies that waited go once it is written.
   */
  async #answered(doc: RecoverableDocument, held: HeldRecovery): Promise<void> {
    const path = doc.path;
    const { project } = held;
    if (doc.dirty) {
      if (!(await this.#write(project, path + RECOVERY_SUFFIX, doc.text))) return;
      this.note(path, project);
      this.#written.add(path);
    } else {
      this.#known.delete(path);
      this.#delete(project, path + RECOVERY_SUFFIX);
    }
    this.#delete(project, path + SECOND_RECOVERY_SUFFIX);
    if (held.path !== path) {
      this.#delete(project, held.path + RECOVERY_SUFFIX);
      this.#delete(project, held.path + SECOND_RECOVERY_SUFFIX);
    }
  }

  /**
   * The document was saved to its own path (or saved when it had nothing
   * unsaved): its copy goes. A found copy still waiting stays, and the
   * second copy takes the saved text, so it holds it after another crash.
   */
  saved(doc: RecoverableDocument, path = doc.path): void {
    if (doc.recovery) void this.write(doc, () => true);
    else this.#removeKnown(path);
  }

  /**
   * The writer let the document's unsaved text go (closed without saving):
   * its copy goes too, so the next opening does not offer it as text a
   * crash left. A found copy still waiting stays unanswered: the second
   * copy keeps its text with the file's, without the text let go.
   */
  letGo(doc: RecoverableDocument): void {
    const held = doc.recovery;
    if (!held) {
      this.#removeKnown(doc.path);
      return;
    }
    const saved = doc.savedText;
    // Nothing typed since the copy was found: the copies on disk are as they were.
    if (saved === null || doc.revision === held.revision) return;
    const path = doc.path;
    void recovered(held, saved).then((text) => this.#write(held.project, path + SECOND_RECOVERY_SUFFIX, text));
  }
}
