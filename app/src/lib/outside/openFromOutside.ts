// Files and folders that reach a window from outside it: the command line of
// the first launch, a second launch, a drop from the desktop, another window
// routing a file here, and the seed a new window is made with.

import type { CliOpenPayload, PendingFile, Result, RouteResult, TextFile } from '../ipc/bindings';
import { baseName, dirName, isInsidePath, isTextFileName } from '../files/paths';
import { takeDrop } from './dropTargets';

/** The back-end commands used here, as the bindings give them. */
export interface OutsideBackend {
  routeSingleFileOpenCmd(
    sourceLabel: string | null,
    path: string,
    line: number | null,
    col: number | null,
    forceNew: boolean,
  ): Promise<RouteResult>;
  submitFileOpenBid(
    bidId: number,
    windowLabel: string,
    canClaim: boolean,
    hasProject: boolean,
  ): Promise<Result<null, string>>;
  getPendingOpenProjects(): Promise<string[]>;
  getPendingOpenFiles(): Promise<PendingFile[]>;
  readFile(path: string, open?: boolean | null): Promise<Result<TextFile, string>>;
  unregisterOpenFile(path: string): Promise<Result<null, string>>;
}

/** What this window shows and can do with a file it takes. */
export interface OutsideWindow {
  label(): string;
  /** The folder open here, or null. */
  projectDir(): string | null;
  /** Whether a folder or a single file is shown. */
  isOpen(): boolean;
  /** Paths of every open tab. */
  tabPaths(): readonly string[];
  enterSingleFileMode(): void;
  hideSidebar(): void;
  /** Opens a tab of the file; `shown` false adds it without showing it (its editor is built when it is first shown). */
  openTab(path: string, file: TextFile, shown?: boolean): void;
  openProject(path: string): Promise<unknown>;
  /** Asks the active editor to jump to a line (on the next frame). */
  gotoLine(line: number): void;
  createWindow(options: NewWindowOptions): Promise<unknown>;
  /** Whether a file opens in a tab (a text file, one a plug-in's page edits, text without an extension). */
  opens(path: string): Promise<boolean>;
  /** Tells the writer that a file from outside is not one the window opens. */
  refuseFile(path: string): void;
  /** Something from the launch is about to open here: a chance to fetch what showing it takes. */
  prepareToOpen?(): void;
}

export interface NewWindowOptions {
  label: string;
  url: string;
  title: string;
  width: number;
  height: number;
}

/** What the shell sends when files are dropped on the window from the desktop. */
export interface DesktopDrop {
  paths: readonly string[];
  /** Those of the paths that are folders. */
  folders?: readonly string[];
  /** Where on the page the drop landed. */
  position?: { x: number; y: number };
}

/** What a new window opens first: its address fragment. */
export interface WindowSeed {
  project?: string;
  file?: string;
  line?: number | null;
  col?: number | null;
}

export interface OutsideEnvironment {
  backend: OutsideBackend;
  window: OutsideWindow;
  now(): number;
  /** A whole number from 0 to 999. */
  random(): number;
  console: Pick<Console, 'warn' | 'error'>;
}

type FileRead = Result<TextFile, string>;

/** A read whose failure is its result, never a rejection. */
/** A read of a file to open in a tab: it is followed as an open file from here on. */
function readQuietly(backend: Pick<OutsideBackend, 'readFile'>, path: string): Promise<FileRead> {
  return backend.readFile(path, true).catch((error: unknown): FileRead => ({ status: 'error', error: String(error) }));
}

/** Whether this window claims `path`, and whether it has a folder open. */
export function bidForFile(
  window: Pick<OutsideWindow, 'projectDir' | 'tabPaths'>,
  path: string,
): { canClaim: boolean; hasProject: boolean } {
  const dir = window.projectDir();
  if (dir !== null) return { canClaim: isInsidePath(path, dir), hasProject: true };
  const tabs = window.tabPaths();
  if (tabs.length > 0) {
    const folder = dirName(path);
    return { canClaim: tabs.some((tab) => dirName(tab) === folder), hasProject: false };
  }
  return { canClaim: true, hasProject: false };
}

/** The address of a new window: "index.html#" and its seed in the order project, file, line, col. */
export function seedAddress(seed: WindowSeed): string {
  const params = new URLSearchParams();
  if (seed.project) params.set('project', seed.project);
  if (seed.file) params.set('file', seed.file);
  if (seed.line) params.set('line', String(seed.line));
  if (seed.col) params.set('col', String(seed.col));
  const query = params.toString();
  return query ? `index.html#${query}` : 'index.html';
}

/** The seed of an address fragment (without "#"); the line only when it is a positive number. */
export function parseSeed(fragment: string): { project: string | null; file: string | null; line: number | null } {
  const params = new URLSearchParams(fragment);
  const line = Number.parseInt(params.get('line') ?? '', 10);
  return {
    project: params.get('project'),
    file: params.get('file'),
    line: Number.isFinite(line) && line > 0 ? line : null,
  };
}

export class OutsideOpens {
  readonly #env: OutsideEnvironment;

  constructor(env: OutsideEnvironment) {
    this.#env = env;
  }

  /** Opens a window seeded with `seed`; a failure is only written to the console. */
  spawnWindow = async (seed: WindowSeed = {}): Promise<void> => {
    const label = `kestrane-${this.#env.now()}-${this.#env.random()}`;
    try {
      await this.#env.window.createWindow({
        label,
        url: seedAddress(seed),
        title: 'Kestrane',
        width: 1200,
        height: 800,
      });
    } catch (error) {
      this.#env.console.error('[cli-open] failed to spawn window:', error);
    }
  };

  /**
   * Opens `path` in the window that claims it, or in a new one. A file a tab
   * cannot hold (a picture, a PDF) is named to the writer here and opened
   * nowhere: it would otherwise show as text, where a save would spoil it.
   */
  routeFileOpen = async (
    path: string,
    line: number | null = null,
    col: number | null = null,
    forceNew = false,
  ): Promise<void> => {
    if (!(await this.#env.window.opens(path))) {
      this.#env.window.refuseFile(path);
      return;
    }
    const result = await this.#env.backend.routeSingleFileOpenCmd(this.#env.window.label(), path, line, col, forceNew);
    if (result.winner_label === null) await this.spawnWindow({ file: path, line, col });
  };

  /** Opens a file in a tab here, then goes to `line`; false when a tab cannot hold it or it cannot be read. */
  openFileInThisWindow = async (path: string, line: number | null = null): Promise<boolean> => {
    if (!(await this.#env.window.opens(path))) return false;
    return this.#openFile(path, line);
  };

  async #openFile(path: string, line: number | null): Promise<boolean> {
    const { backend, window } = this.#env;
    const read = await backend.readFile(path, true);
    if (read.status === 'error') return false;
    if (!window.isOpen()) {
      window.enterSingleFileMode();
      window.hideSidebar();
    }
    window.openTab(path, read.data);
    if (line !== null && line > 0) window.gotoLine(line);
    return true;
  }

  /** Answers a bid request of the router; failures never reach the caller. */
  onBidRequest = async ({ bid_id, path }: { bid_id: number; path: string }): Promise<void> => {
    const { canClaim, hasProject } = bidForFile(this.#env.window, path);
    try {
      await this.#env.backend.submitFileOpenBid(bid_id, this.#env.window.label(), canClaim, hasProject);
    } catch (error) {
      this.#env.console.warn('[file-route] submitFileOpenBid failed:', error);
    }
  };

  /** A file the router gave this window. */
  onDeliver = async (delivery: { path: string; line: number | null; target_label: string | null }): Promise<void> => {
    if (delivery.target_label && delivery.target_label !== this.#env.window.label()) return;
    await this.openFileInThisWindow(delivery.path, delivery.line);
  };

  /** What a second launch named: every folder in a new window, then each file routed. */
  onCliOpen = async (payload: CliOpenPayload): Promise<void> => {
    if (payload.target_label && payload.target_label !== this.#env.window.label()) return;
    for (const project of payload.folders) await this.spawnWindow({ project });
    for (const file of payload.files) await this.#routeLogged(file.path, file.line, file.col, payload.force_new_window);
  };

  // One file that cannot be routed must not keep the others from opening.
  async #routeLogged(path: string, line: number | null, col: number | null, forceNew: boolean): Promise<void> {
    try {
      await this.routeFileOpen(path, line, col, forceNew);
    } catch (error) {
      this.#env.console.error('[cli-open] routing failed:', path, error);
    }
  }

  /**
   * Paths dropped on the window from the desktop, in order: each folder
   * opens as a project, here when this window shows nothing yet, otherwise
   * in a new window; each file is routed (one that is not text is named to
   * the writer and left alone). A part of the page that takes drops where
   * this one landed gets the paths instead.
   */
  onDrop = async ({ paths, folders = [], position }: DesktopDrop): Promise<void> => {
    // A part of the page under the drop (the publish dialog's cover, an
    // editor taking pictures) may take the files itself.
    const left = typeof document !== 'undefined' ? takeDrop(paths, position) : paths;
    for (const path of left) {
      if (folders.includes(path)) {
        if (this.#env.window.isOpen()) await this.spawnWindow({ project: path });
        else await this.#env.window.openProject(path);
      } else {
        await this.#routeLogged(path, null, null, false);
      }
    }
  };

  /** What the first launch named: the first folder here, the others in new windows, then the files. */
  takePendingOpens = async (): Promise<void> => {
    try {
      const { backend } = this.#env;
      // Both queues at once: the opens still follow in order, a round trip sooner.
      const [projects, files] = await Promise.all([backend.getPendingOpenProjects(), backend.getPendingOpenFiles()]);
      const [first, ...rest] = projects;
      if (first !== undefined || files.length > 0) this.#env.window.prepareToOpen?.();
      const early = first !== undefined ? this.#readEarly(files, first) : new Map<string, Promise<FileRead>>();
      if (first !== undefined) await this.#env.window.openProject(first);
      for (const project of rest) await this.spawnWindow({ project });
      await this.#openLaunchFiles(files, early);
    } catch {
      // The queues are a convenience: nothing is lost but the open itself.
    }
  };

  /**
   * The launch's files that will open in the project's folder, read while the
   * project opens rather than after it: the first chapter then waits on the
   * slower of the two, not on both in turn. Only files that open in a tab by
   * their name and lie in the folder (as the window will claim them) are
   * read; one found otherwise later is not opened from here.
   */
  #readEarly(files: readonly PendingFile[], folder: string): Map<string, Promise<FileRead>> {
    const early = new Map<string, Promise<FileRead>>();
    if (files.slice(0, -1).some((file) => file.line !== null && file.line > 0)) return early;
    for (const { path } of files) {
      if (early.has(path) || !isTextFileName(baseName(path)) || !isInsidePath(path, folder)) continue;
      early.set(path, readQuietly(this.#env.backend, path));
    }
    return early;
  }

  /**
   * The first launch's files. Those this window claims go to it whatever
   * the router hears from other windows (the asking window wins when it
   * claims), so they are read here at once, all together, and their tabs
   * join the pane in one step with the last one shown: the row of tabs
   * changes once, and an editor is built for the tab the writer sees, not
   * for each tab on the way. The others are routed, one after the other.
   * A file to be shown at a line, other than the last, sends every file
   * through the router as any other open (each tab shown in turn, so the
   * jump reaches its editor).
   */
  async #openLaunchFiles(
    files: readonly PendingFile[],
    early: ReadonlyMap<string, Promise<FileRead>> = new Map(),
  ): Promise<void> {
    const { backend, window } = this.#env;
    const atLine = (file: PendingFile) => file.line !== null && file.line > 0;
    if (files.slice(0, -1).some(atLine)) {
      for (const file of files) await this.routeFileOpen(file.path, file.line, file.col);
      return;
    }
    const mine: { file: PendingFile; read: Promise<FileRead> }[] = [];
    const others: PendingFile[] = [];
    for (const file of files) {
      if (!(await window.opens(file.path))) {
        window.refuseFile(file.path);
        continue;
      }
      // The files claimed so far count as open here, as their tabs would.
      const claimed = mine.map((m) => m.file.path);
      const bid = bidForFile(
        { projectDir: () => window.projectDir(), tabPaths: () => [...window.tabPaths(), ...claimed] },
        file.path,
      );
      if (!bid.canClaim) {
        others.push(file);
        continue;
      }
      mine.push({ file, read: early.get(file.path) ?? readQuietly(backend, file.path) });
    }
    // A file read early that this window did not take is no longer followed here.
    for (const [path, read] of early) {
      if (mine.some((m) => m.file.path === path)) continue;
      void read.then((result) => {
        if (result.status === 'ok') backend.unregisterOpenFile(path).catch(() => undefined);
      });
    }
    const opened: { file: PendingFile; text: TextFile }[] = [];
    for (const { file, read } of mine) {
      const result = await read;
      if (result.status === 'ok') opened.push({ file, text: result.data });
    }
    if (opened.length > 0) {
      if (!window.isOpen()) {
        window.enterSingleFileMode();
        window.hideSidebar();
      }
      opened.forEach(({ file, text }, index) => window.openTab(file.path, text, index === opened.length - 1));
      const last = opened[opened.length - 1].file;
      if (atLine(last)) window.gotoLine(last.line as number);
    }
    // A file another window claims, or none, goes through the router.
    for (const file of others) await this.#routeLogged(file.path, file.line, file.col, false);
  }

  /**
   * Opens what the window's address fragment names (a file only when a tab
   * can hold it, as everywhere else); returns whether it named anything, in which
   * case the caller drops the fragment so that a reload does not open it again.
   */
  consumeSeed = async (fragment: string): Promise<boolean> => {
    if (fragment === '') return false;
    const seed = parseSeed(fragment);
    if (seed.project !== null) await this.#env.window.openProject(seed.project);
    if (seed.file !== null) {
      if (await this.#env.window.opens(seed.file)) await this.#openFile(seed.file, seed.line);
      else this.#env.window.refuseFile(seed.file);
    }
    return seed.project !== null || seed.file !== null;
  };
}
