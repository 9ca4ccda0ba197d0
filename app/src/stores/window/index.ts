import { initialiseZoom, screenFacts } from '../../lib/zoom/zoom';
import { UiStore } from '../settings/uiStore.svelte';
import { pageStorage } from '../../lib/settings/viewPreferences';

export { UiStore, type RightPanelId } from '../settings/uiStore.svelte';

/**
 * What the page does with the interface store before the boot: editor
 * typography and theme on the root, then following the system's light or
 * dark preference for the "system" theme. The zoom is on the root before
 * the first frame, so the page never shows at the wrong size.
 */
export function startUiStore(store: UiStore): void {
  store.applyEditorSettings();
  store.applyCurrentTheme();
  try {
    const screen = screenFacts(globalThis.screen?.width, globalThis.innerWidth, globalThis.devicePixelRatio);
    initialiseZoom(pageStorage, screen, (level) => store.setZoom(level));
  } catch (error) {
    console.warn('[zoom] first-start zoom failed:', error);
  }
  if (store.zoomLevel !== 1) store.setZoom(store.zoomLevel);
  if (typeof matchMedia === 'function') store.followSystemTheme(matchMedia('(prefers-color-scheme: dark)'));
}
