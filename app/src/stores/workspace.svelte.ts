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

/**
 * What the window has open, as the shell's layout reads it: the project (or
 * single file) and the panes with their active tabs. The project and tabs
 * stores write it; until something is opened the window shows the welcome
 * screen.
 */
export class WorkspaceView {
  /** Folder of the open project; null in single-file mode and when nothing is open. */
  projectDir = $state<string | null>(null);
  projectName = $state('');
  singleFileMode = $state(false);
  /** `daily_goal` of the project's writing settings, when the project has one. */
  dailyGoal = $state<number | undefined>(undefined);
  /** Sizes in bytes of the project's files, by path, as far as the tree has listed them. */
  fileSizes = $state.raw<ReadonlyMap<string, number>>(new Map());
  panes = $state<PaneView[]>([{ id: 'pane-1', activeTab: null }]);
  activePaneId = $state<PaneId>('pane-1');
  splitActive = $state(false);
  /**
   * Opens a file dropped on a pane, or turns the split on and opens it in
   * "pane-2"; the tabs store provides it.
   */
  dropFile: ((target: DropTarget, path: string) => void) | null = null;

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
    if (this.pane(id)) this.activePaneId = id;
  };

  /** Back to nothing open; for tests. */
  reset(): void {
    this.projectDir = null;
    this.projectName = '';
    this.singleFileMode = false;
    this.dailyGoal = undefined;
    this.fileSizes = new Map();
    this.panes = [{ id: 'pane-1', activeTab: null }];
    this.activePaneId = 'pane-1';
    this.splitActive = false;
  }
}

/** The window's one view of what is open. */
export const workspace = new WorkspaceView();
