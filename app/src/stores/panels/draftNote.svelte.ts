import { commands, type Result } from '../../lib/ipc/bindings';
import type { WindowStoreSet } from '../window/context';

export type DraftBackend = Pick<typeof commands, 'readDraftNote' | 'writeDraftNote'>;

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
}

const key = (dir: string, path: string) => `${dir}\u0000${path}`;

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
  #timer: unknown = null;
  #retryTimer: unknown = null;
  #loads = 0;
  readonly #unwritten = new Map<string, Unwritten>();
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

  /** The editor's text, read at save time; null when the editor goes. */
  attach(text: (() => string) | null): void {
    this.#text = text;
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
    this.note = { path: filePath, text };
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

  /** Writes the shown note now (timer, Mod-s, before a switch, on removal). */
  save = async (): Promise<boolean> => {
    this.#stopTimer();
    this.#follow();
    const dir = this.#shownDir;
    const path = this.shownPath;
    if (this.#text === null || dir === null || path === null || this.#noteNow === null) return false;
    const text = this.#text();
    const doc = this.#shownDoc;
    this.#unwritten.set(key(dir, path), { dir, path, text });
    const written = await this.#write(dir, path, text);
    // Its file moved while the write was under way, which may have landed after the note moved: written again
    // there, where the note follows it (a file closed meanwhile is followed no more).
    if (
      written &&
      doc &&
      doc.path !== path &&
      this.#shownDoc === doc &&
      dir === this.#shownDir &&
      this.#env.opened(doc.path) === doc
    )
      return this.save();
    // Text typed while the write was under way still needs its own write.
    if (written && dir === this.#shownDir && path === this.shownPath && (this.#text?.() ?? text) === text)
      this.unsaved = false;
    return written;
  };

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

  async #write(dir: string, path: string, text: string): Promise<boolean> {
    let answer: Result<null, string>;
    try {
      answer = await this.#env.backend.writeDraftNote(dir, path, text);
    } catch (error) {
      answer = { status: 'error', error: String(error) };
    }
    const k = key(dir, path);
    if (answer.status === 'ok') {
      if (this.#unwritten.get(k)?.text === text) this.#unwritten.delete(k);
      return true;
    }
    this.#env.warn(`[draft] write_draft_note failed for ${path}:`, answer.error);
    this.#scheduleRetry();
    return false;
  }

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
    }
    this.shownPath = doc.path;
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
      if (shown) await this.save();
      else await this.#write(entry.dir, entry.path, entry.text);
    }
  }

  #stopTimer(): void {
    if (this.#timer !== null) this.#env.timers.clear(this.#timer);
    this.#timer = null;
  }
}

/** The window's draft note, built when the draft panel first shows. */
export function draftNoteOf(page: Pick<WindowStoreSet, 'workspace' | 'lazy' | 'tabsStore'>): DraftNote {
  return page.lazy.get('draftNote', () => {
    const { workspace, tabsStore } = page;
    return new DraftNote({
      backend: commands,
      projectDir: () => workspace.projectDir,
      opened: (path) => tabsStore.documents.get(path),
      timers: {
        set: (callback, ms) => setTimeout(callback, ms),
        clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
      },
      warn: (message, detail) => console.warn(message, detail),
    });
  });
}
