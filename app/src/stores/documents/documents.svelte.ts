import { firstHeading } from '../../lib/files/firstHeading';
import { rebasePath } from '../../lib/files/paths';
import type { SavableDocument } from '../../lib/documents/saveService';
import type { HeldRecovery, OutsideVersion } from '../../lib/documents/recovery';
import type { TextFile } from '../../lib/ipc/bindings';

/**
 * A live editor showing a document. The document keeps every view of it in
 * step: an edit typed in one is applied to the others.
 */
export interface DocumentView {
  /** Applies an edit typed in another view (a CodeMirror `ChangeSet`); not this view's to undo. */
  applyEdit(changes: unknown): void;
  /**
   * Replaces the whole text as one step the writer can undo, reported back
   * through `edit`; false while the view is still being built. With `writing`
   * false the change is not the writer's words (the writing statistics leave
   * it out).
   */
  replaceAll(text: string, writing?: boolean): boolean;
  /** Whether the writer is in this view (it is in the active pane): a replacement is made there, as its step to undo. */
  active?(): boolean;
}

/** The text of a document: a string, or an editor's immutable text read on demand. */
export interface TextSource {
  toString(): string;
}

/**
 * One open file: its path, its current text (the one copy every tab and
 * editor of the file shows), whether that text differs from the disk, and
 * the version of the file it was last read from or written to, as the back
 * end named it (the page never computes one).
 */
/** A file's line break as a save writes it. */
export type LineBreak = '\n' | '\r\n';

/**
 * The line break a file is written back with: CR LF when every line break of
 * the text as read is one (a file from a computer that writes them), else LF,
 * the break an editor holds. A file that mixes them, or has lone CRs, is saved
 * with LF as before.
 */
export function fileLineBreak(text: string): LineBreak {
  if (!text.includes('\r\n')) return '\n';
  return /(?:^|[^\r])\n|\r(?!\n)/.test(text) ? '\n' : '\r\n';
}

export class OpenDocument implements SavableDocument {
  path = $state('');
  /** Raised by every change of the text. */
  revision = $state(0);
  dirty = $state(false);
  /** Raised each time the text is reloaded from disk, so editors rebuild from it. */
  version = $state(0);
  /**
   * The version of the file the text was last read from or written to; a
   * save names it, and the back end refuses the save when the file has moved
   * on. Null for a text that never came from the disk.
   */
  diskVersion = $state<string | null>(null);
  /** The encoding the back end found the file in (it writes the file back in it); null when unknown. */
  encoding = $state<string | null>(null);
  /** The line break the file was read with, which a save writes back (see `fileLineBreak`). */
  lineBreak: LineBreak = '\n';
  /**
   * The first heading when the file name was last synchronised with it (the
   * new-file naming). The heading of a text as read is worked out when first
   * asked for, not as the file opens: in a long text without one that is a
   * walk over every line.
   */
  get lastSyncedH1(): string {
    if (this.#headingOf !== null) {
      this.#lastSyncedH1 = firstHeading(this.#headingOf) ?? '';
      this.#headingOf = null;
    }
    return this.#lastSyncedH1;
  }
  set lastSyncedH1(heading: string) {
    this.#headingOf = null;
    this.#lastSyncedH1 = heading;
  }
  #lastSyncedH1 = '';
  /** The text whose first heading `lastSyncedH1` stands for, until it is asked for. */
  #headingOf: string | null = null;
  /** A recovery copy a crash left of the file, until the writer recovers or discards it; every editor of the document offers it. */
  recovery = $state.raw<HeldRecovery | null>(null);
  /** The file's text changed outside under unsaved text (its question waiting), with the text typed over; until the file's text is known again. */
  outside: OutsideVersion | null = null;
  #source: TextSource | string;
  #cached: string | null;
  /**
   * The text the file holds as far as this window knows (read or written
   * last); null when that is not known (the file changed or went away
   * outside): then only a save makes the document clean again.
   */
  #diskText: string | null;
  readonly #views = new Set<DocumentView>();

  constructor(path: string, file: TextFile) {
    this.path = path;
    this.#source = file.text;
    this.#cached = file.text;
    this.#diskText = file.text;
    this.diskVersion = file.version;
    this.encoding = file.encoding;
    this.lineBreak = fileLineBreak(file.text);
    this.#headingOf = file.text;
  }

  get text(): string {
    void this.revision;
    if (this.#cached === null) this.#cached = this.#source.toString();
    return this.#cached;
  }

  get views(): ReadonlySet<DocumentView> {
    return this.#views;
  }

  attach(view: DocumentView): void {
    this.#views.add(view);
  }
  detach(view: DocumentView): void {
    this.#views.delete(view);
  }

  /** An edit typed in `from`: the document takes the view's new text and the other views the same edit. */
  edit(changes: unknown, next: TextSource, from?: DocumentView): void {
    this.#source = next;
    this.#cached = null;
    this.revision++;
    this.dirty = !this.#matchesDisk(next);
    for (const view of this.#views) if (view !== from) view.applyEdit(changes);
  }

  /** The file's text with its line breaks as an editor holds them (LF), made once per text read or written. */
  #diskAsEdited: { disk: string; text: string } | null = null;

  /** Whether the text is the file's as last read or written (undo back to it makes the document clean). */
  #matchesDisk(next: TextSource): boolean {
    if (this.#diskText === null) return false;
    // An editor holds a file's CR LF and CR line breaks as LF.
    if (this.#diskAsEdited?.disk !== this.#diskText) {
      const read = this.#diskText;
      this.#diskAsEdited = { disk: read, text: read.includes('\r') ? read.replace(/\r\n?/g, '\n') : read };
    }
    const disk = this.#diskAsEdited.text;
    // An editor's text knows its length: only a text of the file's length is read whole.
    const length = (next as { length?: unknown }).length;
    if (typeof length === 'number' && length !== disk.length) return false;
    const text = next.toString();
    this.#cached = text;
    return text === disk;
  }

  /** The text the file holds as far as this window knows; null when that is not known. */
  get savedText(): string | null {
    return this.#diskText;
  }

  /** The file changed or went away outside while the text differs: only a save makes it clean. */
  forgetDiskText(): void {
    this.#diskText = null;
    this.outside = null;
  }

  /**
   * New text from outside the editors (a recovered draft, another kind of
   * editor, a feature that changes the file): shown views replace their text
   * as one undoable step; the document becomes dirty. `writing` false: the
   * change is none of the writer's words (links written anew after a move).
   */
  setText(text: string, writing = true): void {
    if (text === this.text) return;
    // The first built view makes the change, the writer's own first (Ctrl+Z
    // there takes it back); its report carries it to the others.
    const views = [...this.#views].sort((a, b) => Number(b.active?.() ?? false) - Number(a.active?.() ?? false));
    for (const view of views) if (view.replaceAll(text, writing) && this.text === text) return;
    // No view is built yet: each builds from the document's text when it is ready.
    this.#source = text;
    this.#cached = text;
    this.revision++;
    this.dirty = text !== this.#diskText;
  }

  /** The disk's text replaces the document's (a clean file changed outside): clean, editors rebuild. */
  reload(file: TextFile): void {
    this.#source = file.text;
    this.#cached = file.text;
    this.#diskText = file.text;
    this.revision++;
    this.version++;
    this.dirty = false;
    this.#fromDisk(file);
    this.#headingOf = file.text;
  }

  /**
   * The outside version replaces the document's text ("Load Theirs", or a
   * clean file rewritten outside): in a shown editor as one step Ctrl+Z takes
   * back; clean afterwards. `writing` false: none of it is the writer's words.
   * As after a reload, the file's name follows the heading read, not one the
   * writer never wrote.
   */
  loadFromDisk(file: TextFile, writing?: boolean): void {
    if (this.#views.size === 0) {
      this.reload(file);
      return;
    }
    this.setText(file.text, writing);
    this.#diskText = file.text;
    this.dirty = false;
    this.#fromDisk(file);
    this.#headingOf = file.text;
  }

  /** The file holds the document's text as it is (a late report of a change it already shows). */
  sameAsDisk(file: TextFile): void {
    this.#diskText = file.text;
    this.#fromDisk(file);
  }

  #fromDisk(file: TextFile): void {
    this.diskVersion = file.version;
    this.encoding = file.encoding;
    this.lineBreak = fileLineBreak(file.text);
  }

  markWritten(_path: string, text: string, revision: number, version: string): void {
    this.diskVersion = version;
    this.#diskText = text;
    // Text typed while the write ran is not on disk yet.
    if (this.revision === revision) this.dirty = false;
  }

  /** Clean without a write (the text equals the disk's). */
  markClean(): void {
    this.#diskText = this.text;
    this.dirty = false;
  }
}

/**
 * The window's open documents, one per file path. Tabs refer to them; a
 * document lives while a tab refers to it. A feature that changes the text
 * of a file that may be open goes through `get(path)?.setText(…)`, so every
 * tab and editor of the file shows the change.
 */
export class DocumentStore {
  #docs = $state.raw<OpenDocument[]>([]);

  get all(): readonly OpenDocument[] {
    return this.#docs;
  }

  get dirty(): OpenDocument[] {
    return this.#docs.filter((doc) => doc.dirty);
  }

  get(path: string): OpenDocument | undefined {
    return this.#docs.find((doc) => doc.path === path);
  }

  /** The document of `path`, opened with the file as read when it is not open yet (an open one keeps its text). */
  open(path: string, file: TextFile): OpenDocument {
    const open = this.get(path);
    if (open) return open;
    const doc = new OpenDocument(path, file);
    this.#docs = [...this.#docs, doc];
    return doc;
  }

  /** Forgets a document no tab refers to any more. */
  release(doc: OpenDocument): void {
    this.#docs = this.#docs.filter((open) => open !== doc);
  }

  /** Documents of `oldPath`, or of files inside the folder `oldPath`, move to the new path; returns the moved ones. */
  rename(oldPath: string, newPath: string): OpenDocument[] {
    const moved: OpenDocument[] = [];
    for (const doc of this.#docs) {
      const rebased = rebasePath(doc.path, oldPath, newPath);
      if (rebased === null || rebased === doc.path) continue;
      doc.path = rebased;
      moved.push(doc);
    }
    return moved;
  }

  clear(): void {
    this.#docs = [];
  }
}
