import { uiStore } from '../stores';
import { workspace } from '../stores/workspace.svelte';
import { i18n } from './i18n';

/**
 * The page's stores as a driven session or the developer console reaches
 * them (switch the language or the theme, look at what is open). Plug-in
 * frames are sandboxed and cannot reach the top page's globals.
 */
export interface PageHandle {
  ui: typeof uiStore;
  i18n: typeof i18n;
  workspace: typeof workspace;
}

declare global {
  interface Window {
    __KESTRANE_PAGE__?: PageHandle;
  }
}

export function exposePageHandle(): void {
  window.__KESTRANE_PAGE__ = { ui: uiStore, i18n, workspace };
}
