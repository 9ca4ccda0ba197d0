import { baseName, dirName, isInsidePath, rebasePath } from '../../lib/files/paths';
import { filesWritten } from '../../lib/editor/writtenFiles';
import type { OpenDocument } from '../documents/documents.svelte';
import { commands, type FileEntry } from '../../lib/ipc/bindings';
import { withStrings } from '../../lib/i18n';
import { listen as bridgeListen, type UnlistenFn } from '../../lib/ipc/events';
import type { FileTreeStore } from './fileTree.svelte';
import type { NoticeStore } from '../notices/notices.svelte';
import type { TabsStore } from '../documents/tabs.svelte';
import type { EditorState } from '@codemirror/state';

/** Loaded with the first deletion another window makes, with its texts (the working layout's). */
const loadDeletedElsewhere = withStrings(['layout'], () => import('./deletedElsewhere'));

/**
 * The most UTF-16 units that the text before a reload from disk and the one
 * after it may hold together for an editor to take the reload as a step to
 * undo: each is then sure to be under the size (1 MiB as UTF-8, three bytes a
 * unit at most) from which an editor is built in a lighter mode.
 */
const UNDOABLE_RELOAD_UNITS = 349_525;

interface FileChangedPayload {
  path: string;
  /** "file-changed": the version the file holds now. */
  version?: string | null;
}
interface FileRenamedPayload {
  old_path: string;
  new_path: string;
}

export interface ExternalChangesEnvironment {
  backend: Pick<typeof commands, 'readFile' | 'listDirectory' | 'renamedTo'>;
  tabs: TabsStore;
  tree: FileTreeStore;
  notices: NoticeStore;
  listen: typeof bridgeListen;
  /** The clock that stamps the copies of outside versions; the page's clock when absent. */
  now?(): number;
  /** Tells the editors which files were written (null: not known), for the pictures among them to show as they are now. */
  filesWritten?(paths: readonly string[] | null): void;
}

/**
 * Whether a read failed because something that is no file of the project
 * took the file's place: a folder or other non-file, or a link leading out of
 * the project. (A file not found may be on its way back, as a program that
 * deletes and writes anew does: the folder's listing tells.)
 */
function replacedByNonFile(error: string): boolean {
  return error.startsWith('Path not allowed: ') || error.includes('Not a regular file');
}

/**
 * The window's reaction to changes made outside it: a clean tab reloads, a
 * dirty one is asked about (one question per file, in arrival order), the
 * tree lists the changed folders again, renames announced by any window are
 * followed, and a file deleted outside while open keeps its text in the tab.
 * An open file's change reaches it one way each: the watcher's
 * "file-changed" for another program's write, the list of changed files of a
 * command that changed many (a restore, a sync), or a save refused because
 * the file moved on. Each names or reads the back end's version of the file,
 * compared with the one the document is based on.
 */
/** An open document whose text followed a move made in another window, and the text that window writes to its file. */
export interface FollowedDocument {
  doc: OpenDocument;
  outside: string;
}

export class ExternalChanges {
  #conflicts = $state<string[]>([]);
  /**
   * What follows a move or rename made in another window (the moved
   * chapters' links, stores/project/followMoves); resolves with the
   * documents whose text followed, and what their files will hold.
   */
  followRename?: (from: string, to: string) => Promise<FollowedDocument[]>;
  /** The last move of another window followed here, awaited before a change on disk is looked at. */
  #following: Promise<void> = Promise.resolve();
  /** The text a document's file takes when the other window writes its links anew: no change to ask about. */
  readonly #expected = new WeakMap<OpenDocument, string>();
  /**
   * Open files found missing on disk, already reported, with the document
   * each report was about: a file opened again later (its tab closed
   * meanwhile, the file made anew) is another text, told of again.
   */
  #missing = new Map<string, OpenDocument>();
  /** Documents that were clean when their file was found gone, at the revision they had then. */
  readonly #cleanWhenGone = new WeakMap<OpenDocument, number>();
  readonly #env: ExternalChangesEnvironment;

  constructor(env: ExternalChangesEnvironment) {
    this.#env = env;
    env.tabs.saver.onConflict((path) => {
      // A save found the file changed on disk, maybe before its report came
      // (or none comes): asked about at once, and the file read, so the
      // recovery copy holds the outside changes with the typing, as when the
      // report comes first. The text typed over is taken before the question forgets it.
      const doc = env.tabs.documents.get(path);
      const base = doc && (doc.savedText ?? doc.outside?.base);
      this.#enqueue(path);
      if (doc && base != null && !doc.outside)
        void this.#answers().then((answers) =>
          answers.readRefused(env, doc, base, () => this.#conflicts.includes(path)),
        );
    });
  }

  /** The answers to the question (stores/project/conflictAnswers), loaded with the first one given or refused save. */
  #answers = () => import('./conflictAnswers');

  /** The file the conflict dialog asks about, or null. */
  get conflictPath(): string | null {
    return this.#conflicts[0] ?? null;
  }
  /** Files waiting for their question, the shown one first. */
  get conflicts(): readonly string[] {
    return this.#conflicts;
  }

  /** `outside`: the file's text now, read after it changed under the unsaved text. */
  #enqueue(path: string, outside?: string): void {
    const { tabs } = this.#env;
    const doc = tabs.documents.get(path);
    if (doc) {
      // An outside version already waiting (no save or reload since) keeps the text it was typed over.
      const waiting = doc.savedText === null ? doc.outside : null;
      const base = doc.savedText ?? waiting?.base ?? null;
      // The file is no longer what the text was compared with: only a save or a reload makes the tab clean.
      doc.forgetDiskText();
      const text = outside ?? waiting?.text;
      if (text !== undefined && base !== null) {
        // Until the writer answers, the recovery copy holds the outside changes
        // too, written now: a crash before the answer loses neither text.
        doc.outside = { base, text };
        if (outside !== undefined) tabs.saver.recovery.handOver(doc);
      }
    }
    if (!this.#conflicts.includes(path)) this.#conflicts = [...this.#conflicts, path];
  }
  #dequeue(path: string): void {
    this.#conflicts = this.#conflicts.filter((queued) => queued !== path);
  }

  /** The tabs of `path`, or of files inside the folder `path`, closed without saving: their questions go. */
  forgetUnder(path: string): void {
    this.#conflicts = this.#conflicts.filter((queued) => rebasePath(queued, path, path) === null);
  }

  async onFileChanged(path: string, version: string | null = null): Promise<void> {
    const doc = this.#env.tabs.documents.get(path);
    if (doc) await this.#changedOnDisk(doc, version);
    const folder = dirName(path);
    if (folder !== '') await this.#env.tree.refreshFolder(folder);
  }

  /**
   * The file of an open document changed on disk, now at `version` (null:
   * not known yet). A version the document is based on already is old news
   * (a late report); otherwise the file is read, and a clean document takes
   * the new text while a dirty one, or one typed in during the read, asks.
   */
  async #changedOnDisk(doc: OpenDocument, version: string | null): Promise<void> {
    const { tabs, backend } = this.#env;
    await this.#following;
    // A save on its way answers the version it wrote first.
    await tabs.saver.settled(doc);
    if (version !== null && version === doc.diskVersion) return;
    const before = doc.revision;
    const path = doc.path;
    const based = doc.diskVersion;
    const read = await backend.readFile(path);
    if (doc.path !== path) return;
    if (read.status !== 'ok') {
      // Something else took the file's place (a link out of the project, say): the text open here is its only copy.
      if (replacedByNonFile(read.error)) this.#goneOutside(path);
      return;
    }
    // A tab not shown keeps its editor's undo history (also while another
    // pane shows the chapter): the editor's code carries it over the new
    // text, at hand before the text changes.
    const carry =
      tabs.keptEditorStates(doc).length > 0 ? (await import('../../lib/editor/replacement')).replacedState : null;
    // A save that began during the read answers first: the read may have met
    // the file before that write or after it, and neither is a change made outside.
    await tabs.saver.settled(doc);
    if (doc.path !== path || read.data.version === based || read.data.version === doc.diskVersion) return;
    if ((doc.dirty || doc.revision !== before) && this.#expected.get(doc) === read.data.text) {
      // Another window wrote the links of a moved chapter anew, as this document's text has them already.
      this.#expected.delete(doc);
      doc.sameAsDisk(read.data);
    } else if (doc.dirty || doc.revision !== before) {
      // The writer's text is not on disk: the outside version is a question, never loaded over it.
      this.#enqueue(path, read.data.text);
    } else if (read.data.text === doc.text) {
      // The file holds what the tab shows: its views keep their caret and undo history.
      doc.sameAsDisk(read.data);
    } else if ((doc.text + read.data.text).length < UNDOABLE_RELOAD_UNITS) {
      // The editors take the file's text as one step Ctrl+Z takes back: the
      // text it replaced (an assistant's rewrite, an older copy synced over
      // the chapter) is not lost with the file. A tab not shown takes it so too.
      const kept = carry ? tabs.keptEditorStates(doc) : [];
      doc.loadFromDisk(read.data, false);
      if (carry)
        for (const [tab, state] of kept) tabs.saveEditorState(tab, carry(state as EditorState, read.data.text, false));
    } else {
      // A text that may be one the editor shows in another mode than the one it was built in: built again from the file.
      tabs.reloadContent(tabs.findByPath(path)?.id ?? '', read.data);
    }
  }

  /**
   * A command that changed many files (a snapshot restore, a sync) says
   * which: each one open here takes the outside-change path once. Paths may
   * be absolute or relative to the project folder. `null` means the command
   * could not say (it failed part-way): every open document of the project
   * is compared with its file.
   */
  async filesChanged(projectDir: string, paths: readonly string[] | null): Promise<void> {
    // Loaded with the first of those commands' answers.
    const changed = (await import('./changedFiles')).changedDocuments(this.#env, projectDir, paths);
    for (const doc of changed) await this.#changedOnDisk(doc, null);
  }

  async onDirectoryChanged(path: string): Promise<void> {
    await this.#env.tree.refreshFolder(path);
    await this.#checkUnlistedFolders(path);
  }

  /**
   * The project's folder can no longer be listed (removed whole, or made
   * unreadable): its open files are looked at as in a folder gone whole, so
   * each one gone keeps its text, marked unsaved, with its recovery copy.
   */
  rootGone = (dir: string): Promise<void> => this.#checkUnlistedFolders(dir, true);

  /**
   * The open files in `folder` or below it whose own folder the tree does
   * not list (never expanded: a chapter opened from a search or a session
   * restored, or a folder gone whole), or (`all`) every one of them: their
   * folder is listed here for them, so one deleted or replaced there keeps
   * its text as in a listed folder.
   */
  async #checkUnlistedFolders(folder: string, all?: boolean): Promise<void> {
    const { tabs, tree, backend } = this.#env;
    const folders = new Set(
      tabs.allTabs
        .map((tab) => dirName(tab.filePath))
        .filter(
          (path) =>
            (path === folder || isInsidePath(path, folder)) &&
            (all || (path !== tree.dirPath && tree.findFolder(path)?.children === undefined)),
        ),
    );
    for (const path of folders) {
      const listing = await backend.listDirectory(path, true);
      // A folder that cannot be listed any more holds none of its files.
      await this.checkOpenFiles(path, listing.status === 'ok' ? listing.data : []);
    }
  }

  /** Another window of the program deleted the file or folder at `path` (stores/project/deletedElsewhere). */
  async onFileDeleted(path: string): Promise<void> {
    await (
      await loadDeletedElsewhere()
    ).followDeletion(path, this.#env, this.#cleanWhenGone, this.#goneOutside.bind(this));
    // The tree lists what is there now, as after a rename; its own look comes only every 15 seconds.
    const folder = dirName(path);
    if (folder !== '') await this.#env.tree.refreshFolder(folder).catch(() => undefined);
  }

  async onFileRenamed(payload: FileRenamedPayload): Promise<void> {
    const { tabs, tree } = this.#env;
    tabs.updatePath(payload.old_path, payload.new_path);
    this.#conflicts = this.#conflicts.map((path) => rebasePath(path, payload.old_path, payload.new_path) ?? path);
    const followed = this.followRename?.(payload.old_path, payload.new_path);
    if (followed) {
      this.#following = Promise.all([this.#following, followed]).then(
        ([, docs]) => docs.forEach(({ doc, outside }) => this.#expected.set(doc, outside)),
        (error: unknown) => console.error('[Move] Links not followed:', error),
      );
    }
    const folder = dirName(payload.new_path);
    if (folder !== '') await tree.refreshFolder(folder).catch(() => undefined);
  }

  /**
   * The answers to the conflict question, loaded with the first one given
   * (stores/project/conflictAnswers): "Keep Mine" writes the writer's text
   * over the outside change, its outside version kept as a copy first;
   * "Load Theirs" replaces the writer's text by the file's.
   */
  keepMine = async (path: string): Promise<void> => {
    this.#dequeue(path);
    await (await this.#answers()).keepMine(this.#env, path);
  };
  loadTheirs = async (path: string): Promise<void> => {
    this.#dequeue(path);
    await (await this.#answers()).loadTheirs(this.#env, path);
  };

  /**
   * After a folder was listed: an open file of that folder that is gone
   * (and cannot be read) was deleted outside; a folder made in its place
   * is no file either. Its tab keeps the text and is marked unsaved, so
   * closing it asks and saving writes it back.
   */
  async checkOpenFiles(folder: string, entries: readonly FileEntry[]): Promise<void> {
    const { tabs, backend } = this.#env;
    const sizes = new Map(entries.filter((entry) => !entry.is_dir).map((entry) => [entry.path, entry.size]));
    const paths = new Set(tabs.allTabs.map((tab) => tab.filePath).filter((path) => dirName(path) === folder));
    for (const path of paths) {
      const size = sizes.get(path);
      // A listing does not say what its entries are: one at the size of the
      // text last read or written is the file, another is read to be sure
      // (a link to nothing or to a folder, or a named pipe, in its place
      // lists as an entry of its own size).
      if (size !== undefined && this.#sizeAsKnown(path, size)) {
        this.#missing.delete(path);
        continue;
      }
      if (size === undefined && this.#reported(path)) continue;
      // A save on its way may rename the file after its heading: the listing
      // then shows the old name, or no longer shows it, before the document
      // follows. Its going is judged once the save is done, at the name the
      // document has then.
      const doc = tabs.documents.get(path);
      if (doc) await tabs.saver.settled(doc);
      if (doc && doc.path !== path) continue;
      const read = await backend.readFile(path);
      if (read.status === 'ok') {
        this.#missing.delete(path);
        continue;
      }
      // A save that began during the read may have renamed it meanwhile.
      if (doc) await tabs.saver.settled(doc);
      if (doc && doc.path !== path) continue;
      // Renamed or moved by another window, whose word of it is on its way: the tab follows it then.
      if ((await backend.renamedTo(path).catch(() => null)) === null) this.#goneOutside(path);
    }
  }

  /** Whether `size` is the size of the file of `path` as this window last read or wrote it (known for UTF-8 only). */
  #sizeAsKnown(path: string, size: number): boolean {
    const doc = this.#env.tabs.documents.get(path);
    const text = doc?.encoding === 'UTF-8' ? doc.savedText : null;
    return text != null && new TextEncoder().encode(text).length === size;
  }

  /**
   * The file of an open document is no longer there as a file: its tabs
   * keep the text, marked unsaved, and the writer is told once (`notice`).
   */
  #goneOutside(path: string, notice = 'notice.deletedOutside'): void {
    const { tabs, notices } = this.#env;
    const doc = tabs.documents.get(path);
    if (!doc || this.#reported(path) || tabs.findAllByPath(path).length === 0) return;
    this.#missing.set(path, doc);
    if (!doc.dirty) this.#cleanWhenGone.set(doc, doc.revision);
    for (const tab of tabs.findAllByPath(path)) tabs.markDirty(tab.id);
    // The file was the text's other copy: a crash before the writer saves it does not take it.
    tabs.saver.recovery.handOver(doc);
    notices.show(notice, { name: baseName(path) });
  }

  /**
   * Whether the file's going was told of for the document open at `path`
   * now, and nothing tied its text to a file since: once saved back (or
   * read again), a later deletion is news of that text.
   */
  #reported(path: string): boolean {
    const doc = this.#missing.get(path);
    return doc !== undefined && doc === this.#env.tabs.documents.get(path) && doc.savedText === null;
  }

  reset(): void {
    this.#conflicts = [];
    this.#missing.clear();
  }

  /**
   * Starts listening to the watcher's and the other windows' events; returns
   * the stop function. The back end looks at the folders the tree listed
   * every 15 seconds and sends "directory-changed" for one that changed
   * (even where the watcher missed it), so a still window has nothing to ask.
   */
  wire(): () => void {
    const { listen } = this.#env;
    const unlisteners: UnlistenFn[] = [];
    let stopped = false;
    const guard =
      <T>(name: string, handler: (payload: T) => Promise<void>) =>
      ({ payload }: { payload: T }) => {
        handler(payload).catch((error: unknown) => console.error(`[app-events] event:${name} failed:`, error));
      };
    const register = <T>(name: string, handler: (payload: T) => Promise<void>) => {
      listen<T>(name, guard(name, handler)).then(
        (unlisten) => (stopped ? unlisten() : unlisteners.push(unlisten)),
        (error: unknown) => console.error(`[app-events] listen:${name} failed:`, error),
      );
    };
    register<FileChangedPayload>('file-changed', (p) => this.onFileChanged(p.path, p.version ?? null));
    register<FileChangedPayload>('directory-changed', (p) => this.onDirectoryChanged(p.path));
    register<FileRenamedPayload>('file-renamed', (p) => this.onFileRenamed(p));
    register<FileChangedPayload>('file-deleted', (p) => this.onFileDeleted(p.path));
    return () => {
      stopped = true;
      for (const unlisten of unlisteners.splice(0)) unlisten();
    };
  }
}

/** The window's environment of its reaction to outside changes: the back end and the bridge's events. */
export function pageExternalChangesEnvironment(parts: {
  tabs: TabsStore;
  tree: FileTreeStore;
  notices: NoticeStore;
}): ExternalChangesEnvironment {
  return {
    backend: commands,
    ...parts,
    listen: bridgeListen,
    filesWritten,
  };
}
