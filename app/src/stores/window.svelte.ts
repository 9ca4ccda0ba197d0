// The window's stores beyond the interface store, wired to the page's
// bridge, and the window-level actions that join them.

import { chooseFolder } from '../lib/dialogs';
import { commands } from '../lib/ipc/bindings';
import { NewFileNaming } from '../lib/naming/newFileFlow';
import { openProject, type OpenOutcome } from '../lib/project/openProject';
import { announceSettingsChange } from '../lib/settingsBroadcast';
import { uiStore } from './index';
import { NoticeStore } from './notices.svelte';
import { noOpenDocuments, type OpenDocuments } from './openDocuments';
import { ProjectStore } from './projectStore.svelte';
import { RecentProjectsList } from './recentProjects.svelte';
import { SettingsStore } from './settingsStore.svelte';
import { workspace } from './workspace.svelte';

export const settingsStore = new SettingsStore({
  backend: commands,
  storage: () => (typeof localStorage === 'undefined' ? null : localStorage),
  console,
  announce: announceSettingsChange,
});

export const projectStore = new ProjectStore({
  backend: commands,
  workspace,
  loadSettings: settingsStore.load,
  showHiddenFiles: () => settingsStore.effective.view.show_hidden_files,
});

/** The window's recent projects: the switcher, the native menu and the number keys read it. */
export const recentProjects = new RecentProjectsList(commands);
/**
 * The welcome screen's own copy, loaded each time the screen shows; its
 * pins, removals and moves reload the window's list, so the switcher and the
 * native menu show them too.
 */
export const welcomeRecent = new RecentProjectsList(commands, () => void recentProjects.load());

export const notices = new NoticeStore();

/** Requests to parts of the window that open on a command: raising a counter opens the part. */
export const windowRequests = $state({ switcher: 0, newProject: 0 });

/** The window's open documents; the tabs store installs itself here. */
export const documents: { current: OpenDocuments } = { current: noOpenDocuments };

export const newFileNaming = new NewFileNaming({
  backend: commands,
  settings: settingsStore,
  project: projectStore,
  documents: () => documents.current,
  console,
  now: () => Date.now(),
});

/** Says which projects were dropped from the list because their folders are gone, and drops them everywhere. */
export function notePrunedProjects(names: readonly string[], paths: readonly string[]): void {
  if (paths.length === 0) return;
  welcomeRecent.forgetVanished(paths);
  notices.show('notice.recentPruned', { count: names.length, names: names.join(', ') });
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
    console,
    now: () => Date.now(),
  });
  if (outcome === 'opened') welcomeRecent.allowAgain(path);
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
