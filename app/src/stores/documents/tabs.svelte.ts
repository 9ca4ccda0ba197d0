import { baseName, isTextFileName, joinPath, rebasePath, writerExtensions } from '../../lib/files/paths';
import { isScratchPath } from '../../lib/files/scratch';
import { SaveService, type SaveResult } from '../../lib/documents/saveService';
import { saveFolders, type SaveFolders } from '../../lib/documents/saveFolder';
import { commands, shell, type FileDialog, type TextFile } from '../../lib/ipc/bindings';
import { t, withStrings } from '../../lib/i18n';
import type { UnsavedAnswer, UnsavedPrompt } from '../project/unsavedChanges.svelte';
import { DocumentStore, type OpenDocument } from './documents.svelte';

export type PaneId = 'pane-1' | 'pane-2';

/**
 * One open file in a pane: a view of the file's document. Two tabs of one
 * file (one per pane) share the document, so they can never hold different
 * text; the text, the dirty flag and the version are the document's.
 */
export class Tab {
  readonly id: string;
  fileName = $state('');
  doc = $state.raw<OpenDocument>() as OpenDocument;
  /** Read by the AI panels as the selection when the tab has no live editor. */
  cursorPosition = 0;

  constructor(id: string, doc: OpenDocument, fileName: string) {
    this.id = id;
    this.doc = doc;
    this.fileName = fileName;
  }

  get filePath(): string {
    return this.doc.path;
  }
  /** The document's current text. */
  get content(): string {
    return this.doc.text;
  }
  get isDirty(): boolean {
    return this.doc.dirty;
  }
  set isDirty(dirty: boolean) {
    this.doc.dirty = dirty;
  }
  get version(): number {
    return this.doc.version;
  }
  get lastSyncedH1(): string {
    return this.doc.lastSyncedH1;
  }
  set lastSyncedH1(text: string) {
    this.doc.lastSyncedH1 = text;
  }
}

export interface Pane {
  id: PaneId;
  tabs: Tab[];
  activeTabId: string | null;
}

/**
 * An editor of a tab that keeps edits of its own before handing them to the
 * document (the board editors); the store takes its text before saving.
 */
export interface LiveView {
  text(): string;
}

export type TabsBackend = Pick<
  typeof commands,
  'readFile' | 'writeFile' | 'registerOpenFile' | 'unregisterOpenFile' | 'getFileEncoding' | 'deleteItem'
>;

/** What the tabs store needs besides the back end; tests pass their own. */
export interface TabsEnvironment {
  backend: TabsBackend;
  ask(prompt: UnsavedPrompt): Promise<UnsavedAnswer>;
  /**
   * The native save dialog (starting in `folder` when given, its title naming
   * the tab `of` when given): the chosen path, or null when cancelled.
   */
  saveDialog(proposedName: string, folder?: string, of?: string): Promise<string | null>;
  newId(): string;
  /** Whether a file opens in a tab (its name, its plug-in, its first bytes); by the text extensions alone when absent (tests). */
  opens?(path: string): Promise<boolean>;
  /** The window's documents and save service; a store of its own when absent (tests). */
  documents?: DocumentStore;
  saver?: SaveService;
  /** The open project, where recovery copies live (none when absent). */
  projectDir?: () => string | null;
  /** The new-file naming's rename from the first heading; the path the file has afterwards (none when absent). */
  tryRenameAfterSave?: (path: string, content: string) => Promise<string>;
}

export { isScratchPath };

/**
 * The Save dialog as the tabs store asks it: proposing the name in the folder
 * given, else in the folder the writer last saved into (an untitled file's
 * own folder is the program's cache), which it remembers.
 */
export function saveDialogWith(
  folders: Pick<SaveFolders, 'startPath' | 'remember'>,
  dialogSave: (dialog: FileDialog) => Promise<string | null>,
): TabsEnvironment['saveDialog'] {
  return async (proposedName, folder, of) => {
    const chosen =
      (await dialogSave({
        title: of && t('dialog.saveTitle', { name: of }),
        defaultPath: folder === undefined ? folders.startPath(proposedName) : joinPath(folder, proposedName),
        filters: [{ name: t('dialog.textFiles'), extensions: writerExtensions('text') }],
      })) || null;
    if (chosen) folders.remember(chosen);
    return chosen;
  };
}

/** The window's tabs environment: the back end, the native save dialog, the window's question queue and its answer to what opens in a tab. */
export const pageTabsEnvironment = (ask: TabsEnvironment['ask'], opens: TabsEnvironment['opens']): TabsEnvironment => ({
  backend: commands,
  ask,
  saveDialog: saveDialogWith(saveFolders, (dialog) => shell.dialogSave(dialog)),
  newId: () => crypto.randomUUID(),
  opens,
});

function nameOf(path: string): string {
  return baseName(path) || path;
}

/** How a Save As over a file whose tab holds unsaved text is refused (the path follows); nothing is written. */
export const UNSAVED_THERE = 'Nothing written: save or close its tab with unsaved changes first: ';

/** What the Save As of the untitled files tells of each, by its tab's name. */
export interface UntitledTold {
  kept?(name: string): void;
  saved?(name: string, path: string): void;
  failed?(name: string, error: string): void;
}

/** The name the Save dialog proposes for an untitled file: its tab's name, as a Markdown file. */
export function untitledProposal(tabName: string): string {
  return /\.[^./]+$/.test(tabName) ? tabName : `${tabName}.md`;
}

/** The Save As of the untitled files and the saves before a folder opens, loaded on first use with their texts. */
export const untitledSaves = withStrings(['layout'], () => import('./untitledSaves'));

/**
 * The window's open documents: one or two panes, each with its tabs and its
 * active tab. Every save goes through the save service, and a tab is marked
 * clean only while its text still equals what was written.
 */
export class TabsStore {
  panes = $state<Pane[]>([{ id: 'pane-1', tabs: [], activeTabId: null }]);
  /** A Save dialog of a Save As is open. */
  saveDialogOpen = false;
  /** The last Save As, its dialog and then its write: the window's close waits for it. */
  savingAs: Promise<unknown> | null = null;
  activePaneId = $state<PaneId>('pane-1');
  splitActive = $state(false);
  #scratchCount = 0;
  readonly #views = new Map<string, LiveView>();
  readonly #savedStates = new Map<string, unknown>();
  readonly #env: TabsEnvironment;
  readonly documents: DocumentStore;
  readonly saver: SaveService;

  constructor(env: TabsEnvironment) {
    this.#env = env;
    this.documents = env.documents ?? new DocumentStore();
    this.saver =
      env.saver ??
      new SaveService({
        backend: env.backend,
        projectDir: env.projectDir ?? (() => null),
        tryRenameAfterSave: (path, text) => this.tryRenameAfterSave(path, text),
      });
    this.saver.recovery.documentAt = (path) => this.documents.get(path);
  }

  /** The new-file naming's rename from the first heading; the path the file has afterwards. */
  tryRenameAfterSave(path: string, content: string): Promise<string> {
    return this.#env.tryRenameAfterSave?.(path, content) ?? Promise.resolve(path);
  }

  get activePane(): Pane {
    return this.panes.find((pane) => pane.id === this.activePaneId) ?? this.panes[0];
  }
  get activeTab(): Tab | null {
    const pane = this.activePane;
    return pane.tabs.find((tab) => tab.id === pane.activeTabId) ?? null;
  }
  get tabs(): Tab[] {
    return this.activePane.tabs;
  }
  get activeTabId(): string | null {
    return this.activePane.activeTabId;
  }
  get allTabs(): Tab[] {
    return this.panes.flatMap((pane) => pane.tabs);
  }
  get dirtyTabs(): Tab[] {
    return this.allTabs.filter((tab) => tab.isDirty);
  }

  #pane(id: string): Pane | undefined {
    return this.panes.find((pane) => pane.id === id);
  }
  #locate(tabId: string): { pane: Pane; index: number; tab: Tab } | null {
    for (const pane of this.panes) {
      const index = pane.tabs.findIndex((tab) => tab.id === tabId);
      if (index >= 0) return { pane, index, tab: pane.tabs[index] };
    }
    return null;
  }
  find(tabId: string): Tab | undefined {
    return this.#locate(tabId)?.tab;
  }
  getPaneTabs(paneId: string): Tab[] {
    return this.#pane(paneId)?.tabs ?? [];
  }
  getPaneActiveTabId(paneId: string): string | null {
    return this.#pane(paneId)?.activeTabId ?? null;
  }
  getPaneActiveTab(paneId: string): Tab | null {
    const pane = this.#pane(paneId);
    return pane?.tabs.find((tab) => tab.id === pane.activeTabId) ?? null;
  }
  findByPath(path: string): Tab | undefined {
    return this.allTabs.find((tab) => tab.filePath === path);
  }
  findAllByPath(path: string): Tab[] {
    return this.allTabs.filter((tab) => tab.filePath === path);
  }

  #newTab(path: string, file: TextFile, fileName: string): Tab {
    return new Tab(this.#env.newId(), this.documents.open(path, file), fileName);
  }

  /**
   * Takes the encoding the back end keeps for the document's file (it writes
   * the file back in it) onto the document, for a new path (a rename, a
   * move, a save under another path); a read brings its own.
   */
  learnEncoding(doc: OpenDocument): void {
    const path = doc.path;
    this.#env.backend.getFileEncoding(path).then(
      (found) => {
        if (found.status === 'ok' && doc.path === path) doc.encoding = found.data;
      },
      () => undefined,
    );
  }

  #openIn(pane: Pane, path: string, file: TextFile, fileName: () => string, shown = true): Tab {
    const existing = pane.tabs.find((tab) => tab.filePath === path);
    if (existing) {
      if (shown) pane.activeTabId = existing.id;
      return existing;
    }
    const tab = this.#newTab(path, file, fileName());
    pane.tabs.push(tab);
    if (shown) pane.activeTabId = tab.id;
    return pane.tabs[pane.tabs.length - 1];
  }

  /**
   * Opens `path` in the active pane with the file as read, or activates its
   * tab there (an open document keeps its text). With `shown` false the tab
   * joins the pane without becoming its active tab: its editor is built when
   * it is first shown.
   */
  openTab(path: string, file: TextFile, { shown = true }: { shown?: boolean } = {}): Tab {
    return this.#openIn(this.activePane, path, file, () => this.#tabName(path), shown);
  }

  openTabInPane(paneId: string, path: string, file: TextFile): Tab | null {
    const pane = this.#pane(paneId);
    return pane ? this.#openIn(pane, path, file, () => this.#tabName(path)) : null;
  }

  /** A new tab's name: an untitled file's as another tab of it shows it, else the next Untitled. */
  #tabName(path: string): string {
    if (!isScratchPath(path)) return nameOf(path);
    const shown = this.allTabs.find((tab) => tab.filePath === path);
    if (shown) return shown.fileName;
    this.#scratchCount++;
    return this.#scratchCount === 1 ? t('tab.untitled') : t('tab.untitledNumbered', { count: this.#scratchCount });
  }

  /** Whether `path` is a file a tab may hold (a text file, one a plug-in's page edits, text without an extension). */
  opens(path: string): Promise<boolean> {
    return this.#env.opens ? this.#env.opens(path) : Promise.resolve(isTextFileName(path));
  }

  /** Reads a file that opens in a tab, as one the watcher follows, into a tab of `paneId`, and makes that pane active. */
  async openFileInPane(paneId: string, path: string): Promise<boolean> {
    if (!this.#pane(paneId) || !(await this.opens(path))) return false;
    const read = await this.#env.backend.readFile(path, true);
    if (read.status === 'error') return false;
    if (!this.openTabInPane(paneId, path, read.data)) {
      // The pane went away while the file was read: the read asked the watcher
      // to follow the file, which no tab now shows unless another pane has it.
      if (!this.allTabs.some((tab) => tab.filePath === path)) {
        this.#env.backend.unregisterOpenFile(path).catch(() => undefined);
      }
      return false;
    }
    this.activePaneId = paneId as PaneId;
    return true;
  }

  #register(path: string): void {
    this.#env.backend.registerOpenFile(path).catch(() => undefined);
  }

  activateTab(tabId: string): void {
    const found = this.#locate(tabId);
    if (!found) return;
    found.pane.activeTabId = tabId;
    this.activePaneId = found.pane.id;
  }

  setActivePane(paneId: string): void {
    if (this.#pane(paneId)) this.activePaneId = paneId as PaneId;
  }

  /** Ctrl+Tab: the next (or previous) tab of the active pane, wrapping around. */
  cycleActiveTab(step: number): void {
    const pane = this.activePane;
    if (pane.tabs.length < 2) return;
    const current = Math.max(
      0,
      pane.tabs.findIndex((tab) => tab.id === pane.activeTabId),
    );
    const next = (((current + step) % pane.tabs.length) + pane.tabs.length) % pane.tabs.length;
    pane.activeTabId = pane.tabs[next].id;
  }

  #removeAt(pane: Pane, index: number, release = true): void {
    const [removed] = pane.tabs.splice(index, 1);
    if (pane.activeTabId === removed.id) {
      pane.activeTabId = (pane.tabs[index] ?? pane.tabs[pane.tabs.length - 1])?.id ?? null;
    }
    if (release && !this.allTabs.some((tab) => tab.doc === removed.doc)) this.#release(removed.doc);
  }

  /**
   * No tab shows the document any more: unsaved text in it was let go, and
   * its recovery copy with it. A copy written while the text was unsaved
   * goes also when the text is the file's again (undone, or the file's
   * loaded over it) and no copy came after to remove it.
   */
  #release(doc: OpenDocument): void {
    this.#letGo(doc);
    this.documents.release(doc);
  }

  #letGo(doc: OpenDocument): void {
    if (doc.dirty) this.saver.recovery.letGo(doc);
    else if (!doc.recovery) this.saver.recovery.removeKnown(doc.path);
  }

  #forget(tabId: string): void {
    this.#views.delete(tabId);
    this.#savedStates.delete(tabId);
  }

  toggleSplit(): void {
    if (!this.splitActive) {
      this.panes.push({ id: 'pane-2', tabs: [], activeTabId: null });
      this.splitActive = true;
      return;
    }
    const [first] = this.panes;
    for (const tab of this.#pane('pane-2')?.tabs ?? []) {
      if (first.tabs.some((kept) => kept.filePath === tab.filePath)) this.#forget(tab.id);
      else first.tabs.push(tab);
    }
    this.panes = [first];
    this.activePaneId = first.id;
    this.splitActive = false;
  }

  /** Turns the split on unless it is on. */
  ensureSplit(): void {
    if (!this.splitActive) this.toggleSplit();
  }

  moveTabToPane(tabId: string, paneId: string): void {
    const target = this.#pane(paneId);
    const found = this.#locate(tabId);
    if (!target || !found || found.pane === target) return;
    const { tab } = found;
    this.#removeAt(found.pane, found.index, false);
    target.tabs.push(tab);
    target.activeTabId = tab.id;
    this.activePaneId = target.id;
  }

  /** Closes a tab, asking about unsaved changes first; resolves whether it closed. */
  async closeTab(tabId: string): Promise<boolean> {
    const found = this.#locate(tabId);
    if (!found) return false;
    if (found.tab.isDirty) {
      const scratch = isScratchPath(found.tab.filePath);
      const answer = await this.#env.ask({
        fileNames: found.tab.fileName,
        saveLabel: t(scratch ? 'dialog.saveAs' : 'dialog.save'),
      });
      if (answer === 'cancel') return false;
      if (answer === 'save' && !(await this.#saveBeforeClose(tabId, scratch))) return false;
    }
    return this.discardTab(tabId);
  }

  async #saveBeforeClose(tabId: string, scratch: boolean): Promise<boolean> {
    const tab = this.find(tabId);
    if (!tab) return false;
    let saved: SaveResult | null;
    if (scratch) saved = await this.saveTabAs(tabId, { name: untitledProposal(tab.fileName) });
    else {
      this.syncFromView(tabId);
      saved = await this.saver.save(tab.doc);
    }
    this.syncFromView(tabId);
    if (saved === null) return false;
    if (!saved.ok) {
      console.error('[tabs] save before close failed:', saved.error);
      return false;
    }
    // Text typed while the save ran keeps the tab open.
    return tab.doc.dirty === false;
  }

  /**
   * Save As: asks where to write the tab's document (the Save dialog proposes
   * `name`, the tab's own name when absent, in `folder`, else where the writer
   * last saved) and writes its current text there through the save service.
   * Every tab of the document then shows the file at its new path, which the
   * watcher follows in place of the old one. Null when the writer cancelled.
   */
  saveTabAs(tabId: string, proposal: { name?: string; folder?: string } = {}): Promise<SaveResult | null> {
    // One Save dialog at a time: a second (Save As again, a close that saves) would ask the same.
    return this.saveDialogOpen ? Promise.resolve(null) : (this.savingAs = this.#saveTabAs(tabId, proposal));
  }

  async #saveTabAs(tabId: string, proposal: { name?: string; folder?: string }): Promise<SaveResult | null> {
    this.syncFromView(tabId);
    const tab = this.find(tabId);
    if (!tab) return null;
    this.saveDialogOpen = true;
    let target: string | null;
    try {
      target = await this.#env.saveDialog(proposal.name ?? tab.fileName, proposal.folder, tab.fileName);
    } finally {
      this.saveDialogOpen = false;
    }
    if (target === null) return null;
    // The toolkit's question was about the file; unsaved text in its tab is not written over unasked.
    const open = this.documents.get(target);
    if (open?.dirty && open !== tab.doc) return { ok: false, error: `${UNSAVED_THERE}${target}` };
    const oldPath = tab.doc.path;
    const saved = await this.saver.save(tab.doc, { to: target, rename: false });
    if (!saved.ok) return saved;
    this.updateFilePath(tabId, target);
    if (oldPath !== target) {
      this.#env.backend.unregisterOpenFile(oldPath).catch(() => undefined);
      // The untitled file's place in the program's cache is left empty behind it.
      if (isScratchPath(oldPath)) this.#env.backend.deleteItem(oldPath).catch(() => undefined);
    }
    return saved;
  }

  /**
   * Save As for every untitled file with unsaved text, one question each
   * (see `saveUntitledAs` in its module, loaded on first use).
   */
  async saveUntitledAs(folder?: string, told?: UntitledTold): Promise<boolean> {
    return (await untitledSaves()).saveUntitledAs(this, folder, told);
  }

  /** Removes a tab without asking or saving, and unregisters its file when no other tab shows it. */
  discardTab(tabId: string): boolean {
    const found = this.#locate(tabId);
    if (!found) return false;
    // The file open in the other pane too is still open: its changes on disk are still to be heard.
    const path = found.tab.filePath;
    if (!this.allTabs.some((tab) => tab.id !== tabId && tab.filePath === path)) {
      this.#env.backend.unregisterOpenFile(path).catch(() => undefined);
    }
    this.#forget(tabId);
    this.#removeAt(found.pane, found.index);
    return true;
  }

  /** Closes, without saving, every tab of `path` and of files inside it (the path was deleted). */
  discardTabsUnder(path: string): number {
    const doomed = this.allTabs.filter((tab) => rebasePath(tab.filePath, path, path) !== null);
    for (const tab of doomed) this.discardTab(tab.id);
    return doomed.length;
  }

  /**
   * The writer let the unsaved text of every open document go (the window
   * closes without saving): their recovery copies go too, so the next
   * opening does not offer them as text a crash left.
   */
  letUnsavedGo(): void {
    for (const doc of this.documents.all) this.#letGo(doc);
  }

  /**
   * The program is ending with no one to answer a question (the session
   * ends): the unsaved text of every open document goes to its recovery copy
   * at once, to be offered at the next start.
   */
  async keepUnsavedText(): Promise<void> {
    for (const tab of this.allTabs) this.syncFromView(tab.id);
    const shown = (doc: OpenDocument) => this.allTabs.some((tab) => tab.doc === doc);
    await Promise.all(
      this.documents.dirty.map((doc) => this.saver.recovery.write(doc, () => shown(doc)).catch(() => undefined)),
    );
    // A save or a rename on its way lands first: the copy then goes with the
    // save, or follows the file to its new name, where the next start looks.
    await Promise.all(this.documents.all.map((doc) => this.saver.settled(doc)));
    await this.saver.recovery.settled();
  }

  /**
   * The window goes after a wait (its draft note written): the returned
   * function writes the recovery copy of each document typed into from now
   * on. Text let go before ("Don't Save") gets none.
   */
  keepTypedFrom(): () => Promise<unknown> {
    const revisions = new Map(this.documents.all.map((doc) => [doc, doc.revision]));
    return () =>
      Promise.all(
        this.documents.dirty
          .filter((doc) => doc.revision !== revisions.get(doc))
          .map((doc) => this.saver.recovery.write(doc, () => true).catch(() => undefined)),
      );
  }

  /** Back to one empty pane; nothing is saved or unregistered. */
  closeAll(): void {
    this.panes = [{ id: 'pane-1', tabs: [], activeTabId: null }];
    this.activePaneId = 'pane-1';
    this.splitActive = false;
    this.#savedStates.clear();
    this.#views.clear();
    this.letUnsavedGo();
    this.documents.clear();
  }

  /** Unsaved whatever its text: the file is gone or changed, so no undo makes the tab clean until it is saved. */
  markDirty(tabId: string): void {
    const tab = this.find(tabId);
    if (!tab) return;
    tab.doc.forgetDiskText();
    tab.doc.dirty = true;
  }

  /** New text from an editor that is not a document view: the file's document takes it and becomes dirty. */
  updateContent(tabId: string, text: string): void {
    const tab = this.find(tabId);
    if (!tab) return;
    tab.doc.setText(text);
    tab.doc.dirty = true;
  }

  /** The file as read again from disk: clean, version raised, the editors' saved states dropped. */
  reloadContent(tabId: string, file: TextFile): void {
    const tab = this.find(tabId);
    if (!tab) return;
    tab.doc.reload(file);
    for (const same of this.allTabs) if (same.doc === tab.doc) this.#savedStates.delete(same.id);
  }

  /** Takes the text of a tab's editor that holds edits of its own (a board) into the document. */
  syncFromView(tabId: string): void {
    const view = this.#views.get(tabId);
    const tab = this.find(tabId);
    if (!view || !tab) return;
    const text = view.text();
    if (text !== tab.doc.text) {
      tab.doc.setText(text);
      tab.doc.dirty = true;
    }
  }

  /**
   * Every tab of `oldPath`, or of a file inside the folder `oldPath`, takes the
   * new path; the new paths are registered with the watcher.
   */
  updatePath(oldPath: string, newPath: string): void {
    const before = new Map(this.documents.all.map((doc) => [doc, doc.path]));
    const moved = this.documents.rename(oldPath, newPath);
    for (const tab of this.allTabs) if (moved.includes(tab.doc)) tab.fileName = nameOf(tab.doc.path);
    for (const doc of moved) {
      this.#register(doc.path);
      // A rename carries the encoding along in the back end; a move leaves it behind.
      this.learnEncoding(doc);
      // A recovery copy is found by the file's name after a crash: the
      // document's own, and a copy a crash left that still waits for an
      // answer, are copied under the new name at once, whether or not an
      // editor shows the document to copy it later.
      const was = before.get(doc) ?? oldPath;
      this.saver.recovery.moved(doc, was, () => this.allTabs.some((tab) => tab.doc === doc));
    }
  }

  /** The tab's document (and so every tab of it) takes a new path. */
  updateFilePath(tabId: string, newPath: string): void {
    const tab = this.find(tabId);
    if (!tab) return;
    const old = this.documents.get(newPath);
    if (old && old !== tab.doc) {
      // Saved over a file that is open in another tab: that tab now shows this
      // document, from its text (what its editor kept was of the old one).
      for (const other of this.allTabs) {
        if (other.doc !== old) continue;
        other.doc = tab.doc;
        this.#savedStates.delete(other.id);
      }
      // As when its last tab closes: a copy left from typing undone since goes with it.
      this.#release(old);
      this.#dropSecondTabs(tab);
    }
    tab.doc.path = newPath;
    for (const same of this.allTabs) if (same.doc === tab.doc) same.fileName = nameOf(newPath);
    this.learnEncoding(tab.doc);
  }

  /**
   * A pane shows a file in one tab: where it now has two of `tab`'s document,
   * the one the writer saved from stays, else the pane's active one, else the first.
   */
  #dropSecondTabs(tab: Tab): void {
    for (const pane of this.panes) {
      const same = pane.tabs.filter((other) => other.doc === tab.doc);
      if (same.length < 2) continue;
      const kept =
        same.find((other) => other === tab) ?? same.find((other) => other.id === pane.activeTabId) ?? same[0];
      const shown = same.some((other) => other.id === pane.activeTabId);
      for (const other of same) {
        if (other === kept) continue;
        this.#forget(other.id);
        this.#removeAt(pane, pane.tabs.indexOf(other));
      }
      if (shown) pane.activeTabId = kept.id;
    }
  }

  setLastSyncedH1ByPath(path: string, text: string): void {
    const doc = this.documents.get(path);
    if (doc) doc.lastSyncedH1 = text;
  }

  /** Saves one tab's document to its own path; rejects with the back end's error (not for a file changed on disk, which is asked about). */
  async saveTab(tabId: string): Promise<void> {
    this.syncFromView(tabId);
    const tab = this.find(tabId);
    if (!tab) return;
    const saved = await this.saver.save(tab.doc);
    // An editor with edits of its own may have taken more typing meanwhile.
    this.syncFromView(tabId);
    // A file changed on disk meanwhile is no failure: the outside-change question is asked.
    if (!saved.ok && !saved.conflict) throw saved.error;
  }

  /**
   * Saves every dirty document to its own path (`failed` hears of each write
   * that failed, by the file's name); resolves false when any write failed or a document has unsaved text again at the end (typed
   * during the saves), so a caller that closes the tabs afterwards keeps them.
   */
  async saveAllDirty(failed?: (name: string, error: string) => void): Promise<boolean> {
    for (const tab of this.dirtyTabs) this.syncFromView(tab.id);
    const ok = await this.saver.saveAll(
      this.dirtyTabs.map((tab) => tab.doc),
      (doc, error) => failed?.(nameOf(doc.path), error),
    );
    for (const id of this.#views.keys()) this.syncFromView(id);
    return ok && this.dirtyTabs.length === 0;
  }

  // The editor's registry: live views and states saved while a tab is hidden.
  registerView(tabId: string, view: LiveView): void {
    this.#views.set(tabId, view);
  }
  unregisterView(tabId: string): void {
    this.#views.delete(tabId);
  }
  getView(tabId: string): LiveView | undefined {
    return this.#views.get(tabId);
  }
  /** Keeps a hidden tab's editor state (undo history, selection) for the document's current text. */
  saveEditorState(tabId: string, state: unknown): void {
    const tab = this.find(tabId);
    if (tab) this.#savedStates.set(tabId, { state, revision: tab.doc.revision, version: tab.doc.version });
  }
  /** The kept state, unless the document changed since (then the editor starts from the document's text). */
  getEditorState(tabId: string): unknown {
    const kept = this.#savedStates.get(tabId) as { state: unknown; revision: number; version: number } | undefined;
    const tab = this.find(tabId);
    if (!kept || !tab || kept.revision !== tab.doc.revision || kept.version !== tab.doc.version) return undefined;
    return kept.state;
  }
  /**
   * The kept states of the hidden tabs of `doc` that are still its text's,
   * by tab. A tab its pane shows while a view shows the document has that
   * view, which takes a change itself: a state it kept from before is older.
   */
  keptEditorStates(doc: OpenDocument): [string, unknown][] {
    const shown = new Set(doc.views.size > 0 ? this.panes.map((pane) => pane.activeTabId) : []);
    return this.allTabs.flatMap((tab) => {
      const state = tab.doc === doc && !shown.has(tab.id) ? this.getEditorState(tab.id) : undefined;
      return state === undefined ? [] : [[tab.id, state]];
    });
  }
  dropEditorState(tabId: string): void {
    this.#savedStates.delete(tabId);
  }

  /** One empty pane, nothing remembered; for tests. */
  reset(): void {
    this.closeAll();
    this.#scratchCount = 0;
  }
}
