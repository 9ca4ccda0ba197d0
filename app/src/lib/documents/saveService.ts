// The one way an open document reaches the disk. Ctrl+S, Save As, autosave,
// save all, the saves before a close, a project switch or the end of the
// split, "Keep Mine", the boards and the rename after a save all come here,
// so they all follow the same rules:
//   - write the document's current text (never a copy kept elsewhere), in
//     one call that names the version of the file the text was based on;
//   - when the file changed on disk since (the back end answers a conflict
//     and writes nothing), keep the text unsaved and hand the file to the
//     outside-change question;
//   - mark it clean only when it did not change while the write ran, and
//     take the version the back end answers as the file's;
//   - remove its crash-recovery copy when one was written;
//   - end the writing period of the editors showing it.
// The back end knows its own writes, so the watcher never reports them.

import type { WrittenFile } from '../ipc/bindings';
import { RecoveryCopies, type RecoverableDocument, type RecoveryBackend } from './recovery';

export { RECOVERY_SUFFIX } from './recovery';

/** What the save service needs of a document. */
export interface SavableDocument extends RecoverableDocument {
  readonly path: string;
  readonly text: string;
  /** Raised by every change of the text. */
  readonly revision: number;
  readonly dirty: boolean;
  /** The version of the file the text is based on, as the back end named it; null when none. */
  readonly diskVersion: string | null;
  /**
   * The line break the file was read with: CR LF makes a save write the
   * editor's LF breaks as CR LF, so the file keeps the form it had.
   */
  readonly lineBreak?: '\n' | '\r\n';
  /** `text`, the document's text at `revision` as written to the file, is now on disk at `path` as `version`. */
  markWritten(path: string, text: string, revision: number, version: string): void;
}

/** The document's text as its file holds it: with CR LF line breaks when the file was read with them. */
export function asFileText(doc: Pick<SavableDocument, 'lineBreak'>, text: string): string {
  return doc.lineBreak === '\r\n' && !text.includes('\r') ? text.replace(/\n/g, '\r\n') : text;
}

type Answer<T> = Promise<{ status: 'ok'; data: T } | { status: 'error'; error: string }>;

export interface SaveBackend extends RecoveryBackend {
  writeFile(path: string, content: string, expectedVersion?: string | null): Answer<WrittenFile>;
  registerOpenFile(path: string): Answer<null>;
}

export interface SaveServiceEnvironment {
  backend: SaveBackend;
  /** The open project's folder (recovery copies live there), or null. */
  projectDir(): string | null;
  /** The rename of a new file after its first heading; resolves with the path the file has afterwards. */
  tryRenameAfterSave(path: string, text: string): Promise<string>;
}

export interface SaveOptions {
  /** Write to this path instead of the document's own (Save As). */
  to?: string;
  /** Run the rename after the first heading (saves to the document's own path only). */
  rename?: boolean;
  /**
   * Write over this version of the file instead of the one the document is
   * based on ("Keep Mine" after the writer saw the outside version).
   */
  replacing?: string;
}

export type SaveResult =
  | { ok: true; path: string; text: string; version: string }
  | { ok: false; error: string; conflict?: false }
  /** The file changed on disk since the document's version: nothing was written, the text stays unsaved. */
  | { ok: false; error: string; conflict: true; version: string };

export type SavedListener = (doc: SavableDocument, result: { path: string; text: string }) => void;
/** A save found the file changed on disk (now at `version`) and wrote nothing. */
export type ConflictListener = (path: string, version: string) => void;

/** The error text of a save refused because the file changed on disk. */
export const CONFLICT_ERROR = 'The file changed on disk since it was opened; nothing was written.';

export class SaveService {
  readonly #listeners = new Set<SavedListener>();
  readonly #conflictListeners = new Set<ConflictListener>();
  /** The last save asked for of each document, while it is on its way (it waits for the ones before it). */
  readonly #running = new Map<SavableDocument, Promise<unknown>>();
  /** The ends of the work `between` runs, while saves wait for them. */
  readonly #held = new Set<Promise<unknown>>();
  readonly #env: SaveServiceEnvironment;
  /** The crash-recovery copies of the documents; a save removes the saved document's copy. */
  readonly recovery: RecoveryCopies;

  constructor(env: SaveServiceEnvironment) {
    this.#env = env;
    this.recovery = new RecoveryCopies(env.backend, env.projectDir);
  }

  /** Called after every successful save (the editors end their writing period). */
  onSaved(listener: SavedListener): () => void {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  }

  /** Called when a save was refused because the file changed on disk (the outside-change question). */
  onConflict(listener: ConflictListener): () => void {
    this.#conflictListeners.add(listener);
    return () => this.#conflictListeners.delete(listener);
  }

  async #write(path: string, text: string, expected: string | null): Promise<SaveResult> {
    try {
      const written = await this.#env.backend.writeFile(path, text, expected);
      if (written.status === 'error') return { ok: false, error: written.error };
      if (written.data.conflict)
        return { ok: false, error: CONFLICT_ERROR, conflict: true, version: written.data.version };
      return { ok: true, path, text, version: written.data.version };
    } catch (error) {
      return { ok: false, error: error instanceof Error ? error.message : String(error) };
    }
  }

  /**
   * Writes raw text to a path that is no open document (a copy kept beside a
   * file); over `version` only, when one is named (a conflict writes nothing).
   */
  writeText(path: string, text: string, version: string | null = null): Promise<SaveResult> {
    return this.#write(path, text, version);
  }

  /**
   * Resolves once no save of `doc` is on its way, so a report of a change on
   * disk is compared with the version the last save answered.
   */
  async settled(doc: SavableDocument): Promise<void> {
    for (let running = this.#running.get(doc); running; running = this.#running.get(doc))
      await running.catch(() => undefined);
  }

  /**
   * Runs `work` (a rename or move of the documents' files, which gives them
   * their new paths) between their saves: after each save on its way, and
   * before any asked for meanwhile, which then writes where the work put the
   * file. A write and a rename of one file never cross, which would bring
   * the old file back with the new text and leave the old text in the
   * renamed one.
   */
  between<T>(docs: readonly SavableDocument[], work: () => Promise<T>): Promise<T> {
    // The last save asked for of each waits for the ones before it.
    const before = docs.map((doc) => this.#running.get(doc)?.catch(() => undefined));
    const running = Promise.all(before).then(work);
    const held = running.catch(() => undefined);
    this.#held.add(held);
    void held.then(() => this.#held.delete(held));
    for (const doc of docs) {
      this.#running.set(doc, held);
      void held.then(() => {
        if (this.#running.get(doc) === held) this.#running.delete(doc);
      });
    }
    return running;
  }

  /**
   * Writes the document's current text; see the rules at the top of this
   * module. Saves of one document run one after the other: a save asked for
   * while another is on its way (the save before a close beside an autosave)
   * starts from the version that one answers, so it never finds the window's
   * own write in its way and takes it for a change made outside.
   */
  save(doc: SavableDocument, options: SaveOptions = {}): Promise<SaveResult> {
    const before = this.#running.get(doc);
    // A plain save that waits for work run `between` saves and finds no
    // unsaved text when its turn comes writes nothing: the work may have
    // changed the file (a restore), which is then taken as it is, not asked
    // about as a change made outside.
    const held = before !== undefined && this.#held.has(before);
    const running = before
      ? before
          .catch(() => undefined)
          .then(() =>
            held && !doc.dirty && doc.diskVersion !== null && !options.to && !options.replacing
              ? { ok: true as const, path: doc.path, text: doc.text, version: doc.diskVersion }
              : this.#save(doc, options),
          )
      : this.#save(doc, options);
    this.#running.set(doc, running);
    // A save asked for after this one waits for the work too.
    if (held) this.#held.add(running);
    const done = () => {
      this.#held.delete(running);
      if (this.#running.get(doc) === running) this.#running.delete(doc);
    };
    running.then(done, done);
    return running;
  }

  async #save(doc: SavableDocument, options: SaveOptions): Promise<SaveResult> {
    const ownPath = doc.path;
    const target = options.to ?? ownPath;
    const text = doc.text;
    const revision = doc.revision;
    // Save As writes where the writer chose; the document's version is of its own file.
    const expected = target === ownPath ? (options.replacing ?? doc.diskVersion) : null;
    const fileText = asFileText(doc, text);
    const written = await this.#write(target, fileText, expected);
    if (!written.ok) {
      if (written.conflict) for (const listener of this.#conflictListeners) listener(ownPath, written.version);
      return written;
    }
    doc.markWritten(target, fileText, revision, written.version);
    // A new path is a file the watcher has to know as open.
    if (target !== ownPath) this.#env.backend.registerOpenFile(target).catch(() => undefined);
    if (target === ownPath) this.recovery.saved(doc);
    else this.recovery.saved(doc, ownPath);
    let path = target;
    if (options.rename !== false && target === ownPath) {
      try {
        path = await this.#env.tryRenameAfterSave(target, text);
      } catch (error) {
        console.error('[Save] Rename after save failed:', error);
      }
    }
    for (const listener of this.#listeners) listener(doc, { path, text });
    return { ok: true, path, text, version: written.version };
  }

  /**
   * Saves every document given that is dirty; false when any write failed.
   * `failed` hears of each failure but a conflict (the outside-change question asks about that).
   */
  async saveAll(
    docs: Iterable<SavableDocument>,
    failed?: (doc: SavableDocument, error: string) => void,
  ): Promise<boolean> {
    let ok = true;
    for (const doc of [...new Set(docs)]) {
      if (!doc.dirty) continue;
      const result = await this.save(doc);
      if (!result.ok) {
        console.error('[tabs] saveAllDirty failed:', result.error);
        if (!result.conflict) failed?.(doc, result.error);
        ok = false;
      }
    }
    return ok;
  }
}
