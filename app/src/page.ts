// The page's start: builds the window's shared objects (the composition) and
// hands them to the shell, before the boot mounts the interface with them.
import { composeWindow } from './composition.svelte';
import { exposeBridge } from './lib/ipc';
import { startUiStore } from './stores/window';
import type { WindowStores } from './stores/window/context';
import { exposePageHandle } from './stores/window/pageHandle';

export function startPage(): WindowStores {
  // The shell delivers its events through the bridge from now on.
  exposeBridge();
  const page = composeWindow();
  // Editor typography, theme and zoom are on the root before the first frame.
  startUiStore(page.uiStore);
  // The editor's picture uploads speak through the window's notices.
  page.imageUploads.start();
  exposePageHandle(page);
  return page;
}
