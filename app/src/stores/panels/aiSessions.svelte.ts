// The project's saved AI conversations of one kind (listed, read, written,
// deleted through the back end's AI files commands), and the project's
// prompt files and memory text, which both AI panels use.
import {
  commands,
  type AiPromptAsset,
  type AiPromptAssets,
  type AiSessionFile,
  type AiSessionKind,
  type Result,
} from '../../lib/ipc/bindings';
import type { WindowStoreSet } from '../window/context';

export interface AiFilesBackend {
  listAiSessions(projectDir: string, kind: AiSessionKind): Promise<Result<AiSessionFile[], string>>;
  readAiSession(projectDir: string, kind: AiSessionKind, id: string): Promise<Result<string | null, string>>;
  writeAiSession(projectDir: string, kind: AiSessionKind, id: string, bodyJson: string): Promise<Result<null, string>>;
  deleteAiSession(projectDir: string, kind: AiSessionKind, id: string): Promise<Result<null, string>>;
  listAiPromptAssets(projectDir: string): Promise<Result<AiPromptAssets, string>>;
  writeAiMemory(projectDir: string, body: string, basedOn?: string | null): Promise<Result<string | null, string>>;
}

/** The most sessions whose titles are read for the list. */
export const TITLES_READ = 50;

/** A problem to show: a translation key and its values. */
export interface AiFilesProblem {
  key: string;
  values?: Record<string, string>;
}

export interface ListedSession extends AiSessionFile {
  /** The title read from the file; null while not read, '' when it has none. */
  title: string | null;
  /** The file is there but does not read as a conversation. */
  unreadable: boolean;
}

/**
 * One kind of saved conversation in one project. `read` tells a file that
 * is a conversation of this kind (giving its title) from one that is not.
 */
export class AiSessionList<T> {
  sessions = $state<ListedSession[]>([]);
  problem = $state<AiFilesProblem | null>(null);
  busy = $state(false);
  readonly #backend: AiFilesBackend;
  readonly #kind: AiSessionKind;
  readonly #read: (text: string) => (T & { title: string }) | null;
  #projectDir: string | null = null;

  constructor(backend: AiFilesBackend, kind: AiSessionKind, read: (text: string) => (T & { title: string }) | null) {
    this.#backend = backend;
    this.#kind = kind;
    this.#read = read;
  }

  get projectDir(): string | null {
    return this.#projectDir;
  }

  /** Lists the project's sessions (none without a project), then reads their titles. */
  async refresh(projectDir: string | null): Promise<void> {
    this.#projectDir = projectDir;
    if (projectDir === null) {
      this.sessions = [];
      return;
    }
    const listed = await this.#backend.listAiSessions(projectDir, this.#kind);
    if (projectDir !== this.#projectDir) return;
    if (listed.status === 'error') {
      this.problem = { key: 'ai.sessions.listFailed', values: { detail: listed.error } };
      this.sessions = [];
      return;
    }
    this.sessions = listed.data.map((s) => ({ ...s, title: null, unreadable: false }));
    for (const session of this.sessions.slice(0, TITLES_READ)) {
      const text = await this.#backend.readAiSession(projectDir, this.#kind, session.id);
      if (projectDir !== this.#projectDir) return;
      const read = text.status === 'ok' && text.data !== null ? this.#read(text.data) : null;
      session.title = read?.title ?? '';
      session.unreadable = read === null;
    }
  }

  /** A saved session's content, or null with the reason in `problem`. */
  async open(id: string): Promise<T | null> {
    const dir = this.#projectDir;
    if (dir === null) return null;
    this.problem = null;
    const text = await this.#backend.readAiSession(dir, this.#kind, id);
    if (text.status === 'error') {
      this.problem = { key: 'ai.sessions.openFailed', values: { detail: text.error } };
      return null;
    }
    if (text.data === null) {
      this.problem = { key: 'ai.sessions.gone' };
      await this.refresh(dir);
      return null;
    }
    const read = this.#read(text.data);
    if (read === null) this.problem = { key: 'ai.sessions.unreadable' };
    return read;
  }

  /** Stores a session under `id` and lists it; true when stored. */
  async save(id: string, bodyJson: string): Promise<boolean> {
    const dir = this.#projectDir;
    if (dir === null) {
      this.problem = { key: 'ai.sessions.noProject' };
      return false;
    }
    this.problem = null;
    this.busy = true;
    try {
      const written = await this.#backend.writeAiSession(dir, this.#kind, id, bodyJson);
      if (written.status === 'error') {
        this.problem = { key: 'ai.sessions.saveFailed', values: { detail: written.error } };
        return false;
      }
      await this.refresh(dir);
      return true;
    } finally {
      this.busy = false;
    }
  }

  async remove(id: string): Promise<void> {
    const dir = this.#projectDir;
    if (dir === null) return;
    this.problem = null;
    const removed = await this.#backend.deleteAiSession(dir, this.#kind, id);
    if (removed.status === 'error')
      this.problem = { key: 'ai.sessions.deleteFailed', values: { detail: removed.error } };
    await this.refresh(dir);
  }
}

/** The project's prompt commands, skills and memory text. */
export class AiPromptLibrary {
  commands = $state<AiPromptAsset[]>([]);
  skills = $state<AiPromptAsset[]>([]);
  memory = $state('');
  /** The memory note is too large to be shown: it is neither shown nor saved over. */
  memoryTooLarge = $state(false);
  /** The memory note is no UTF-8 text (saved in another encoding): it is neither shown nor saved over. */
  memoryNotText = $state(false);
  problem = $state<AiFilesProblem | null>(null);
  savingMemory = $state(false);
  /**
   * The memory shown is the open project's, as listed or saved since: only
   * then is it offered to edit and saved (another project's, or none before
   * the listing answers, would be written over the note).
   */
  memoryKnown = $state(false);
  readonly #backend: AiFilesBackend;
  #projectDir: string | null = null;
  /** The latest listing asked for: one asked for before it that answers later is old news. */
  #listing = 0;
  /** The latest listing asked for before the memory was last saved: those up to it list the note before the save. */
  #savedAfter = 0;

  constructor(backend: AiFilesBackend) {
    this.#backend = backend;
  }

  async refresh(projectDir: string | null): Promise<void> {
    const listing = ++this.#listing;
    if (projectDir !== this.#projectDir) {
      // Nothing of the project before stands for this one until it is listed.
      this.#projectDir = projectDir;
      this.commands = [];
      this.skills = [];
      this.memory = '';
      this.memoryTooLarge = false;
      this.memoryNotText = false;
      this.memoryKnown = false;
    }
    if (projectDir === null) return;
    // Listings run side by side in the back end: they may answer in another order.
    const assets = await this.#backend.listAiPromptAssets(projectDir);
    if (listing !== this.#listing) return;
    if (assets.status === 'error') {
      this.problem = { key: 'ai.prompts.listFailed', values: { detail: assets.error } };
      return;
    }
    this.problem = null;
    this.commands = assets.data.commands;
    this.skills = assets.data.skills;
    if (listing > this.#savedAfter) {
      this.memory = assets.data.memory?.content ?? '';
      this.memoryTooLarge = assets.data.memory?.tooLarge ?? false;
      this.memoryNotText = assets.data.memory?.notText ?? false;
    }
    this.memoryKnown = true;
  }

  /**
   * Replaces the project's memory text; true when stored. With `basedOn`
   * (the memory the edit began from), a note saved since in another window
   * or program is not written over: it is shown, the writer is told, and
   * false answered.
   */
  async saveMemory(text: string, basedOn?: string): Promise<boolean> {
    const dir = this.#projectDir;
    if (dir === null || !this.memoryKnown) return false;
    if (this.memoryTooLarge) {
      this.problem = { key: 'ai.memory.tooLarge', values: {} };
      return false;
    }
    if (this.memoryNotText) {
      this.problem = { key: 'ai.memory.notText', values: {} };
      return false;
    }
    this.savingMemory = true;
    try {
      const written = await this.#backend.writeAiMemory(dir, text, basedOn ?? null);
      if (written.status === 'error') {
        this.problem = { key: 'ai.memory.saveFailed', values: { detail: written.error } };
        return false;
      }
      // Written into the project it was typed for; another one opened meanwhile keeps its own.
      if (dir !== this.#projectDir) return written.data === null;
      if (written.data !== null) {
        // Saved meanwhile elsewhere: that note is the memory now, and nothing was written over it.
        this.#savedAfter = this.#listing;
        this.memory = written.data;
        this.problem = { key: 'ai.memory.changedElsewhere', values: {} };
        return false;
      }
      this.problem = null;
      this.#savedAfter = this.#listing;
      this.memory = text;
      return true;
    } finally {
      this.savingMemory = false;
    }
  }
}

/** The prompt files and memory of the open project, shared by both panels; built on first use. */
export function aiPromptsOf(page: Pick<WindowStoreSet, 'lazy'>): AiPromptLibrary {
  return page.lazy.get('aiPrompts', () => new AiPromptLibrary(commands));
}
