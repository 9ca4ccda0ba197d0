// Save, Save As, autosave and crash-recovery drafts for one editor pane. The
// tabs, the dialogs and the back end are reached through the ports below, so
// the rules can be tested without a page.
import { commands, type FileEntry, type Result } from '../ipc/bindings';

export const RECOVERY_SUFFIX = '.~recovery';
export const RECOVERY_INTERVAL_MS = 90_000;
export const SAVE_FILTER = { name: 'Text files', extensions: ['md', 'markdown', 'txt', 'json', 'jsonl', 'csv'] };

export interface SaveTab {
  id: string;
  path: string;
  dirty: boolean;
  scratch: boolean;
  content: string;
}

export interface TabsPort {
  projectDir(): string | null;
  activeTab(): SaveTab | null;
  paneTabs(): SaveTab[];
  /** The live view's text of the active tab, or null without a view. */
  viewText(): string | null;
  /** The current text of a tab (its live view's when it has one). */
  currentText(tabId: string): string | null;
  syncFromView(tabId: string): void;
  findByPath(path: string): SaveTab | null;
  updateContent(tabId: string, text: string): void;
  updateFilePath(tabId: string, path: string): void;
  markSaved(tabId: string): void;
  markSavedByPath(path: string): void;
  tryRenameAfterSave(path: string, text: string): Promise<string>;
  updateFiles(entries: FileEntry[]): void;
}

export interface DialogsPort {
  saveFile(defaultPath: string, filter: typeof SAVE_FILTER): Promise<string | null>;
  confirm(message: string, opts: { title: string; kind: 'warning'; okLabel: string; cancelLabel: string }): Promise<boolean>;
  message(message: string, opts: { title: string; kind: 'error' }): Promise<void>;
}

type Cmd<T> = Promise<Result<T, string>>;
export interface BackendPort {
  registerWriteIgnore(path: string): Cmd<null>;
  writeFile(path: string, content: string): Cmd<null>;
  deleteItem(path: string): Cmd<null>;
  registerOpenFile(path: string): Cmd<null>;
  listDirectory(path: string): Cmd<FileEntry[]>;
  writeDraftNote(projectDir: string, filePath: string, content: string): Cmd<null>;
  readDraftNote(projectDir: string, filePath: string): Cmd<string | null>;
  deleteDraftNote(projectDir: string, filePath: string): Cmd<null>;
  hasDraftNote(projectDir: string, filePath: string): Cmd<boolean>;
}

export const backend: BackendPort = {
  registerWriteIgnore: (p) => commands.registerWriteIgnore(p),
  writeFile: (p, c) => commands.writeFile(p, c),
  deleteItem: (p) => commands.deleteItem(p),
  registerOpenFile: (p) => commands.registerOpenFile(p),
  listDirectory: (p) => commands.listDirectory(p),
  writeDraftNote: (d, f, c) => commands.writeDraftNote(d, f, c),
  readDraftNote: (d, f) => commands.readDraftNote(d, f),
  deleteDraftNote: (d, f) => commands.deleteDraftNote(d, f),
  hasDraftNote: (d, f) => commands.hasDraftNote(d, f),
};

export interface SaveTexts {
  saveFailedTitle: string;
  parentMissing: (path: string) => string;
  saveAsButton: string;
  cancelButton: string;
  couldNotSave: string;
}

export const englishSaveTexts: SaveTexts = {
  saveFailedTitle: 'Save failed',
  parentMissing: (path) => `The folder for “${path}” no longer exists. Save as a new file?`,
  saveAsButton: 'Save As...',
  cancelButton: 'Cancel',
  couldNotSave: 'The file could not be saved.',
};

export interface RecoveryOffer {
  path: string;
  fileName: string;
  draft: string;
}

const dirOf = (path: string) => (path.includes('/') ? path.slice(0, path.lastIndexOf('/')) : '.');
const fileNameOf = (path: string) => path.split('/').filter(Boolean).pop() || path;

export class EditorSaving {
  private saving = false;

  constructor(
    private readonly tabs: TabsPort,
    private readonly dialogs: DialogsPort,
    /** Ends the writing period after a successful Save or Save As. */
    private readonly endPeriod: () => void,
    private readonly be: BackendPort = backend,
    private readonly texts: SaveTexts = englishSaveTexts,
  ) {}

  get inProgress(): boolean {
    return this.saving;
  }

  async save(): Promise<void> {
    const tab = this.tabs.activeTab();
    const text = this.tabs.viewText();
    if (this.saving || !tab || text === null) return;
    if (!tab.dirty) {
      if (!tab.scratch) await this.tabs.tryRenameAfterSave(tab.path, text);
      return;
    }
    this.saving = true;
    try {
      if (tab.scratch) return await this.saveAsWith(tab, text);
      await this.be.registerWriteIgnore(tab.path).catch(() => null);
      const written = await this.be.writeFile(tab.path, text);
      if (written.status === 'error') return await this.saveFailed(tab, text, written.error);
      this.tabs.updateContent(tab.id, text);
      const newPath = await this.tabs.tryRenameAfterSave(tab.path, text);
      // Text typed while the write was in flight is not on disk yet.
      if (this.tabs.currentText(tab.id) === text) this.tabs.markSavedByPath(newPath);
      this.deleteDraft(tab.path);
      this.endPeriod();
    } finally {
      this.saving = false;
    }
  }

  private async saveFailed(tab: SaveTab, text: string, error: string): Promise<void> {
    console.error('[Save] Failed:', error);
    if (error.includes('Parent directory does not exist')) {
      const again = await this.dialogs.confirm(this.texts.parentMissing(tab.path), {
        title: this.texts.saveFailedTitle,
        kind: 'warning',
        okLabel: this.texts.saveAsButton,
        cancelLabel: this.texts.cancelButton,
      });
      if (again) await this.saveAsWith(tab, text);
      return;
    }
    await this.dialogs.message(error || this.texts.couldNotSave, { title: this.texts.saveFailedTitle, kind: 'error' });
  }

  /** Save As with the current text (also the rename command). */
  async saveAs(): Promise<void> {
    const tab = this.tabs.activeTab();
    const text = this.tabs.viewText();
    if (!tab || text === null) return;
    await this.saveAsWith(tab, text);
  }

  private async saveAsWith(tab: SaveTab, text: string): Promise<void> {
    const project = this.tabs.projectDir();
    const folder = project ?? dirOf(tab.path);
    const target = await this.dialogs.saveFile(`${folder}/untitled.md`, SAVE_FILTER);
    if (!target) return;
    await this.be.registerWriteIgnore(target).catch(() => null);
    const written = await this.be.writeFile(target, text);
    if (written.status === 'error') {
      // An explicit save that failed must say so; the writer would otherwise
      // believe the text is on disk.
      console.error('[Save] Failed:', written.error);
      await this.dialogs.message(written.error || this.texts.couldNotSave, { title: this.texts.saveFailedTitle, kind: 'error' });
      return;
    }
    if (tab.scratch) void this.be.deleteItem(tab.path).catch(() => null);
    this.tabs.updateFilePath(tab.id, target);
    this.tabs.updateContent(tab.id, text);
    if (this.tabs.currentText(tab.id) === text) this.tabs.markSavedByPath(target);
    await this.be.registerOpenFile(target).catch(() => null);
    if (project) {
      const listed = await this.be.listDirectory(project).catch(() => null);
      if (listed?.status === 'ok') this.tabs.updateFiles(listed.data);
    }
    this.endPeriod();
  }

  /** One autosave round over the pane's dirty tabs; failures are silent. */
  async autosave(): Promise<void> {
    for (const t of this.tabs.paneTabs()) {
      if (!t.dirty) continue;
      this.tabs.syncFromView(t.id);
      const tab = this.tabs.findByPath(t.path);
      if (!tab?.dirty) continue;
      const content = tab.content;
      try {
        await this.be.registerWriteIgnore(tab.path).catch(() => null);
        const written = await this.be.writeFile(tab.path, content);
        if (written.status === 'error') continue;
        await this.tabs.tryRenameAfterSave(tab.path, content);
        if (this.tabs.currentText(tab.id) === content) this.tabs.markSaved(tab.id);
      } catch {
        // Autosave never interrupts the writer; the next round tries again.
      }
    }
  }

  /** One recovery copy of the active tab while it has unsaved changes. */
  async writeRecoveryCopy(): Promise<void> {
    const tab = this.tabs.activeTab();
    const text = this.tabs.viewText();
    const project = this.tabs.projectDir();
    if (!tab?.dirty || text === null || !project) return;
    const r = await this.be.writeDraftNote(project, tab.path + RECOVERY_SUFFIX, text).catch((e: unknown) => ({ status: 'error' as const, error: String(e) }));
    if (r.status === 'error') console.error('[Recovery] Failed to write draft:', r.error);
  }

  /** The recovery draft to offer for a freshly opened tab, if any. */
  async checkRecovery(path: string): Promise<RecoveryOffer | null> {
    const project = this.tabs.projectDir();
    if (!project) return null;
    const key = path + RECOVERY_SUFFIX;
    const has = await this.be.hasDraftNote(project, key).catch(() => null);
    if (has?.status !== 'ok' || !has.data) return null;
    const read = await this.be.readDraftNote(project, key).catch(() => null);
    if (read?.status !== 'ok' || !read.data) return null;
    const tab = this.tabs.activeTab();
    if (!tab || read.data === tab.content) {
      this.deleteDraft(path);
      return null;
    }
    return { path, fileName: fileNameOf(path), draft: read.data };
  }

  deleteDraft(path: string): void {
    const project = this.tabs.projectDir();
    if (project) void this.be.deleteDraftNote(project, path + RECOVERY_SUFFIX).catch(() => null);
  }
}

/** Runs a callback every `ms`, or never for a non-positive interval. */
export function every(ms: number, run: () => void): () => void {
  if (!(ms > 0)) return () => {};
  const id = setInterval(run, ms);
  return () => clearInterval(id);
}
