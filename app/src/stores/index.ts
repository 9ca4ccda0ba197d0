import { UiStore } from './uiStore.svelte';

export { UiStore, type RightPanelId } from './uiStore.svelte';

/** The window's one interface store, built when the entry module is evaluated. */
export const uiStore = new UiStore();

/**
 * What the page does with the interface store before the boot: editor
 * typography and theme on the root, then following the system's light or
 * dark preference for the "system" theme. (The first-run zoom and its
 * migration come between the two with the zoom feature.)
 */
export function startUiStore(store: UiStore = uiStore): void {
  store.applyEditorSettings();
  store.applyCurrentTheme();
  if (typeof matchMedia === 'function') store.followSystemTheme(matchMedia('(prefers-color-scheme: dark)'));
}
