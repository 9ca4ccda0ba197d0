// The window's stores beyond the interface store, wired to the page's
// bridge, and the window-level actions that join them.

import { chooseFolder } from '../lib/dialogs';
import { commands, type RecentProject } from '../lib/ipc/bindings';
import { NewFileNaming } from '../lib/naming/newFileFlow';
import { openProject, type OpenOutcome } from '../lib/project/openProject';
import { findRecoverable } from '../lib/documents/recoverable';
import { announceSettingsChange } from '../lib/settingsBroadcast';
import { uiStore } from './index';
import { notices as windowNotices } from './notices.svelte';
import { noOpenDocuments, type OpenDocuments } from '../lib/project/openDocuments';
import { ProjectStore } from './projectStore.svelte';
import { RecentProjectsList } from './recentProjects.svelte';
import { SettingsStore } from './settingsStore.svelte';
import { workspace } from './workspace.svelte';
import { fileTree } from './fileTree.svelte';
import { handleNewScratchFile } from './fileWorkspace.svelte';
import { isScratchPath, tabsStore } from './tabs.svelte';
import { StoreViewSettings } from './treeViewSettings.svelte';
import { connectImageUploads } from './imageUploads.svelte';

export const settingsStore = new SettingsStore({
  backend: commands,
  storage: () => (typeof localStorage === 'undefined' ? null : localStorage),
  console,
  announce: announceSettingsChange,
});

export const projectStore = new ProjectStore({
  backend: commands,
  tree: fileTree,
  loadSettings: settingsStore.load,
  showHiddenFiles: () => settingsStore.effective.view.show_hidden_files,
});

/** The window's recent projects: the switcher, the native menu and the number keys read it. */
export const recentProjects = new RecentProjectsList(commands, { onPruned: (dropped) => notePrunedProjects(dropped) });
/**
 * The welcome screen's own copy, loaded each time the screen shows; its
 * pins, removals and moves reload the window's list, so the switcher and the
 * native menu show them too.
 */
export const welcomeRecent = new RecentProjectsList(commands, {
  followsUpdates: false,
  afterChange: () => void recentProjects.load(),
  onPruned: (dropped) => notePrunedProjects(dropped),
});

/** The window's one notice list, shared with the file operations. */
export const notices = windowNotices;

/** Files of the just-opened project whose unsaved text a crash left in recovery copies. */
export const recoverable = $state<{ paths: string[] }>({ paths: [] });

/** Opens the files that can be recovered; each offers its recovery copy as it shows. */
export async function openRecoverable(): Promise<void> {
  const paths = recoverable.paths;
  recoverable.paths = [];
  for (const path of paths) await tabsStore.openFileInPane('pane-1', path);
}

/** Requests to parts of the window that open on a command: raising a counter opens the part. */
export const windowRequests = $state({ switcher: 0, newProject: 0 });

/** The window's open documents, as the project and naming flows see the tabs. */
export const tabDocuments: OpenDocuments = {
  saveAllDirty: async () => {
    // An untitled file is saved where it was made; the writer is told where, as the tab closes.
    const scratch = tabsStore.dirtyTabs.filter((tab) => isScratchPath(tab.filePath)).map((tab) => ({ name: tab.fileName, path: tab.filePath }));
    const saved = await tabsStore.saveAllDirty();
    if (saved) for (const kept of scratch) notices.show('notice.scratchKept', kept);
    return saved;
  },
  closeAll: () => tabsStore.closeAll(),
  openInActivePane: (path, content) => void tabsStore.openTab(path, content),
  activeFilePath: () => tabsStore.activeTab?.filePath ?? null,
  lastSyncedH1: (path) => tabsStore.findByPath(path)?.lastSyncedH1,
  setLastSyncedH1: (path, heading) => tabsStore.setLastSyncedH1ByPath(path, heading),
  updatePath: (oldPath, newPath) => tabsStore.updatePath(oldPath, newPath),
  isScratch: (path) => isScratchPath(path) || noOpenDocuments.isScratch(path),
  newScratchFile: async () => void (await handleNewScratchFile(() => projectStore.enterSingleFileMode())),
};

/** The window's open documents (tests may put their own here). */
export const documents: { current: OpenDocuments } = { current: tabDocuments };

export const newFileNaming = new NewFileNaming({
  backend: commands,
  settings: settingsStore,
  project: projectStore,
  documents: () => documents.current,
  console,
  now: () => Date.now(),
});

/** Joins the window's stores to each other; the page's start (`main.ts`) calls it once. */
export function connectWindowStores(): void {
  // Saves rename the file after its first heading, and the tree shows the
  // settings store's view values.
  tabsStore.tryRenameAfterSave = (path, content) => newFileNaming.tryRenameAfterSave(path, content);
  // Recovery copies live in the open project.
  tabsStore.saver.configure({ projectDir: () => projectStore.dirPath });
  fileTree.settings = new StoreViewSettings(settingsStore);
  // The layout's view of what is open reads the project, the tabs and the tree.
  workspace.connect({ project: projectStore, tabs: tabsStore, tree: fileTree });
  // Picture uploads use the project's preferred host and speak through the notices.
  connectImageUploads(projectStore);
}

// Pruned folders already said, so the two lists do not say them twice.
const prunedSaid = new Set<string>();

/** Says which projects the back end pruned because their folders are gone, and keeps them out of both lists. */
export function notePrunedProjects(dropped: readonly RecentProject[]): void {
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
export function applyRecentUpdate(list: readonly RecentProject[]): void {
  recentProjects.applyUpdate(list);
  welcomeRecent.applyUpdate(list);
}

/** Opens a folder in this window; a folder that is gone leaves the recent lists, and the writer is told. */
export async function openProjectInWindow(path: string): Promise<OpenOutcome> {
  const outcome = await openProject(path, {
    backend: commands,
    project: projectStore,
    settings: settingsStore,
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
    recoverable.paths = [];
    void findRecoverable(path, commands).then((paths) => {
      if (projectStore.dirPath === path) recoverable.paths = paths;
    });
  }
  if (outcome === 'missing') {
    await recentProjects.remove(path);
    welcomeRecent.forgetVanished([path]);
    notices.show('notice.folderMissing', { path });
  }
  return outcome;
}

/** The Open Directory action: a native folder chooser, then the chosen folder opens here. */
export async function chooseAndOpenFolder(): Promise<void> {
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
export async function newFileInProject(): Promise<string | undefined> {
  if (projectStore.dirPath === null) return undefined;
  try {
    return await newFileNaming.handleNewFile();
  } catch (error) {
    notices.show('notice.newFileFailed', { detail: error instanceof Error ? error.message : String(error) });
    return undefined;
  }
}
