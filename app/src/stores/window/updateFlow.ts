// The window's update flow, wired to the shell and the updater store. Loaded on first use.
import { askToConfirm, showMessage } from '../../lib/dialogs';
import { commands } from '../../lib/ipc/bindings';
import type { WindowStoreSet } from './context';
import { shellUpdater } from '../../lib/updater/platform';
import { createUpdateFlow, type UpdateDialogs } from '../../lib/updater/updateFlow';

const dialogs: UpdateDialogs = { message: showMessage, confirm: askToConfirm };

/** The window's update flow, built on first use from its updater store. */
export function windowUpdateFlow(
  page: Pick<WindowStoreSet, 'updaterStore' | 'lazy'>,
): ReturnType<typeof createUpdateFlow> {
  return page.lazy.get('updateFlow', () => {
    // Asked once per window; askers meanwhile share the request, and a failed
    // one is asked again next time.
    let portable: Promise<boolean> | undefined;
    function isPortable(): Promise<boolean> {
      portable ??= commands.isPortableMode().then(
        (info) => info.enabled,
        (error: unknown) => {
          portable = undefined;
          throw error;
        },
      );
      return portable;
    }
    return createUpdateFlow({
      store: page.updaterStore,
      platform: shellUpdater,
      dialogs,
      storage: () => localStorage,
      isPortable,
    });
  });
}
