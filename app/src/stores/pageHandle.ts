import { uiStore } from './index';
import { workspace } from './workspace.svelte';
import { externalChanges } from './externalChanges.svelte';
import { fileOperations } from './fileOperations';
import { fileTree } from './fileTree.svelte';
import { fileOverlays } from './fileWorkspace.svelte';
import { notices } from './notices.svelte';
import { tabsStore } from './tabs.svelte';
import { editorPanes } from './editorPanes.svelte';
import { i18n } from '../lib/i18n';
import { updaterStore } from './updater.svelte';
import { checkForUpdatesCommand } from './updateSchedule';
import { newFileNaming, openProjectInWindow, projectStore, recentProjects, settingsStore } from './window.svelte';
import { closeTabCommand, installCliShimCommand, outsideOpens, windowClose } from './windowOutside.svelte';

/**
 * The page's stores as a driven session or the developer console reaches
 * them (switch the language or the theme, look at what is open). Plug-in
 * frames are sandboxed and cannot reach the top page's globals.
 */
export interface PageHandle {
  ui: typeof uiStore;
  i18n: typeof i18n;
  workspace: typeof workspace;
  tabs: typeof tabsStore;
  tree: typeof fileTree;
  files: typeof fileOperations;
  external: typeof externalChanges;
  overlays: typeof fileOverlays;
  notices: typeof notices;
  project: typeof projectStore;
  settings: typeof settingsStore;
  recent: typeof recentProjects;
  naming: typeof newFileNaming;
  openProject: typeof openProjectInWindow;
  /** The window's close handling and its opens from outside. */
  closing: typeof windowClose;
  outside: typeof outsideOpens;
  closeTab: typeof closeTabCommand;
  installCliShim: typeof installCliShimCommand;
  editors: typeof editorPanes;
  /** Diagnostics and the text commands, loaded on first use. */
  tools: () => Promise<typeof import('./diagnosticTools')>;
  /** The window's update and the "check-for-updates" command. */
  updates: { store: typeof updaterStore; check: typeof checkForUpdatesCommand };
}

declare global {
  interface Window {
    __KESTRANE_PAGE__?: PageHandle;
  }
}

export function exposePageHandle(): void {
  window.__KESTRANE_PAGE__ = {
    ui: uiStore,
    i18n,
    workspace,
    tabs: tabsStore,
    tree: fileTree,
    files: fileOperations,
    external: externalChanges,
    overlays: fileOverlays,
    notices,
    project: projectStore,
    settings: settingsStore,
    recent: recentProjects,
    naming: newFileNaming,
    openProject: openProjectInWindow,
    closing: windowClose,
    outside: outsideOpens,
    closeTab: closeTabCommand,
    installCliShim: installCliShimCommand,
    editors: editorPanes,
    tools: () => import('./diagnosticTools'),
    updates: { store: updaterStore, check: checkForUpdatesCommand },
  };
}
