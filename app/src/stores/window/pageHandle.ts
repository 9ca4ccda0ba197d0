import { i18n, withStrings } from '../../lib/i18n';
import type { WindowStores } from './context';

/**
 * The page's stores as a driven session or the developer console reaches
 * them (switch the language or the theme, look at what is open). Plug-in
 * frames are sandboxed and cannot reach the top page's globals.
 */
export interface PageHandle {
  ui: WindowStores['uiStore'];
  i18n: typeof i18n;
  workspace: WindowStores['workspace'];
  tabs: WindowStores['tabsStore'];
  tree: WindowStores['fileTree'];
  files: WindowStores['fileOperations'];
  external: WindowStores['externalChanges'];
  overlays: WindowStores['fileOverlays'];
  notices: WindowStores['notices'];
  project: WindowStores['projectStore'];
  settings: WindowStores['settingsStore'];
  recent: WindowStores['recentProjects'];
  naming: WindowStores['newFileNaming'];
  openProject: WindowStores['openProjectInWindow'];
  /** The window's close handling and its opens from outside. */
  closing: WindowStores['windowClose'];
  outside: WindowStores['outsideOpens'];
  closeTab: WindowStores['closeTabCommand'];
  installCliShim: WindowStores['installCliShimCommand'];
  editors: WindowStores['editorPanes'];
  /** Diagnostics and the text commands, loaded on first use. */
  tools: () => Promise<typeof import('./diagnosticTools') & ReturnType<typeof textCommandsOf>>;
  /** The window's update and the "check-for-updates" command. */
  updates: { store: WindowStores['updaterStore']; check: WindowStores['checkForUpdatesCommand'] };
  /** Every shared object of the window, as the composition built them. */
  stores: WindowStores;
}

declare global {
  interface Window {
    __KESTRANE_PAGE__?: PageHandle;
  }
}

function textCommandsOf(page: WindowStores) {
  const { chineseToTraditional, chineseToSimplified, copySelectionAsPinyin, copyAsRichText, copyAsPlainText } = page;
  return { chineseToTraditional, chineseToSimplified, copySelectionAsPinyin, copyAsRichText, copyAsPlainText };
}

/** Puts the window's handle on `window.__KESTRANE_PAGE__`. */
export function exposePageHandle(page: WindowStores): void {
  window.__KESTRANE_PAGE__ = {
    ui: page.uiStore,
    i18n,
    workspace: page.workspace,
    tabs: page.tabsStore,
    tree: page.fileTree,
    files: page.fileOperations,
    external: page.externalChanges,
    overlays: page.fileOverlays,
    notices: page.notices,
    project: page.projectStore,
    settings: page.settingsStore,
    recent: page.recentProjects,
    naming: page.newFileNaming,
    openProject: page.openProjectInWindow,
    closing: page.windowClose,
    outside: page.outsideOpens,
    closeTab: page.closeTabCommand,
    installCliShim: page.installCliShimCommand,
    editors: page.editorPanes,
    tools: () =>
      withStrings(['layout'], () => import('./diagnosticTools'))().then((tools) => ({
        ...tools,
        ...textCommandsOf(page),
      })),
    updates: { store: page.updaterStore, check: page.checkForUpdatesCommand },
    stores: page,
  };
}
