// The silent update check of each window, which loads the update module only
// when it runs.

import { withStrings } from '../../lib/i18n';
import { updateCheckBuiltIn } from '../../lib/updater/builtIn';
import type { WindowStoreSet } from './context';

export const SILENT_CHECK_DELAY_MS = 5_000;

/** The update module, with the texts of its dialogs. */
export const updateFlowModule = withStrings(['updater'], () => import('./updateFlow'));

/** Looks for an update quietly some seconds after the first paint (never in a build without the check). */
export function scheduleSilentUpdateCheck(
  page: Pick<WindowStoreSet, 'updaterStore' | 'lazy'>,
  timers: { set(callback: () => void, ms: number): unknown } = { set: (callback, ms) => setTimeout(callback, ms) },
  builtIn: () => boolean = updateCheckBuiltIn,
): void {
  if (!builtIn()) return;
  timers.set(() => {
    updateFlowModule()
      .then(({ windowUpdateFlow }) => windowUpdateFlow(page).checkForUpdates({ silent: true }))
      .catch((error: unknown) => console.warn('[updater] Check failed:', error));
  }, SILENT_CHECK_DELAY_MS);
}

/** The "check-for-updates" command of the menu and the palette. */
export async function checkForUpdatesCommand(page: Pick<WindowStoreSet, 'updaterStore' | 'lazy'>): Promise<void> {
  const { windowUpdateFlow } = await updateFlowModule();
  await windowUpdateFlow(page).checkForUpdatesInteractively();
}
