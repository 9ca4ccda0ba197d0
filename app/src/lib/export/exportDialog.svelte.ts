// The export dialog's state and actions, without the dialog: Pandoc's
// status, the format, where the file goes, the writer's extra Pandoc options,
// and one export run at a time with its outcome; the writer may stop it.

import { writeOpen, type OpenEditors } from '../documents/saveOpen';
import { extensionPattern, markdownExtensions } from '../files/paths';
import { sortEntries, type SortMode } from '../files/sort';
import type { FileEntry, PandocStatus, Result } from '../ipc/bindings';

export type ExportFormat = 'html' | 'pdf' | 'docx' | 'epub';

/** The formats Pandoc makes for an export, in the order the dialog lists them. */
export const EXPORT_FORMATS: readonly ExportFormat[] = ['html', 'pdf', 'docx', 'epub'];

/** What the dialog asks of the back end and the shell; tests pass their own. */
export interface ExportBackend {
  checkPandoc(): Promise<Result<PandocStatus, string>>;
  listDirectory(path: string, showHidden?: boolean | null): Promise<Result<FileEntry[], string>>;
  exportProject(
    inputFiles: string[],
    outputPath: string,
    format: string,
    extraArgs: string[],
  ): Promise<Result<string, string>>;
  /** Stops the calling window's running export (Pandoc is ended); nothing when none runs. */
  cancelExport(): Promise<Result<null, string>>;
  revealInFileManager(path: string): Promise<Result<null, string>>;
  chooseFolder(start: string | null): Promise<string | null>;
  /**
   * Writes the unsaved text of those of `files` that are open, through the
   * window's save service: Pandoc reads the files from the disk. Resolves
   * with the files as they are named after the saves, or with the first one
   * whose text could not be written (`detail` null: it changed on disk
   * meanwhile, and the writer is asked about it).
   */
  saveOpen?(files: string[]): Promise<SavedFiles>;
}

/** The outcome of `saveOpen`. */
export type SavedFiles = { ok: true; files: string[] } | { ok: false; name: string; detail: string | null };

/** The part of a window's open documents `saveOpenFiles` needs. */
export interface OpenFiles extends OpenEditors<{ path: string; dirty: boolean }> {
  documents: { get(path: string): { path: string; dirty: boolean } | undefined };
  findAllByPath(path: string): { id: string }[];
}

/** `saveOpen` over a window's open documents. */
export async function saveOpenFiles(open: OpenFiles, files: string[]): Promise<SavedFiles> {
  const docs = files.map((file) => open.documents.get(file));
  const tabs = files.flatMap((file) => open.findAllByPath(file).map((tab) => tab.id));
  const unwritten = await writeOpen(
    open,
    tabs,
    docs.filter((doc) => doc !== undefined),
  );
  if (unwritten) return { ok: false, ...unwritten };
  // A save may have given its file a new name (after its first heading).
  return { ok: true, files: docs.map((doc, i) => doc?.path ?? files[i]) };
}

const MANUSCRIPT = extensionPattern(markdownExtensions());
/** A project larger than this is not walked further. */
const MAX_FILES = 5000;

/**
 * The project's manuscripts in the order the file tree shows them: each
 * folder's entries sorted by the tree's order, a folder's files where the
 * folder stands. Hidden entries (the program's own folder among them) and
 * the copies kept of other versions of a file are left out.
 */
export async function collectManuscripts(
  list: ExportBackend['listDirectory'],
  root: string,
  sortMode: SortMode,
): Promise<string[]> {
  const found: string[] = [];
  async function walk(folder: string, depth: number): Promise<void> {
    const listed = await list(folder, false);
    if (listed.status === 'error') throw new Error(listed.error);
    for (const entry of sortEntries(listed.data, sortMode)) {
      if (found.length >= MAX_FILES) return;
      if (entry.name.startsWith('.')) continue;
      if (entry.is_dir) {
        if (depth < 16) await walk(entry.path, depth + 1);
      } else if (MANUSCRIPT.test(entry.name) && !entry.is_copy) {
        found.push(entry.path);
      }
    }
  }
  await walk(root, 0);
  return found;
}

/** A path relative to the project folder with "/" between its parts, as the outline lists it. */
function projectRelative(projectDir: string, path: string): string {
  const root = projectDir.replace(/[/\\]+$/, '');
  const inside = path.startsWith(`${root}/`) || path.startsWith(`${root}\\`) ? path.slice(root.length + 1) : path;
  return inside.replace(/\\/g, '/');
}

/** An outline entry as a relative path to compare: "./" and repeated or leading slashes dropped. */
function outlineKey(entry: string): string {
  return entry
    .replace(/\\/g, '/')
    .split('/')
    .filter((part) => part !== '' && part !== '.')
    .join('/');
}

/**
 * The manuscripts in the reading order of the project's outline (paths
 * relative to the project folder): those it lists first, in its order, then
 * the rest in the order given. Entries naming no manuscript are passed over.
 */
export function inOutlineOrder(files: readonly string[], projectDir: string, outline: readonly string[]): string[] {
  const first = outlineFiles(files, projectDir, outline);
  return [...first, ...files.filter((file) => !first.includes(file))];
}

/** The manuscripts the outline lists, in its order; entries naming no manuscript are passed over. */
export function outlineFiles(files: readonly string[], projectDir: string, outline: readonly string[]): string[] {
  const byKey = new Map(files.map((file) => [projectRelative(projectDir, file), file]));
  const first: string[] = [];
  for (const entry of outline) {
    const file = byKey.get(outlineKey(entry));
    if (file !== undefined && !first.includes(file)) first.push(file);
  }
  return first;
}

/** One manuscript in the dialog's list: whether it goes into the export. */
export interface ExportEntry {
  path: string;
  /** The path inside the project, as the list shows it. */
  label: string;
  included: boolean;
}

/** What the writer chose at each project's last export, kept in the page's local storage. */
export const EXPORT_CHOICES_KEY = 'kestrane-export-choices';
/** How many projects' choices are kept; the longest unused go first. */
const REMEMBERED_PROJECTS = 100;

/** The page's local storage, or null where there is none; may throw. */
export type ChoiceStorage = () => Pick<Storage, 'getItem' | 'setItem'> | null;

/**
 * A project's last export: the folder, the files left out and the files put
 * in (paths inside the project).
 */
export interface ExportChoice {
  folder: string;
  leftOut: string[];
  /** Kept since the outline decides what is ticked: files outside it the writer ticked. */
  chosen?: string[];
}

const strings = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((p): p is string => typeof p === 'string') : [];

function asChoice(value: unknown): ExportChoice | null {
  if (value === null || typeof value !== 'object') return null;
  const { folder, leftOut, chosen } = value as Record<string, unknown>;
  if (typeof folder !== 'string') return null;
  return { folder, leftOut: strings(leftOut), ...(Array.isArray(chosen) ? { chosen: strings(chosen) } : {}) };
}

/**
 * Whether a manuscript is ticked when the dialog opens: as the writer left it
 * at the project's last export; otherwise, where the outline lists any of the
 * manuscripts, when the outline lists it; without one, always.
 */
export function tickedAtStart(label: string, inOutline: boolean | null, last: ExportChoice | null): boolean {
  if (last?.leftOut.includes(label)) return false;
  if (last?.chosen?.includes(label)) return true;
  return inOutline ?? true;
}

/** Each project's last export folder and the files the writer left out of it. */
export class ExportChoices {
  readonly #storage: ChoiceStorage;

  constructor(storage: ChoiceStorage) {
    this.#storage = storage;
  }

  #read(): Record<string, ExportChoice> {
    try {
      const parsed: unknown = JSON.parse(this.#storage()?.getItem(EXPORT_CHOICES_KEY) ?? '{}');
      if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) return {};
      const out: Record<string, ExportChoice> = {};
      for (const [project, value] of Object.entries(parsed)) {
        const choice = asChoice(value);
        if (choice) out[project] = choice;
      }
      return out;
    } catch {
      return {};
    }
  }

  /** The project's last export, or null. */
  of(projectDir: string): ExportChoice | null {
    return this.#read()[projectDir] ?? null;
  }

  remember(projectDir: string, choice: ExportChoice): void {
    const all = this.#read();
    delete all[projectDir];
    all[projectDir] = choice;
    const kept = Object.entries(all).slice(-REMEMBERED_PROJECTS);
    try {
      this.#storage()?.setItem(EXPORT_CHOICES_KEY, JSON.stringify(Object.fromEntries(kept)));
    } catch {
      // no storage: the next export starts in the project folder with every file in
    }
  }
}

/** The page's own, kept in its local storage. */
export const exportChoices = new ExportChoices(() => (typeof localStorage === 'undefined' ? null : localStorage));

/**
 * The extra options as Pandoc receives them: split at white space, with
 * single or double quotes keeping spaces inside one option. Null when a
 * quote is left open.
 */
export function splitArguments(text: string): string[] | null {
  const out: string[] = [];
  let current = '';
  let started = false;
  let quote: '"' | "'" | null = null;
  for (const char of text) {
    if (quote) {
      if (char === quote) quote = null;
      else current += char;
    } else if (char === '"' || char === "'") {
      quote = char;
      started = true;
    } else if (/\s/.test(char)) {
      if (started) out.push(current);
      current = '';
      started = false;
    } else {
      current += char;
      started = true;
    }
  }
  if (quote) return null;
  if (started) out.push(current);
  return out;
}

/** A file name without the characters no file name may hold; "export" when nothing is left. */
export function safeFileName(name: string): string {
  const cleaned = name
    .replace(/[/\\\0]/g, ' ')
    .trim()
    .replace(/^\.+/, '');
  return cleaned === '' ? 'export' : cleaned;
}

/**
 * The book's title as Pandoc takes it: the one the writer gave, else the
 * project's name (none when both are empty). A chapter's own front-matter title stays that chapter's
 * heading (the back end makes it one); the book's title is set over it.
 */
export function titleArguments(title: string, projectName: string, extra: readonly string[] = []): string[] {
  const chosen = (title.trim() || projectName.trim()).replace(/\s+/g, ' ');
  // Pandoc joins two titles given on its command line into one: the writer's own option decides alone.
  return chosen === '' || setsTitle(extra) ? [] : [`--metadata=title:${chosen}`];
}

/** Whether the writer's own options set the title ("--metadata=title:…", "-M title=…", "-Mtitle:…"). */
export function setsTitle(extra: readonly string[]): boolean {
  const isTitle = (value: string) => /^title([:=]|$)/.test(value);
  return extra.some((argument, i) => {
    const attached = /^(?:--metadata=|-M)(.+)$/.exec(argument);
    if (attached) return isTitle(attached[1]);
    return (argument === '--metadata' || argument === '-M') && isTitle(extra[i + 1] ?? '');
  });
}

export type ExportPhase = 'editing' | 'running' | 'done' | 'failed' | 'stopped';

/** Why the dialog did not start an export, or the export failed: a translation key (with what it names), or the back end's own text. */
export type ExportProblem = { key: string; params?: Record<string, string> } | { text: string };

/**
 * The back end's failures that the dialog says in the writer's language, by
 * the shape of their English text: what they name (a file, the system's
 * reason, Pandoc's own words) is kept as it came. The first that fits.
 */
const FAILURES: readonly (readonly [RegExp, string, readonly string[]])[] = [
  [
    /^No book was written: where its pictures lie could not be checked \(close some programs and export again\): ([\s\S]*)$/,
    'export.picturesUnchecked',
    ['detail'],
  ],
  [
    /^No book was written: it could not be cut back into its chapters, and two of them show different pictures named: ([\s\S]*)$/,
    'export.picturesMixed',
    ['detail'],
  ],
  [
    /^No book was written: its pictures are over 20000 files or 2 GiB in all, more than an export copies; the first past that: ([\s\S]*)$/,
    'export.picturesTooMany',
    ['detail'],
  ],
  [/^Pandoc error: stopped after (\d+) min without finishing$/, 'export.pandocTimedOut', ['minutes']],
  [
    /^Pandoc error: the front matter of ([\s\S]+) cannot be read, at its line (\d+): ([\s\S]*)$/,
    'export.frontMatterRefused',
    ['path', 'line', 'detail'],
  ],
  [
    /^Pandoc error: the front matter of ([\s\S]+) cannot be read: ([\s\S]*)$/,
    'export.frontMatterUnread',
    ['path', 'detail'],
  ],
  [/^Pandoc error: ([\s\S]*)$/, 'export.pandocFailed', ['detail']],
  [
    /^Pandoc not found\. Install Pandoc from (\S+) or set the binary path in Settings → Editor → Pandoc\.$/,
    'export.pandocGone',
    ['address'],
  ],
  [/^Invalid input: Forbidden argument in extra_args: ([\s\S]*)$/, 'export.optionRefused', ['detail']],
  [
    /^Invalid input: ([\s\S]+) makes Pandoc print its own information and stop without a book: take it out of the extra options$/,
    'export.optionPrints',
    ['option'],
  ],
  [/^Invalid input: ([\s\S]+) needs a value after it in the extra options$/, 'export.optionBare', ['option']],
  [
    /^IO error: ([\s\S]+), which (--[a-z-]+) names, is not in the project \(a file outside it is named by its full path\)$/,
    'export.optionFileMissing',
    ['path', 'option'],
  ],
  [
    /^IO error: ([\s\S]+), which the extra options add to the book, is not in the project \(a file outside it is named by its full path\)$/,
    'export.inputFileMissing',
    ['path'],
  ],
  [/^IO error: ([\s\S]+) is not UTF-8 text$/, 'export.notText', ['path']],
  [/^IO error: cannot read ([\s\S]+): ([^:]+)$/, 'export.cannotRead', ['path', 'reason']],
  [/^IO error: the output folder ([\s\S]+) cannot be used: ([^:]+)$/, 'export.folderUnusable', ['path', 'reason']],
  [/^IO error: the output folder ([\s\S]+) is not a folder$/, 'export.folderNotFolder', ['path']],
  [/^IO error: cannot write to the output folder ([\s\S]+): ([^:]+)$/, 'export.folderReadOnly', ['path', 'reason']],
  [/^IO error: the output ([\s\S]+) is a folder$/, 'export.outputIsFolder', ['path']],
];

/** The problem an export's failure text is. */
export function exportFailure(text: string): ExportProblem {
  for (const [shape, key, names] of FAILURES) {
    const match = shape.exec(text);
    if (match) return { key, params: Object.fromEntries(names.map((name, i) => [name, match[i + 1]])) };
  }
  return { text };
}

export class ExportDialog {
  format = $state<ExportFormat>('html');
  folder = $state('');
  fileName = $state('');
  /** The book's title: the project's name unless the writer gives another. */
  title = $state('');
  extra = $state('');
  /** Null while Pandoc is being looked for. */
  pandoc = $state.raw<PandocStatus | null>(null);
  /** Why Pandoc could not be looked for (the system's words), when the check failed. */
  pandocProblem = $state<string | null>(null);
  phase = $state<ExportPhase>('editing');
  /** The writer asked the running export to stop; its outcome is still to come. */
  stopping = $state(false);
  /** A stop on its way to the back end. */
  #cancelling = false;
  problem = $state.raw<ExportProblem | null>(null);
  /** The file the last successful export made. */
  written = $state('');
  /** The manuscripts in reading order, each to be left in or out; null until listed. */
  entries = $state<ExportEntry[] | null>(null);

  readonly #backend: ExportBackend;
  readonly #projectDir: string;
  readonly #sortMode: () => SortMode;
  readonly #outline: readonly string[];
  readonly #choices: ExportChoices | null;
  readonly #projectName: string;

  constructor(
    backend: ExportBackend,
    projectDir: string,
    projectName: string,
    sortMode: () => SortMode,
    outline: readonly string[] = [],
    choices: ExportChoices | null = null,
  ) {
    this.#backend = backend;
    this.#projectDir = projectDir;
    this.#sortMode = sortMode;
    this.#outline = outline;
    this.#choices = choices;
    this.folder = choices?.of(projectDir)?.folder ?? projectDir;
    this.fileName = safeFileName(projectName);
    this.title = projectName;
    this.#projectName = projectName;
  }

  /** The manuscripts that go in, in order. */
  get chosen(): string[] {
    return (this.entries ?? []).filter((entry) => entry.included).map((entry) => entry.path);
  }

  /**
   * Lists the project's manuscripts in reading order, each in unless the
   * writer left it out of the project's last export; a failure becomes the problem.
   */
  async listFiles(): Promise<void> {
    try {
      const found = await collectManuscripts(this.#backend.listDirectory, this.#projectDir, this.#sortMode());
      const last = this.#choices?.of(this.#projectDir) ?? null;
      const listed = new Set(outlineFiles(found, this.#projectDir, this.#outline));
      this.entries = inOutlineOrder(found, this.#projectDir, this.#outline).map((path) => {
        const label = projectRelative(this.#projectDir, path);
        return { path, label, included: tickedAtStart(label, listed.size > 0 ? listed.has(path) : null, last) };
      });
    } catch (error) {
      this.#fail({ text: error instanceof Error ? error.message : String(error) });
    }
  }

  get outputPath(): string {
    const folder = this.folder.endsWith('/') && this.folder.length > 1 ? this.folder.slice(0, -1) : this.folder;
    return `${folder}/${safeFileName(this.fileName)}.${this.format}`;
  }

  get busy(): boolean {
    return this.phase === 'running';
  }

  /** Whether the dialog may start an export now. */
  get canExport(): boolean {
    return !this.busy && this.pandoc?.available === true && this.folder.trim() !== '';
  }

  async checkPandoc(): Promise<void> {
    const result = await this.#backend.checkPandoc();
    this.pandoc = result.status === 'ok' ? result.data : { available: false, version: null };
    this.pandocProblem = result.status === 'ok' ? null : result.error;
  }

  async chooseFolder(): Promise<void> {
    if (this.busy) return;
    const chosen = await this.#backend.chooseFolder(this.folder || this.#projectDir);
    if (chosen) this.folder = chosen;
  }

  /** Runs one export; its outcome becomes the phase. */
  async run(): Promise<void> {
    if (!this.canExport) return;
    const extra = splitArguments(this.extra);
    if (extra === null) {
      this.#fail({ key: 'export.openQuote' });
      return;
    }
    this.phase = 'running';
    this.problem = null;
    this.stopping = false;
    try {
      if (this.entries === null) await this.listFiles();
      if (this.entries === null) return; // the listing failed: its reason is shown
      if (this.entries.length === 0) {
        this.#fail({ key: 'export.noManuscripts' });
        return;
      }
      let files = this.chosen;
      if (files.length === 0) {
        this.#fail({ key: 'export.noneChosen' });
        return;
      }
      // The book is made of the files on the disk: the writer's unsaved typing goes there first.
      const saved: SavedFiles = this.#backend.saveOpen ? await this.#backend.saveOpen(files) : { ok: true, files };
      if (!saved.ok) {
        this.#fail(
          saved.detail === null
            ? { key: 'export.changedOnDisk', params: { name: saved.name } }
            : { key: 'export.notSaved', params: { name: saved.name, detail: saved.detail } },
        );
        return;
      }
      files = saved.files;
      const output = this.outputPath;
      const folder = this.folder;
      if (this.stopping) {
        this.phase = 'stopped';
        return;
      }
      // The back end has Pandoc look for the chapters' pictures in their folders.
      const result = await this.#backend.exportProject(files, output, this.format, [
        ...titleArguments(this.title, this.#projectName, extra),
        ...extra,
      ]);
      if (result.status === 'error') {
        // One outcome: an export that failed once the writer stopped it was stopped.
        if (this.stopping) this.phase = 'stopped';
        else this.#fail(exportFailure(result.error));
        return;
      }
      const leftOut = this.entries.filter((entry) => !entry.included).map((entry) => entry.label);
      const chosen = this.entries.filter((entry) => entry.included).map((entry) => entry.label);
      this.#choices?.remember(this.#projectDir, { folder, leftOut, chosen });
      this.written = output;
      this.phase = 'done';
    } catch (error) {
      this.#fail({ text: error instanceof Error ? error.message : String(error) });
    }
  }

  /**
   * Stops the running export. The export's own outcome still decides the
   * phase: "stopped", or "done" when Pandoc had finished first.
   */
  async stop(): Promise<void> {
    if (!this.busy || this.#cancelling) return;
    this.stopping = true;
    // A stop that reached the back end before the export had begun there
    // found nothing to stop: the writer's next Stop asks again.
    this.#cancelling = true;
    try {
      await this.#backend.cancelExport();
    } finally {
      this.#cancelling = false;
    }
  }

  /** Shows the exported file in the system's file manager; the failure's text, or null. */
  async reveal(): Promise<string | null> {
    if (!this.written) return null;
    const result = await this.#backend.revealInFileManager(this.written);
    return result.status === 'error' ? result.error : null;
  }

  /** Back to the form after a finished export, to make another. */
  again(): void {
    if (this.phase === 'done') this.phase = 'editing';
  }

  #fail(problem: ExportProblem): void {
    this.problem = problem;
    this.phase = 'failed';
  }
}

/** Whether the window shows the export dialog (the window's composition holds one). */
export interface ExportRequest {
  open: boolean;
}
