// The window-level actions that join the window's stores: opening a
// project, the recent lists' pruning, new files and the open documents as the
// project and naming flows see the tabs. The composition builds them once.

import { chooseFolder } from '../../lib/dialogs';
import { commands, type RecentProject } from '../../lib/ipc/bindings';
import type { NewFileNamingFlow } from '../../lib/naming/lazyNaming';
import { openProject, type OpenOutcome } from '../../lib/project/openProject';
import type { NoticeStore } from '../notices/notices.svelte';
import { noOpenDocuments, type OpenDocuments } from '../../lib/project/openDocuments';
import type { ProjectStore } from '../project/projectStore.svelte';
import type { RecentProjectsList } from '../project/recentProjects.svelte';
import type { SettingsStore } from '../settings/settingsStore.svelte';
import { handleNewScratchFile } from '../project/fileWorkspace.svelte';
import { isScratchPath, untitledSaves, type TabsStore } from '../documents/tabs.svelte';
import type { UiStore } from '../settings/uiStore.svelte';
import { writingStatsOf } from '../panels/writingStats.svelte';
import type { LazyStores } from './context';

/** Files of the just-opened project whose unsaved text a crash left in recovery copies. */
export interface Recoverable {
  paths: string[];
}

/** Requests to parts of the window that open on a command: raising a counter opens the part. */
export interface WindowRequests {
  switcher: number;
  newProject: number;
}

/** The window's open documents, as the project and naming flows see the tabs. */
export function tabDocuments(parts: {
  tabs: TabsStore;
  notices: NoticeStore;
  ui: UiStore;
  project: ProjectStore;
}): OpenDocuments {
  const { tabs: tabsStore, notices, project: projectStore } = parts;
  return {
    saveAllDirty: async (openingFolder?: string) => {
      // A folder is about to open: an untitled file holding text asks where to go, starting there.
      if (openingFolder !== undefined)
        return (await untitledSaves()).saveBeforeOpening(tabsStore, notices, openingFolder);
      // An untitled file is saved where it was made; the writer is told where, as the tab closes.
      const scratch = tabsStore.dirtyTabs
        .filter((tab) => isScratchPath(tab.filePath))
        .map((tab) => ({ name: tab.fileName, path: tab.filePath }));
      const saved = await tabsStore.saveAllDirty();
      if (saved) for (const kept of scratch) notices.show('notice.scratchKept', kept);
      return saved;
    },
    closeAll: () => tabsStore.closeAll(),
    openInActivePane: (path, file) => void tabsStore.openTab(path, file),
    activeFilePath: () => tabsStore.activeTab?.filePath ?? null,
    lastSyncedH1: (path) => tabsStore.findByPath(path)?.lastSyncedH1,
    setLastSyncedH1: (path, heading) => tabsStore.setLastSyncedH1ByPath(path, heading),
    updatePath: (oldPath, newPath) => tabsStore.updatePath(oldPath, newPath),
    isScratch: (path) => isScratchPath(path) || noOpenDocuments.isScratch(path),
    newScratchFile: async () =>
      void (await handleNewScratchFile({ ui: parts.ui, tabs: tabsStore }, () => projectStore.enterSingleFileMode())),
  };
}

/** What the window's project actions work on. */
export interface ProjectActionParts {
  ui: UiStore;
  notices: NoticeStore;
  settings: SettingsStore;
  project: ProjectStore;
  tabs: TabsStore;
  recent: RecentProjectsList;
  welcomeRecent: RecentProjectsList;
  naming: NewFileNamingFlow;
  recoverable: Recoverable;
  /** The window's open documents (tests may put their own here). */
  documents: { current: OpenDocuments };
  /** The stores built on first use (the writing statistics among them). */
  lazy: LazyStores;
}

/** The window's project actions, built once by the composition. */
export function createProjectActions(parts: ProjectActionParts) {
  const {
    ui: uiStore,
    notices,
    settings: settingsStore,
    project: projectStore,
    tabs: tabsStore,
    recent: recentProjects,
    welcomeRecent,
    naming: newFileNaming,
    recoverable,
    documents,
    lazy,
  } = parts;

  /** Opens the files that can be recovered; each offers its recovery copy as it shows. */
  async function openRecoverable(): Promise<void> {
    const paths = recoverable.paths;
    recoverable.paths = [];
    // Offered on the welcome screen (loose files only): they open as files opened alone.
    if (paths.length > 0 && !projectStore.isOpen) projectStore.enterSingleFileMode();
    for (const path of paths) {
      if (await tabsStore.openFileInPane('pane-1', path)) continue;
      // Gone since (deleted or moved outside): an empty tab of its name offers the copy.
      const { openGone } = await import('../../lib/documents/recoverable');
      await openGone(tabsStore, commands, 'pane-1', path);
    }
  }

  /** The loose files found with text to recover as the window started. */
  const outsideFound = new Set<string>();

  /**
   * As the window starts: the files outside every project (untitled ones
   * too) whose copies a window that is gone left are offered with the
   * project's, but for those a tab shows, whose editor offers the copy.
   */
  async function findRecoverableOutside(): Promise<void> {
    const { findRecoverableOutside: find } = await import('../../lib/documents/recoverable');
    const paths = await find(commands, (path) => tabsStore.findByPath(path) !== undefined);
    for (const path of paths) outsideFound.add(path);
    recoverable.paths = [...new Set([...recoverable.paths, ...paths])];
  }

  // Pruned folders already said, so the two lists do not say them twice.
  const prunedSaid = new Set<string>();

  /** Says which projects the back end pruned because their folders are gone, and keeps them out of both lists. */
  function notePrunedProjects(dropped: readonly RecentProject[]): void {
    const fresh = new Map(dropped.filter((p) => !prunedSaid.has(p.path)).map((p) => [p.path, p]));
    const paths = dropped.map((p) => p.path);
    recentProjects.forgetVanished(paths);
    welcomeRecent.forgetVanished(paths);
    if (fresh.size === 0) return;
    for (const path of fresh.keys()) prunedSaid.add(path);
    const names = [...fresh.values()].map((p) => p.name);
    notices.show('notice.recentPruned', { count: names.length, names: names.join(', ') });
  }

  /** Takes the back end's list after it pruned vanished folders, in both lists of the window. */
  function applyRecentUpdate(list: readonly RecentProject[]): void {
    recentProjects.applyUpdate(list);
    welcomeRecent.applyUpdate(list);
  }

  /** Opens a folder in this window; a folder that is gone leaves the recent lists, and the writer is told. */
  async function openProjectInWindow(path: string): Promise<OpenOutcome> {
    const outcome = await openProject(path, {
      backend: commands,
      project: projectStore,
      settings: settingsStore,
      stats: writingStatsOf({ lazy }),
      recent: recentProjects,
      documents: () => documents.current,
      showSidebar: () => (uiStore.sidebarVisible = true),
      configUnreadable: (configPath, error) =>
        notices.show('notice.projectConfigUnreadable', { path: configPath }, error, { lasting: true }),
      now: () => Date.now(),
    });
    if (outcome === 'opened') {
      welcomeRecent.allowAgain(path);
      prunedSaid.delete(path);
      // The loose files found at the start stay offered beside the project's.
      recoverable.paths = recoverable.paths.filter((found) => outsideFound.has(found));
      // Loaded when a project opens: the first screen does without it.
      void import('../../lib/documents/recoverable').then(async ({ findRecoverable }) => {
        const paths = await findRecoverable(path, commands);
        if (projectStore.dirPath === path) recoverable.paths = [...new Set([...recoverable.paths, ...paths])];
      });
    }
    if (typeof outcome === 'object') {
      notices.show('notice.folderUnreadable', { path }, outcome.unreadable, { lasting: true });
    }
    if (outcome === 'missing') {
      await recentProjects.remove(path);
      welcomeRecent.forgetVanished([path]);
      notices.show('notice.folderMissing', { path });
    }
    return outcome;
  }

  /** The Open Directory action: a native folder chooser, then the chosen folder opens here. */
  async function chooseAndOpenFolder(): Promise<void> {
    let folder: string | null;
    try {
      folder = await chooseFolder(projectStore.dirPath);
    } catch (error) {
      console.warn('[project] folder dialog failed:', error);
      return;
    }
    if (folder !== null) await openProjectInWindow(folder);
  }

  /** The New File action while a folder is open; a numbering that ran out is shown to the writer. */
  async function newFileInProject(): Promise<string | undefined> {
    if (projectStore.dirPath === null) return undefined;
    try {
      return await newFileNaming.handleNewFile();
    } catch (error) {
      notices.show('notice.newFileFailed', { detail: error instanceof Error ? error.message : String(error) });
      return undefined;
    }
  }

  return {
    openRecoverable,
    findRecoverableOutside,
    notePrunedProjects,
    applyRecentUpdate,
    openProjectInWindow,
    chooseAndOpenFolder,
    newFileInProject,
  };
}

export type ProjectActions = ReturnType<typeof createProjectActions>;
