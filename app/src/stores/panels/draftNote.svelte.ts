import { joinNotes, keptNote, keptNoteFits, keptNoteKey } from '../../lib/draft/keptNotes';
import { OUTSIDE_PROJECT } from '../../lib/documents/recovery';
import { baseName, rebasePath } from '../../lib/files/paths';
import { commands, type DraftNoteWrite, type Result } from '../../lib/ipc/bindings';
import { listen } from '../../lib/ipc/events';
import type { WindowStoreSet } from '../window/context';
import type { FileOperations } from '../project/fileOperations';

export type DraftBackend = Pick<typeof commands, 'readDraftNote' | 'writeDraftNote' | 'deleteDraftNote'>;

export { joinNotes };

export interface DraftTimers {
  set(callback: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

export interface DraftNoteEnvironment {
  backend: DraftBackend;
  projectDir(): string | null;
  /** The document open at `path`, which takes the new path when its file is renamed or moved. */
  opened(path: string): { readonly path: string } | undefined;
  timers: DraftTimers;
  warn(message: string, detail: unknown): void;
  /**
   * Tells the writer what became of a note (a notice; its texts load with
   * the panel), with the reason when a write failed (a notice that stays).
   */
  tell(
    key: 'draft.changedElsewhere' | 'draft.fileGone' | 'draft.fileDeleted' | 'draft.notSavedAtClose',
    name: string,
    reason?: string,
  ): void;
}

/** The note the panel's editor shows; a new object each time a note is loaded. */
export interface LoadedNote {
  path: string;
  text: string;
}

export const SAVE_DELAY_MS = 2000;
export const RETRY_DELAY_MS = 5000;

interface Unwritten {
  dir: string;
  path: string;
  text: string;
  /** The note's text on disk the text was typed over ("" for none). */
  base: string;
}

const key = (dir: string, path: string) => `${dir}\u0000${path}`;

/** What a write did: written, failed (tried again later), refused for a file gone, or the note held `changed`. */
type WriteOutcome = 'written' | 'failed' | 'gone' | { changed: string };

/**
 * The draft note beside the active file. The panel's editor reports its
 * changes here; the note is written two seconds after the last one, on
 * Mod-s, before another note loads and when the panel goes. A write that
 * fails keeps the note marked unsaved and its text in memory, and is tried
 * again, so switching files or closing the panel never drops it.
 */
export class DraftNote {
  /** The file whose note is shown, or null before the first load. */
  shownPath: string | null = null;
  #unsaved = $state(false);
  #note = $state.raw<LoadedNote | null>(null);
  // Plain copies of the two: the panel's effect teardown calls in here, and
  // reactive reads there give the values from before the change.
  #unsavedNow = false;
  #noteNow: LoadedNote | null = null;
  #shownDir: string | null = null;
  #shownDoc: { readonly path: string } | undefined;
  #text: (() => string) | null = null;
  #replace: ((text: string) => void) | null = null;
  /** The shown note's text on disk, as last read or written here ("" for none): what a write replaces. */
  #base = '';
  #timer: unknown = null;
  #retryTimer: unknown = null;
  /** The save under way: the next one starts when it is done, over the text it wrote. */
  #saving: Promise<unknown> = Promise.resolve();
  #loads = 0;
  readonly #unwritten = new Map<string, Unwritten>();
  /** The notes whose file was found gone, the writer told once until one is written. */
  readonly #toldGone = new Set<string>();
  /** The notes of files gone kept as copies of their own (lib/draft/keptNotes.ts), written one after another. */
  readonly #kept = new Map<string, string>();
  /** Where each kept copy landed: the project, or the program's own place. */
  readonly #keptAt = new Map<string, string>();
  #keeping: Promise<unknown> = Promise.resolve();
  /** The notes a close stayed for, their write having failed: a close after that lets them go. */
  readonly #toldAtClose = new Set<string>();
  /** The notes not yet written of files this window deleted: gone by the writer's hand, not elsewhere. */
  readonly #deletedHere = new Set<string>();
  readonly #env: DraftNoteEnvironment;

  constructor(env: DraftNoteEnvironment) {
    this.#env = env;
  }

  get unsaved(): boolean {
    return this.#unsaved;
  }
  set unsaved(value: boolean) {
    this.#unsaved = value;
    this.#unsavedNow = value;
  }

  /** What the editor should hold; null while a note is loading. */
  get note(): LoadedNote | null {
    return this.#note;
  }
  set note(value: LoadedNote | null) {
    this.#note = value;
    this.#noteNow = value;
  }

  /**
   * The editor's text, read at save time, and how its whole text is replaced
   * (as one change the writer can undo); null when the editor goes.
   */
  attach(text: (() => string) | null, replace: ((text: string) => void) | null = null): void {
    this.#text = text;
    this.#replace = text === null ? null : replace;
  }

  /** Shows the note of `filePath`, first saving the note shown when it has unsaved changes. */
  show = async (filePath: string): Promise<void> => {
    const dir = this.#env.projectDir();
    this.#follow();
    if (dir === null || (filePath === this.shownPath && dir === this.#shownDir)) return;
    const load = ++this.#loads;
    // Text typed while the save was under way is saved too, unless the write fails (then it waits for the retry).
    while (this.#unsavedNow && load === this.#loads && (await this.save()));
    if (load !== this.#loads) return;
    this.#stopTimer();
    this.shownPath = filePath;
    this.#shownDir = dir;
    this.#shownDoc = this.#env.opened(filePath);
    this.note = null;
    this.unsaved = false;
    const waiting = this.#unwritten.get(key(dir, filePath));
    if (waiting) {
      this.#base = waiting.base;
      this.note = { path: filePath, text: waiting.text };
      this.unsaved = true;
      return;
    }
    let text = '';
    try {
      const answer = await this.#env.backend.readDraftNote(dir, filePath);
      if (answer.status === 'ok' && answer.data !== null) text = answer.data;
      else if (answer.status === 'error') this.#env.warn('[draft] read_draft_note failed:', answer.error);
    } catch (error) {
      this.#env.warn('[draft] read_draft_note failed:', error);
    }
    if (load !== this.#loads) return;
    this.#base = text;
    this.note = { path: filePath, text };
  };

  /**
   * A note of the project was written elsewhere (another window): the note
   * shown follows it while nothing typed here waits to be written, so the
   * writer goes on from the newer text; with typing waiting, its save meets
   * the change and keeps both.
   */
  noteChanged = async (): Promise<void> => {
    const dir = this.#shownDir;
    const path = this.shownPath;
    const load = this.#loads;
    if (dir === null || path === null || this.#noteNow === null || this.#unsavedNow) return;
    const answer = await this.#env.backend.readDraftNote(dir, path).catch(() => null);
    if (answer?.status !== 'ok' || load !== this.#loads || this.#unsavedNow || path !== this.shownPath) return;
    const text = answer.data ?? '';
    if (text === this.#base) return;
    this.#base = text;
    this.note = { path, text };
  };

  /** The editor's text changed. */
  edited = (): void => {
    this.unsaved = true;
    this.#stopTimer();
    this.#timer = this.#env.timers.set(() => {
      this.#timer = null;
      void this.save();
    }, SAVE_DELAY_MS);
  };

  /** Writes the shown note now (timer, Mod-s, before a switch, on removal), once a save under way is done. */
  save = (): Promise<boolean> => {
    this.#stopTimer();
    // The editor as it is now: one that goes meanwhile (the panel closed) still gives the text it held.
    const editor = this.#text;
    const saved = this.#saving.then(() => this.#saveNow(editor));
    this.#saving = saved.catch(() => undefined);
    return saved;
  };

  async #saveNow(editor: (() => string) | null): Promise<boolean> {
    this.#stopTimer();
    this.#follow();
    const dir = this.#shownDir;
    const path = this.shownPath;
    if (editor === null || dir === null || path === null || this.#noteNow === null) return false;
    const text = editor();
    const doc = this.#shownDoc;
    const base = this.#base;
    this.#unwritten.set(key(dir, path), { dir, path, text, base });
    const outcome = await this.#write(dir, path, text, base);
    const shown = dir === this.#shownDir && path === this.shownPath;
    const moved =
      doc &&
      doc.path !== path &&
      this.#shownDoc === doc &&
      dir === this.#shownDir &&
      this.#env.opened(doc.path) === doc;
    // Its file moved while the write was under way, which may have landed after the note moved (or found the file
    // gone from its old name): written again there, where the note follows it (a file closed meanwhile is followed
    // no more).
    if ((outcome === 'written' || outcome === 'gone') && moved) {
      if (outcome === 'gone') this.#toldGone.delete(key(dir, path));
      return this.#saveNow(this.#text ?? editor);
    }
    if (outcome === 'gone') this.#fileGone(dir, path);
    if (typeof outcome === 'object') {
      // Written elsewhere since it was shown here: the editor takes both texts, written over the other's.
      if (!shown || this.#text === null) return this.#keepBoth(dir, path, outcome.changed);
      const joined = joinNotes(outcome.changed, this.#text(), base);
      this.#base = outcome.changed;
      this.#unwritten.set(key(dir, path), { dir, path, text: joined, base: outcome.changed });
      if (this.#replace) this.#replace(joined);
      else this.note = { path, text: joined };
      this.#env.tell('draft.changedElsewhere', baseName(path) || path);
      return this.#saveNow(this.#text ?? editor);
    }
    if (outcome !== 'written') return false;
    if (shown) this.#base = text;
    // Text typed while the write was under way still needs its own write.
    if (shown && (this.#text?.() ?? text) === text) this.unsaved = false;
    return true;
  }

  /** The editor built for `built` goes: the timer stops and unsaved text is written without waiting. */
  detach = (built: LoadedNote): void => {
    // A newer note replaced the one this editor showed; that one was saved before the newer loaded.
    if (this.#noteNow === built) {
      this.#stopTimer();
      if (this.#unsavedNow) void this.save();
      // A panel opened again shows what was typed, not what was loaded.
      if (this.#text !== null) this.note = { path: built.path, text: this.#text() };
    }
    this.#text = null;
  };

  /**
   * The window is closing: the note shown is written now, without waiting
   * for its timer, and every note still waiting is tried once more. One whose
   * file is gone from its path (renamed or deleted by another program) is
   * then written under that path all the same: its text stays on disk, shown
   * again if a file comes back under that name, rather than going with the
   * window.
   *
   * False when a note could not be written (a read-only folder, a full
   * disk): the writer is told why, and the window stays with the note shown
   * in its panel, once; a close after that lets the note go.
   */
  writeBeforeClose = async (): Promise<boolean> => {
    this.#stopTimer();
    // Text typed while a write was under way (the window stays until this is done) is written too.
    while (this.#unsavedNow && (await this.save()));
    await this.#retry();
    let written = true;
    for (const [k, entry] of [...this.#unwritten.entries()]) {
      const answer = await this.#env.backend
        .writeDraftNote(entry.dir, entry.path, entry.text)
        .catch((error: unknown) => ({ status: 'error' as const, error: String(error) }));
      if (answer.status === 'ok') {
        this.#unwritten.delete(k);
        this.#dropKept(entry.dir, entry.path);
        continue;
      }
      this.#env.warn(`[draft] write_draft_note failed for ${entry.path} as the window closed:`, answer.error);
      if (this.#toldAtClose.has(k)) continue;
      this.#toldAtClose.add(k);
      this.#env.tell('draft.notSavedAtClose', baseName(entry.path) || entry.path, answer.error);
      written = false;
    }
    // A kept copy of a note now written goes before the window does: the next opening would write it again.
    await this.#keeping;
    return written;
  };

  /** Writes `text` over the note's `base`; what is not written stays waiting (and is tried again). */
  async #write(dir: string, path: string, text: string, base: string): Promise<WriteOutcome> {
    let answer: Result<DraftNoteWrite | null, string>;
    try {
      answer = await this.#env.backend.writeDraftNote(dir, path, text, base);
    } catch (error) {
      answer = { status: 'error', error: String(error) };
    }
    const k = key(dir, path);
    if (answer.status === 'error') {
      this.#env.warn(`[draft] write_draft_note failed for ${path}:`, answer.error);
      this.#scheduleRetry();
      return 'failed';
    }
    // A note that holds this very text already (a save of it that went first, Mod-s during the timer's) is written.
    if (answer.data?.changed != null && answer.data.changed !== text) return { changed: answer.data.changed };
    if (answer.data?.file_gone) return 'gone';
    const waiting = this.#unwritten.get(k);
    if (waiting?.text === text) this.#unwritten.delete(k);
    else if (waiting) waiting.base = text;
    this.#toldGone.delete(k);
    this.#dropKept(dir, path);
    this.#deletedHere.delete(k);
    return 'written';
  }

  /** A note not shown any more met another's text: both are kept, written over the other's. */
  async #keepBoth(dir: string, path: string, theirs: string): Promise<boolean> {
    const k = key(dir, path);
    const waiting = this.#unwritten.get(k);
    if (!waiting) return false;
    waiting.text = joinNotes(theirs, waiting.text, waiting.base);
    waiting.base = theirs;
    this.#env.tell('draft.changedElsewhere', baseName(path) || path);
    const outcome = await this.#write(dir, path, waiting.text, waiting.base);
    if (typeof outcome === 'object') return this.#keepBoth(dir, path, outcome.changed);
    if (outcome === 'gone') this.#fileGone(dir, path);
    return outcome === 'written';
  }

  /**
   * This window is about to delete `path` (a file, or a folder with what it
   * holds): the notes of its files with text not yet written are written
   * first, where a note written earlier stays. One that cannot be (the write
   * failed) is told, when it meets the file gone, as deleted here.
   */
  beforeDelete = async (path: string): Promise<void> => {
    this.#follow();
    const dir = this.#shownDir;
    const doomed = (file: string) => rebasePath(file, path, path) !== null;
    const shown = dir !== null && this.shownPath !== null && doomed(this.shownPath);
    if (shown && this.#unsavedNow) this.#deletedHere.add(key(dir, this.shownPath!));
    const waiting = [...this.#unwritten.values()].filter((entry) => doomed(entry.path));
    for (const entry of waiting) this.#deletedHere.add(key(entry.dir, entry.path));
    // A write under way (its text waits among the others) lands first.
    if (shown && this.#unsavedNow) await this.save();
    else await this.#saving;
    if (waiting.length > 0) await this.#retry();
  };

  /**
   * No file is at the note's path any more (renamed, moved or deleted by
   * another program, whose renames this window does not hear of, or deleted
   * here before the note could be written): nothing is written under a name
   * no file has. The text waits here, and is written once a file is there
   * again (its tab saved back) or as the window closes; the writer is told once.
   */
  #fileGone(dir: string, path: string): void {
    this.#scheduleRetry();
    const k = key(dir, path);
    // Kept on disk meanwhile, so a crash does not lose it (the next opening writes it).
    const waiting = this.#unwritten.get(k);
    const copy = waiting && keptNote(waiting.text, waiting.base);
    if (waiting && copy && this.#kept.get(k) !== copy) {
      this.#kept.set(k, copy);
      const { text, base } = waiting;
      this.#queueKept(() => this.#keep(dir, path, text, base));
    }
    if (this.#toldGone.has(k)) return;
    this.#toldGone.add(k);
    this.#env.tell(this.#deletedHere.has(k) ? 'draft.fileDeleted' : 'draft.fileGone', baseName(path) || path);
  }

  /**
   * A file or folder was renamed or moved, in this window or another: the
   * notes of the files it is or holds went with them on disk, and so does
   * their text waiting to be written (a write that failed), which would
   * otherwise meet its file gone from the old name. The shown note follows
   * its document.
   */
  moved = (from: string, to: string): void => {
    for (const [k, entry] of [...this.#unwritten]) {
      const path = rebasePath(entry.path, from, to);
      if (path === null || path === entry.path || (entry.dir === this.#shownDir && entry.path === this.shownPath))
        continue;
      this.#unwritten.delete(k);
      this.#unwritten.set(key(entry.dir, path), { ...entry, path });
      // A copy kept under the old name would be written there at the next opening.
      this.#dropKept(entry.dir, entry.path);
    }
  };

  /**
   * The file whose note is shown was renamed or moved (or a folder above
   * it): its note went with it on disk, so the note shown, and text typed
   * and not yet written, are the file's under its new path. Written under
   * the old one, they would be another file's.
   */
  #follow(): void {
    const doc = this.#shownDoc;
    const was = this.shownPath;
    if (!doc || was === null || this.#shownDir === null || doc.path === was) return;
    if (this.#env.opened(doc.path) !== doc) return;
    const waiting = this.#unwritten.get(key(this.#shownDir, was));
    if (waiting) {
      this.#unwritten.delete(key(this.#shownDir, was));
      this.#unwritten.set(key(this.#shownDir, doc.path), { ...waiting, path: doc.path });
      this.#dropKept(this.#shownDir, was);
    }
    this.shownPath = doc.path;
  }

  /**
   * Keeps the note of a file gone in a copy: in the project's drafts, or,
   * when they cannot hold it (not writable, or a name they would keep only
   * the head of), in the program's own place, which the next start writes
   * back into the project. Not lost silently: a copy kept nowhere is said on
   * the console, and the window still holds the text.
   */
  async #keep(dir: string, path: string, text: string, base: string): Promise<void> {
    const k = key(dir, path);
    const at = this.#keptAt.get(k);
    for (const place of keptNoteFits(dir, path) ? [dir, OUTSIDE_PROJECT] : [OUTSIDE_PROJECT]) {
      const copy = keptNote(text, base, place === dir ? undefined : dir);
      const answer = await this.#env.backend
        .writeDraftNote(place, keptNoteKey(path), copy)
        .catch((error: unknown) => ({ status: 'error' as const, error: String(error) }));
      if (answer.status === 'error') {
        this.#env.warn(
          `[draft] could not keep the note of ${path} ${place === dir ? 'in the project' : 'aside'}:`,
          answer.error,
        );
        continue;
      }
      this.#keptAt.set(k, place);
      // The copy of older text in the other place goes.
      if (at !== undefined && at !== place) await this.#env.backend.deleteDraftNote(at, keptNoteKey(path));
      return;
    }
  }

  /** The note of `path` is written: its kept copy, if any, goes. */
  #dropKept(dir: string, path: string): void {
    const k = key(dir, path);
    if (!this.#kept.delete(k)) return;
    this.#queueKept(async () => {
      const at = this.#keptAt.get(k) ?? dir;
      this.#keptAt.delete(k);
      await this.#env.backend.deleteDraftNote(at, keptNoteKey(path));
    });
  }

  #queueKept(work: () => Promise<unknown>): void {
    this.#keeping = this.#keeping.then(work).catch((error: unknown) => this.#env.warn('[draft] kept note:', error));
  }

  #scheduleRetry(): void {
    if (this.#retryTimer !== null) return;
    this.#retryTimer = this.#env.timers.set(() => {
      this.#retryTimer = null;
      void this.#retry();
    }, RETRY_DELAY_MS);
  }

  async #retry(): Promise<void> {
    for (const entry of [...this.#unwritten.values()]) {
      const shown = entry.dir === this.#shownDir && entry.path === this.shownPath && this.#text !== null;
      if (shown) {
        await this.save();
        continue;
      }
      const outcome = await this.#write(entry.dir, entry.path, entry.text, entry.base);
      if (typeof outcome === 'object') await this.#keepBoth(entry.dir, entry.path, outcome.changed);
      else if (outcome === 'gone') this.#fileGone(entry.dir, entry.path);
    }
  }

  #stopTimer(): void {
    if (this.#timer !== null) this.#env.timers.clear(this.#timer);
    this.#timer = null;
  }
}

/** The window's draft note, built when the draft panel first shows; the writer's deletes write its notes first. */
/**
 * Whether `path` is a draft note of the project `projectDir`: a file of its
 * drafts folder itself. The recovery copies lie in folders below it, whatever
 * the chapter's name (one may hold ".~recovery" too).
 */
export function isNoteFile(projectDir: string | null, path: string): boolean {
  const folder = projectDir === null ? null : `${projectDir}/.kestrane/drafts/`;
  return (
    folder !== null && path.startsWith(folder) && path.endsWith('.draft.md') && !path.slice(folder.length).includes('/')
  );
}

export function draftNoteOf(
  page: Pick<WindowStoreSet, 'workspace' | 'lazy' | 'tabsStore' | 'notices'>,
  fileOperations: Pick<FileOperations, 'beforeDelete'>,
): DraftNote {
  return page.lazy.get('draftNote', () => {
    const { workspace, tabsStore, notices } = page;
    const draft = new DraftNote({
      backend: commands,
      projectDir: () => workspace.projectDir,
      opened: (path) => tabsStore.documents.get(path),
      timers: {
        set: (callback, ms) => setTimeout(callback, ms),
        clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
      },
      warn: (message, detail) => console.warn(message, detail),
      tell: (key, name, reason) => void notices.show(key, { name }, reason, { lasting: reason !== undefined }),
    });
    fileOperations.beforeDelete = (path) => draft.beforeDelete(path).catch(() => undefined);
    // Another window's write of a note (the back end tells the others of each one).
    void listen<{ path: string }>('file-changed', ({ payload }) => {
      if (isNoteFile(workspace.projectDir, payload.path)) void draft.noteChanged();
    });
    // Every window hears of each rename and move, its own too.
    void listen<{ old_path: string; new_path: string }>('file-renamed', ({ payload }) =>
      draft.moved(payload.old_path, payload.new_path),
    );
    return draft;
  });
}
