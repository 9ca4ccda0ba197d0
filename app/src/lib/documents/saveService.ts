// The one way an open document reaches the disk. Ctrl+S, Save As, autosave,
// save all, the saves before a close, a project switch or the end of the
// split, "Keep Mine" and the rename after a save all come here, so they all
// follow the same rules:
//   - write the document's current text (never a copy kept elsewhere);
//   - mark it clean only when it did not change while the write ran;
//   - remove its crash-recovery copy;
//   - end the writing period of the editors showing it;
//   - tell the watcher what is now on disk, so the write is not reported
//     back as an outside change and later changes are measured from it.

/** Appended to a file's path to name its crash-recovery draft note. */
export const RECOVERY_SUFFIX = '.~recovery';

/** What the save service needs of a document. */
export interface SavableDocument {
  readonly path: string;
  readonly text: string;
  /** Raised by every change of the text. */
  readonly revision: number;
  readonly dirty: boolean;
  /** `text`, the document's text at `revision`, is now on disk at `path`. */
  markWritten(path: string, text: string, revision: number): void;
}

type Answer<T> = Promise<{ status: 'ok'; data: T } | { status: 'error'; error: string }>;

export interface SaveBackend {
  registerWriteIgnore(path: string): Answer<null>;
  writeFile(path: string, content: string): Answer<null>;
  registerOpenFile(path: string): Answer<null>;
  deleteDraftNote?(projectDir: string, filePath: string): Answer<null>;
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
}

export type SaveResult = { ok: true; path: string; text: string } | { ok: false; error: string };

export type SavedListener = (doc: SavableDocument, result: { path: string; text: string }) => void;

export class SaveService {
  readonly #listeners = new Set<SavedListener>();
  readonly #env: SaveServiceEnvironment;

  constructor(env: SaveServiceEnvironment) {
    this.#env = env;
  }

  /** Called after every successful save (the editors end their writing period). */
  onSaved(listener: SavedListener): () => void {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  }

  /** Writes raw text to a path through the watcher's write-ignore; for copies that are not documents. */
  async writeText(path: string, text: string): Promise<SaveResult> {
    const { backend } = this.#env;
    await backend.registerWriteIgnore(path).catch(() => undefined);
    try {
      const written = await backend.writeFile(path, text);
      if (written.status === 'error') return { ok: false, error: written.error };
    } catch (error) {
      return { ok: false, error: error instanceof Error ? error.message : String(error) };
    }
    return { ok: true, path, text };
  }

  /** Writes the document's current text; see the rules at the top of this module. */
  async save(doc: SavableDocument, options: SaveOptions = {}): Promise<SaveResult> {
    const ownPath = doc.path;
    const target = options.to ?? ownPath;
    const text = doc.text;
    const revision = doc.revision;
    const written = await this.writeText(target, text);
    if (!written.ok) return written;
    doc.markWritten(target, text, revision);
    this.#env.backend.registerOpenFile(target).catch(() => undefined);
    this.deleteRecoveryCopy(ownPath);
    let path = target;
    if (options.rename !== false && target === ownPath) {
      try {
        path = await this.#env.tryRenameAfterSave(target, text);
      } catch (error) {
        console.error('[Save] Rename after save failed:', error);
      }
    }
    for (const listener of this.#listeners) listener(doc, { path, text });
    return { ok: true, path, text };
  }

  /** Saves every document given that is dirty; false when any write failed. */
  async saveAll(docs: Iterable<SavableDocument>): Promise<boolean> {
    let ok = true;
    for (const doc of [...new Set(docs)]) {
      if (!doc.dirty) continue;
      const result = await this.save(doc);
      if (!result.ok) {
        console.error('[tabs] saveAllDirty failed:', result.error);
        ok = false;
      }
    }
    return ok;
  }

  /** Removes the crash-recovery copy of a file (not awaited; failures ignored). */
  deleteRecoveryCopy(path: string): void {
    const project = this.#env.projectDir();
    const remove = this.#env.backend.deleteDraftNote;
    if (project && remove) void remove.call(this.#env.backend, project, path + RECOVERY_SUFFIX).catch(() => undefined);
  }
}
