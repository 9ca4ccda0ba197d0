// Save, Save As, autosave and crash-recovery drafts for one editor pane. The
// tabs, the dialogs and the back end are reached through the ports below, so
// the rules can be tested without a page.
import { commands, type FileEntry, type Result } from '../ipc/bindings';
import type { SavableDocument, SaveResult, SaveService } from '../documents/saveService';

export const RECOVERY_INTERVAL_MS = 90_000;

/** What saving needs of a tab: its document is what is written. */
export interface SaveTab {
  id: string;
  path: string;
  dirty: boolean;
  scratch: boolean;
  doc: SavableDocument;
}

export interface TabsPort {
  projectDir(): string | null;
  activeTab(): SaveTab | null;
  paneTabs(): SaveTab[];
  /** Whether the pane shows a live editor. */
  hasView(): boolean;
  /** Whether a tab of the window still shows the document (one closed without saving has no copy). */
  showsDocument(doc: SavableDocument): boolean;
  /**
   * The window's one Save As of a tab: asks where (proposing `name` in
   * `folder`, else where the writer last saved), writes through the save
   * service and moves the tab to the chosen path; null when cancelled.
   */
  saveAs(tabId: string, proposal: { name: string; folder?: string }): Promise<SaveResult | null>;
  tryRenameAfterSave(path: string, text: string): Promise<string>;
  updateFiles(entries: FileEntry[]): void;
}

/** The save service every save goes through. */
export type Saver = Pick<SaveService, 'save' | 'recovery' | 'between'>;

export interface DialogsPort {
  confirm(
    message: string,
    opts: { title: string; kind: 'warning'; okLabel: string; cancelLabel: string },
  ): Promise<boolean>;
  message(message: string, opts: { title: string; kind: 'error' }): Promise<void>;
}

type Cmd<T> = Promise<Result<T, string>>;
export interface BackendPort {
  listDirectory(path: string): Cmd<FileEntry[]>;
}

export const backend: BackendPort = {
  listDirectory: (p) => commands.listDirectory(p),
};

export interface SaveTexts {
  saveFailedTitle: string;
  parentMissing: (path: string) => string;
  saveAsButton: string;
  cancelButton: string;
  couldNotSave: string;
  /** The back end's error text in the interface's language. */
  describe: (error: string) => Promise<string>;
}

export const englishSaveTexts: SaveTexts = {
  saveFailedTitle: 'Save failed',
  parentMissing: (path) => `The folder for “${path}” no longer exists. Save as a new file?`,
  saveAsButton: 'Save As...',
  cancelButton: 'Cancel',
  couldNotSave: 'The file could not be saved.',
  describe: async (error) => error,
};

const dirOf = (path: string) => (path.includes('/') ? path.slice(0, path.lastIndexOf('/')) : '.');

export class EditorSaving {
  private saving = false;

  constructor(
    private readonly tabs: TabsPort,
    private readonly dialogs: DialogsPort,
    private readonly saver: Saver,
    private readonly be: BackendPort = backend,
    private readonly texts: SaveTexts = englishSaveTexts,
  ) {}

  get inProgress(): boolean {
    return this.saving;
  }

  async save(): Promise<void> {
    const tab = this.tabs.activeTab();
    if (this.saving || !tab || !this.tabs.hasView()) return;
    if (!tab.dirty) {
      // What the writer sees is what the file holds: a recovery copy of text undone since goes.
      this.saver.recovery.saved(tab.doc);
      // Between the document's saves, as the rename a save makes: a look at its folder meanwhile waits for
      // the new name rather than take the file for deleted.
      if (!tab.scratch)
        await this.saver.between([tab.doc], () => this.tabs.tryRenameAfterSave(tab.doc.path, tab.doc.text));
      return;
    }
    this.saving = true;
    try {
      if (tab.scratch) return await this.saveAsWith(tab);
      const saved = await this.saver.save(tab.doc);
      // A file changed on disk meanwhile is asked about by the outside-change question.
      if (!saved.ok && !saved.conflict) await this.saveFailed(tab, saved.error);
    } finally {
      this.saving = false;
    }
  }

  private async saveFailed(tab: SaveTab, error: string): Promise<void> {
    console.error('[Save] Failed:', error);
    if (error.includes('Parent directory does not exist')) {
      const again = await this.dialogs.confirm(this.texts.parentMissing(tab.path), {
        title: this.texts.saveFailedTitle,
        kind: 'warning',
        okLabel: this.texts.saveAsButton,
        cancelLabel: this.texts.cancelButton,
      });
      if (again) await this.saveAsWith(tab);
      return;
    }
    await this.dialogs.message(await this.#failureText(error), { title: this.texts.saveFailedTitle, kind: 'error' });
  }

  async #failureText(error: string): Promise<string> {
    if (!error) return this.texts.couldNotSave;
    return this.texts.describe(error).catch(() => error);
  }

  /** Save As with the current text (also the rename command). */
  async saveAs(): Promise<void> {
    const tab = this.tabs.activeTab();
    if (!tab || !this.tabs.hasView()) return;
    await this.saveAsWith(tab);
  }

  private async saveAsWith(tab: SaveTab): Promise<void> {
    const project = this.tabs.projectDir();
    // An untitled file's own folder is the program's cache: it starts where
    // the writer last saved, else in the Documents folder.
    const folder = project ?? (tab.scratch ? undefined : dirOf(tab.path));
    const saved = await this.tabs.saveAs(tab.id, { name: 'untitled.md', folder });
    if (!saved) return;
    if (!saved.ok) {
      // An explicit save that failed must say so; the writer would otherwise
      // believe the text is on disk.
      console.error('[Save] Failed:', saved.error);
      await this.dialogs.message(await this.#failureText(saved.error), {
        title: this.texts.saveFailedTitle,
        kind: 'error',
      });
      return;
    }
    if (project) {
      const listed = await this.be.listDirectory(project).catch(() => null);
      if (listed?.status === 'ok') this.tabs.updateFiles(listed.data);
    }
  }

  /**
   * One autosave round over the documents of the pane's tabs that have
   * unsaved changes; failures are silent. An untitled file is left unsaved:
   * written into the program's cache it would look saved, so closing its tab
   * would ask nothing and a crash would offer nothing, while its text sat in
   * a folder the writer never chose. Its recovery copy keeps it over a crash;
   * closing or quitting asks where it goes, or says where it was kept.
   */
  async autosave(): Promise<void> {
    const docs = new Set(
      this.tabs
        .paneTabs()
        .filter((tab) => !tab.scratch)
        .map((tab) => tab.doc),
    );
    for (const doc of docs) {
      if (!doc.dirty) continue;
      // Autosave never interrupts the writer; the next round tries again.
      await this.saver.save(doc).catch(() => undefined);
    }
  }

  /**
   * One recovery copy of a document typed into, or of the active tab's
   * document when none is named (see the recovery copies' rules).
   */
  async writeRecoveryCopy(typedInto?: SavableDocument): Promise<void> {
    const doc = typedInto ?? (this.tabs.hasView() ? this.tabs.activeTab()?.doc : undefined);
    if (doc) await this.saver.recovery.write(doc, () => this.tabs.showsDocument(doc));
  }
}

/** Runs a callback every `ms`, or never for a non-positive interval. */
export function every(ms: number, run: () => void): () => void {
  if (!(ms > 0)) return () => {};
  const id = setInterval(run, ms);
  return () => clearInterval(id);
}
