import { commands, type Result, type SearchMatch } from '../../lib/ipc/bindings';
import type { LineSpan } from '../../lib/editor/session';
import { GOTO_LINE_EVENT, type GotoLineDetail } from '../documents/editorPanes.svelte';
import type { NoticeStore } from '../window/notices.svelte';
import type { TabsBackend, TabsStore } from '../documents/tabs.svelte';
import type { WorkspaceView } from '../documents/workspace.svelte';

export interface SearchTimers {
  set(callback: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

/** What the project-search panel needs from the window; tests pass their own. */
export interface ProjectSearchEnvironment {
  search(dirPath: string, query: string): Promise<Result<SearchMatch[], string>>;
  projectDir(): string | null;
  /** Shows the file in the active pane (its tab, or a new one); false when it could not be read. */
  showFile(path: string): Promise<boolean>;
  /** Makes the active editor select a match (UTF-16 units of a 1-based line) and bring it to the middle. */
  gotoLine(line: number, span: LineSpan): void;
  /** Tells the writer a chosen match could not be opened. */
  openFailed(path: string): void;
  timers: SearchTimers;
}

export const SEARCH_DELAY_MS = 300;
export const GOTO_DELAY_MS = 100;

/**
 * The project-search panel: open or closed, the query, and the matches of
 * the latest query. Each search carries a number and only the answer to the
 * newest one is taken, so a slow answer to an older query never replaces the
 * list of the query in the field.
 */
export class ProjectSearch {
  isOpen = $state(false);
  query = $state('');
  results = $state.raw<SearchMatch[]>([]);
  searching = $state(false);
  /** Why the latest search could not finish (the back end's error text); null when it did. */
  error = $state<string | null>(null);
  #timer: unknown = null;
  #latest = 0;
  readonly #env: ProjectSearchEnvironment;

  constructor(env: ProjectSearchEnvironment) {
    this.#env = env;
  }

  open = (): void => {
    this.isOpen = true;
  };

  close = (): void => {
    this.#cancel();
    this.isOpen = false;
    this.query = '';
    this.results = [];
  };

  setQuery = (query: string): void => {
    this.query = query;
    this.#cancel();
    if (query.trim() === '') {
      this.results = [];
      return;
    }
    this.#timer = this.#env.timers.set(() => {
      this.#timer = null;
      void this.#run(query.trim());
    }, SEARCH_DELAY_MS);
  };

  /** Drops the pending search and makes any answer in flight stale. */
  #cancel(): void {
    if (this.#timer !== null) this.#env.timers.clear(this.#timer);
    this.#timer = null;
    this.#latest++;
    this.searching = false;
    this.error = null;
  }

  async #run(query: string): Promise<void> {
    const ticket = ++this.#latest;
    const dir = this.#env.projectDir();
    if (dir === null) {
      this.results = [];
      return;
    }
    this.searching = true;
    let rows: SearchMatch[] = [];
    let failure: string | null = null;
    try {
      const answer = await this.#env.search(dir, query);
      if (answer.status === 'ok') rows = answer.data;
      else failure = answer.error;
    } catch (error) {
      failure = error instanceof Error ? error.message : String(error);
    }
    if (ticket !== this.#latest) return;
    // A search that could not finish shows no rows: what it found is not all there is.
    this.results = rows;
    this.error = failure;
    this.searching = false;
  }

  /** Opens the file of a match and, a moment later, selects the match in the middle of the view; the panel closes at once. */
  openMatch = async (
    match: Pick<SearchMatch, 'file_path' | 'line_number' | 'match_start' | 'match_end'>,
  ): Promise<void> => {
    this.close();
    if (!(await this.#env.showFile(match.file_path))) {
      this.#env.openFailed(match.file_path);
      return;
    }
    const span = { start: match.match_start, end: match.match_end };
    this.#env.timers.set(() => this.#env.gotoLine(match.line_number, span), GOTO_DELAY_MS);
  };
}

/** Activates a tab of `path`, or reads the file, as one the watcher follows, into a new tab of the active pane. */
export async function showFileInTabs(
  tabs: TabsStore,
  backend: Pick<TabsBackend, 'readFile'>,
  path: string,
): Promise<boolean> {
  const open = tabs.findByPath(path);
  if (open) {
    tabs.activateTab(open.id);
    return true;
  }
  const read = await backend.readFile(path, true);
  if (read.status === 'error') return false;
  tabs.openTab(path, read.data);
  return true;
}

/** The window's environment of its project search: the back end, its tabs and the page's timers. */
export function pageProjectSearchEnvironment(parts: {
  workspace: WorkspaceView;
  tabs: TabsStore;
  notices: NoticeStore;
}): ProjectSearchEnvironment {
  return {
    search: (dirPath, query) => commands.searchInProject(dirPath, query),
    projectDir: () => parts.workspace.projectDir,
    showFile: (path) => showFileInTabs(parts.tabs, commands, path),
    gotoLine: (line, span) =>
      window.dispatchEvent(new CustomEvent<GotoLineDetail>(GOTO_LINE_EVENT, { detail: { line, span } })),
    openFailed: (path) => parts.notices.show('search.openFailed', { path }),
    timers: {
      set: (callback, ms) => setTimeout(callback, ms),
      clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    },
  };
}
