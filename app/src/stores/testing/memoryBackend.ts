// An in-memory stand-in for the file commands, for the stores' tests: a
// folder tree of text files with the back end's error texts, and a log of
// every call.
import type { DraftNoteWrite, FileEntry, Result, TextFile, WrittenFile } from '../../lib/ipc/bindings';

type Answer<T> = Promise<Result<T, string>>;

const ok = <T>(data: T): Result<T, string> => ({ status: 'ok', data });
const fail = <T>(error: string): Result<T, string> => ({ status: 'error', error });

/** The version the stand-in gives a text: like the back end's, it names the content. */
export function versionOf(text: string): string {
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) hash = Math.imul(hash ^ text.charCodeAt(i), 0x01000193);
  return `${text.length}-${(hash >>> 0).toString(16)}`;
}

/** A file as `read_file` answers it, for tests that open a document without a back end. */
export function diskFile(text: string, encoding = 'UTF-8'): TextFile {
  return { text, encoding, version: versionOf(text) };
}

export class MemoryBackend {
  /** Every path: a string for a file's text, null for a folder. */
  readonly entries = new Map<string, string | null>();
  readonly calls: [string, ...unknown[]][] = [];
  /** Paths whose writes fail; paths whose listings fail. */
  readonly failWrites = new Set<string>();
  readonly failListings = new Set<string>();
  /** Runs inside a write, between its start and its end (text typed while saving). */
  duringWrite: ((path: string) => void) | null = null;
  readonly #mtimes = new Map<string, number>();
  #clock = 1_000;

  constructor(files: Record<string, string | null> = {}) {
    for (const [path, text] of Object.entries(files)) this.put(path, text);
  }

  put(path: string, text: string | null): void {
    const parts = path.split('/');
    for (let i = 2; i < parts.length; i++) {
      const folder = parts.slice(0, i).join('/');
      if (!this.entries.has(folder)) this.entries.set(folder, null);
    }
    this.entries.set(path, text);
    this.#mtimes.set(path, this.#clock++);
  }

  remove(path: string): void {
    for (const key of [...this.entries.keys()])
      if (key === path || key.startsWith(path + '/')) this.entries.delete(key);
  }

  count(name: string): number {
    return this.calls.filter(([called]) => called === name).length;
  }

  #log(name: string, ...args: unknown[]): void {
    this.calls.push([name, ...args]);
  }

  /** The folders listed for the tree (`inTree`), which the back end then looks at again, in order. */
  readonly treeListings: string[] = [];
  listDirectory = async (path: string, showHidden?: boolean | null, inTree?: boolean | null): Answer<FileEntry[]> => {
    this.#log('listDirectory', path);
    if (inTree) this.treeListings.push(path);
    if (this.failListings.has(path) || !this.#isFolder(path)) return fail(`Not a directory: ${path}`);
    const children: FileEntry[] = [];
    for (const [key, text] of this.entries) {
      if (key.slice(0, key.lastIndexOf('/')) !== path) continue;
      const name = key.slice(key.lastIndexOf('/') + 1);
      if (!showHidden && name.startsWith('.')) continue;
      children.push({
        name,
        path: key,
        is_dir: text === null,
        // In bytes, as the back end lists them.
        size: text === null || text === undefined ? 0 : new TextEncoder().encode(text).length,
        mtime: this.#mtimes.get(key) ?? 0,
        ctime: null,
      });
    }
    return ok(children);
  };

  #isFolder(path: string): boolean {
    if (this.entries.get(path) === null) return true;
    return [...this.entries.keys()].some((key) => key.startsWith(path + '/'));
  }

  /** Encodings the files were found in when read; a file not listed is UTF-8. Asking is not logged. */
  readonly encodings = new Map<string, string>();
  getFileEncoding = async (path: string): Answer<string> => {
    return ok(this.encodings.get(path) ?? 'UTF-8');
  };

  /** Whether a file's start reads as text: here, whether its text holds no NUL. */
  isTextFile = async (path: string): Answer<boolean> => {
    this.#log('isTextFile', path);
    const text = this.entries.get(path);
    return typeof text === 'string' ? ok(!text.includes('\0')) : fail(`File not found: ${path}`);
  };

  /** Logs a read to be opened as `readFile <path> open`: the back end then follows the file as an open one. */
  /** Paths the back end refuses to read, with its answer (a link there leads out of the project). */
  readonly readRefusals = new Map<string, string>();
  readFile = async (path: string, open?: boolean | null): Answer<TextFile> => {
    if (open) this.#log('readFile', path, 'open');
    else this.#log('readFile', path);
    const refused = this.readRefusals.get(path);
    if (refused !== undefined) return fail(refused);
    const text = this.entries.get(path);
    if (text === null) return fail(`IO error: Not a regular file (a folder, device, named pipe or socket): ${path}`);
    return typeof text === 'string' ? ok(diskFile(text, this.encodings.get(path))) : fail(`File not found: ${path}`);
  };

  /** Writes as the back end does: with an expected version, only over that version (or a missing file). */
  writeFile = async (path: string, content: string, expectedVersion?: string | null): Answer<WrittenFile> => {
    this.#log('writeFile', path, content);
    await Promise.resolve();
    this.duringWrite?.(path);
    if (this.failWrites.has(path)) return fail(`IO error: write ${path}.kestrane-tmp: No space left on device`);
    const current = this.entries.get(path);
    if (expectedVersion != null && typeof current === 'string' && versionOf(current) !== expectedVersion) {
      return ok({ version: versionOf(current), conflict: true });
    }
    this.entries.set(path, content);
    return ok({ version: versionOf(content), conflict: false });
  };

  /** Draft notes by project and file key. */
  readonly drafts = new Map<string, string>();
  writeDraftNote = async (
    projectDir: string,
    filePath: string,
    content: string,
    basedOn?: string | null,
  ): Answer<DraftNoteWrite | null> => {
    this.#log('writeDraftNote', projectDir, filePath);
    if (basedOn != null && (this.drafts.get(filePath) ?? '') !== basedOn)
      return ok({ changed: this.drafts.get(filePath) ?? '', file_gone: false });
    this.drafts.set(filePath, content);
    return ok(null);
  };
  readDraftNote = async (projectDir: string, filePath: string): Answer<string | null> => {
    this.#log('readDraftNote', projectDir, filePath);
    return ok(this.drafts.get(filePath) ?? null);
  };
  hasDraftNote = async (projectDir: string, filePath: string): Answer<boolean> => {
    this.#log('hasDraftNote', projectDir, filePath);
    return ok(this.drafts.has(filePath));
  };
  deleteDraftNote = async (projectDir: string, filePath: string): Answer<null> => {
    this.#log('deleteDraftNote', projectDir, filePath);
    this.drafts.delete(filePath);
    return ok(null);
  };
  /**
   * Recovery copies (by file key) that a window now gone left: `drafts`
   * holds this window's own, which alone it reads, and taking moves a gone
   * window's copy there unless the window has one of that file already.
   */
  readonly goneCopies = new Map<string, string>();
  takeRecoveryCopies = async (projectDir: string, filePath: string | null): Answer<string[]> => {
    this.#log('takeRecoveryCopies', projectDir, filePath);
    const copyOf = /^(.+)\.~recovery(?:-2)?$/s;
    const wanted = (key: string) => {
      const file = copyOf.exec(key)?.[1];
      return !!file && file.startsWith(projectDir + '/') && (filePath === null || file === filePath);
    };
    const base = (key: string) => copyOf.exec(key)?.[1];
    const own = new Set([...this.drafts.keys()].filter(wanted).map(base));
    for (const [key, text] of [...this.goneCopies]) {
      if (!wanted(key) || own.has(base(key))) continue;
      this.goneCopies.delete(key);
      this.drafts.set(key, text);
    }
    // Named as the drafts folder names them: the path below the project with "__" between folders
    // when that reads back as the path, else escaped after "__%"; the program's own place (no
    // project) answers the copies' keys.
    const named = (relative: string) => {
      const joined = relative.replaceAll('/', '__');
      if (joined.split('__').join('/') === relative) return joined;
      return `__%${relative.replaceAll('%', '%25').replaceAll('/', '%2F')}`;
    };
    return ok(
      [...this.drafts.keys()]
        .filter(wanted)
        .map((key) => (projectDir ? `${named(key.slice(projectDir.length + 1))}.draft.md` : key)),
    );
  };

  /** The program's folder of untitled files. */
  scratchFolder = async (): Promise<string | null> => '/home/w/.cache/kestrane';

  registerOpenFile = async (path: string): Answer<null> => {
    this.#log('registerOpenFile', path);
    return ok(null);
  };
  unregisterOpenFile = async (path: string): Answer<null> => {
    this.#log('unregisterOpenFile', path);
    return ok(null);
  };
  startFileWatcher = async (dirPath: string): Answer<null> => {
    this.#log('startFileWatcher', dirPath);
    return ok(null);
  };
  stopFileWatcher = async (): Answer<null> => {
    this.#log('stopFileWatcher');
    return ok(null);
  };
  broadcastFileRenamed = async (oldPath: string, newPath: string): Answer<null> => {
    this.#log('broadcastFileRenamed', oldPath, newPath);
    return ok(null);
  };
  /** The renames the program made lately, as `renamedTo` answers them (set by a test). */
  readonly renamed = new Map<string, string>();
  renamedTo = async (path: string): Promise<string | null> => this.renamed.get(path) ?? null;
  revealInFileManager = async (path: string): Answer<null> => {
    this.#log('revealInFileManager', path);
    return ok(null);
  };

  createFile = async (parentDir: string, filename: string): Answer<string> => {
    this.#log('createFile', parentDir, filename);
    const path = this.#free(parentDir, filename);
    this.put(path, '');
    return ok(path);
  };

  createDirectory = async (parentDir: string, name: string): Answer<string> => {
    this.#log('createDirectory', parentDir, name);
    const path = this.#free(parentDir, name);
    this.put(path, null);
    return ok(path);
  };

  #free(folder: string, name: string): string {
    const dot = name.lastIndexOf('.');
    const [stem, ext] = dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, ''];
    let candidate = `${folder}/${name}`;
    for (let n = 2; this.entries.has(candidate); n++) candidate = `${folder}/${stem} ${n}${ext}`;
    return candidate;
  }

  #moveTree(from: string, to: string): void {
    for (const [key, text] of [...this.entries]) {
      if (key !== from && !key.startsWith(from + '/')) continue;
      this.entries.delete(key);
      this.entries.set(to + key.slice(from.length), text);
    }
  }

  renameItem = async (oldPath: string, newName: string, allowCollisionBump?: boolean | null): Answer<string> => {
    this.#log('renameItem', oldPath, newName, allowCollisionBump);
    if (!this.entries.has(oldPath)) return fail(`File not found: ${oldPath}`);
    if (/[/\\\0]/.test(newName)) return fail(`Invalid input: Invalid filename: ${newName}`);
    const target = `${oldPath.slice(0, oldPath.lastIndexOf('/'))}/${newName}`;
    if (this.entries.has(target) && target !== oldPath) return fail(`Already exists: ${target}`);
    this.#moveTree(oldPath, target);
    return ok(target);
  };

  moveItem = async (sourcePath: string, targetDir: string): Answer<string> => {
    this.#log('moveItem', sourcePath, targetDir);
    if (targetDir === sourcePath || targetDir.startsWith(sourcePath + '/'))
      return fail('Cannot move a folder into its own descendant');
    const target = this.#free(targetDir, sourcePath.slice(sourcePath.lastIndexOf('/') + 1));
    this.#moveTree(sourcePath, target);
    return ok(target);
  };

  deleteItem = async (path: string): Answer<null> => {
    this.#log('deleteItem', path);
    if (!this.entries.has(path)) return fail(`File not found: ${path}`);
    this.remove(path);
    // The recovery copies of the files deleted go with them.
    for (const key of [...this.drafts.keys()])
      if (/\.~recovery(-2)?$/.test(key) && (key.startsWith(path + '.~') || key.startsWith(path + '/')))
        this.drafts.delete(key);
    return ok(null);
  };

  duplicateFile = async (path: string): Answer<string> => {
    this.#log('duplicateFile', path);
    const text = this.entries.get(path);
    if (text === null) return fail('Cannot duplicate a directory');
    if (text === undefined) return fail(`File not found: ${path}`);
    const dot = path.lastIndexOf('.');
    const copy = `${path.slice(0, dot)} copy${path.slice(dot)}`;
    this.put(copy, text);
    return ok(copy);
  };
}
