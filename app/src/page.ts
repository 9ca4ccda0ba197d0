// The page's start: the one place where the window's shared objects are
// joined and handed to the shell, before the boot mounts the interface.
import { exposeBridge } from './lib/ipc';
import { startUiStore } from './stores';
import { exposePageHandle } from './stores/pageHandle';
import { connectWindowStores } from './stores/window.svelte';

export function startPage(): void {
  // The shell delivers its events through the bridge from now on.
  exposeBridge();
  connectWindowStores();
  // Editor typography, theme and zoom are on the root before the first frame.
  startUiStore();
  exposePageHandle();
}
