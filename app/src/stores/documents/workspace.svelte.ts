/** The two panes a window can show. */
export type PaneId = 'pane-1' | 'pane-2';

/** An open document as the layout shows it. */
export interface OpenTab {
  id: string;
  filePath: string;
  fileName: string;
  isDirty: boolean;
}

/** A pane as the layout shows it. */
export interface PaneView {
  id: PaneId;
  activeTab: OpenTab | null;
}

/** What the editor of a pane reports for the status bar. */
export interface PaneStats {
  words: number;
  line: number;
  col: number;
}

/** Where a file dragged from the sidebar was dropped. */
export type DropTarget = PaneId | 'split-right';

/** A pane of the tabs store, as the view reads it. */
interface SourcePane {
  readonly id: PaneId;
  readonly tabs: readonly {
    readonly id: string;
    readonly filePath: string;
    readonly fileName: string;
    readonly isDirty: boolean;
  }[];
  readonly activeTabId: string | null;
}

/** The owners the view reads: the project store, the tabs store and the project tree. */
export interface WorkspaceSources {
  project: {
    readonly dirPath: string | null;
    readonly name: string;
    readonly singleFileMode: boolean;
    readonly config: { readonly writing: { readonly daily_goal: number } } | null;
  };
  tabs: {
    readonly panes: readonly SourcePane[];
    readonly activePaneId: PaneId;
    readonly splitActive: boolean;
    setActivePane(id: string): void;
  };
  tree: {
    /** Raised by every change of the tree. */
    readonly revision: number;
    findNode(path: string): { readonly is_dir: boolean; readonly size: number } | undefined;
  };
}

const NO_PANES: readonly SourcePane[] = [{ id: 'pane-1', tabs: [], activeTabId: null }];

/**
 * What the window has open, as the shell's layout reads it: the project (or
 * single file) and the panes with their active tabs. It holds nothing of its
 * own: every value is read from the project store, the tabs store and the
 * tree it is built on.
 */
export class WorkspaceView {
  readonly #sources: WorkspaceSources;
  /**
   * Opens a file dropped on a pane, or turns the split on and opens it in
   * "pane-2"; the file workspace provides it.
   */
  dropFile: ((target: DropTarget, path: string) => void) | null = null;

  constructor(sources: WorkspaceSources) {
    this.#sources = sources;
  }

  /** Folder of the open project; null in single-file mode and when nothing is open. */
  get projectDir(): string | null {
    return this.#sources.project.dirPath ?? null;
  }
  get projectName(): string {
    const project = this.#sources.project;
    return project && project.dirPath !== null ? project.name : '';
  }
  get singleFileMode(): boolean {
    return this.#sources.project.singleFileMode ?? false;
  }
  /** `daily_goal` of the project's writing settings, when the project has one. */
  get dailyGoal(): number | undefined {
    return this.#sources.project.config?.writing.daily_goal;
  }

  readonly panes: PaneView[] = $derived(this.#readPanes());

  #readPanes(): PaneView[] {
    return (this.#sources.tabs.panes ?? NO_PANES).map((pane) => {
      const active = pane.tabs.find((tab) => tab.id === pane.activeTabId);
      return {
        id: pane.id,
        activeTab: active
          ? { id: active.id, filePath: active.filePath, fileName: active.fileName, isDirty: active.isDirty }
          : null,
      };
    });
  }

  get activePaneId(): PaneId {
    return this.#sources.tabs.activePaneId ?? 'pane-1';
  }
  get splitActive(): boolean {
    return this.#sources.tabs.splitActive ?? false;
  }

  /** A folder or a single file is open. */
  get isOpen(): boolean {
    return this.projectDir !== null || this.singleFileMode;
  }

  /** The pane with `activePaneId`, else the first. */
  get activePane(): PaneView {
    return this.panes.find((pane) => pane.id === this.activePaneId) ?? this.panes[0];
  }

  get activeTab(): OpenTab | null {
    return this.activePane.activeTab;
  }

  pane(id: PaneId): PaneView | undefined {
    return this.panes.find((pane) => pane.id === id);
  }

  setActivePane = (id: PaneId): void => {
    if (this.pane(id)) this.#sources.tabs.setActivePane(id);
  };

  /** The size in bytes of a file of the project, as far as the tree has listed it. */
  fileSize(path: string): number | undefined {
    const tree = this.#sources.tree;
    void tree.revision;
    const node = tree.findNode(path);
    return node && !node.is_dir ? node.size : undefined;
  }
}
