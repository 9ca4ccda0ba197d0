// The window's update flow, wired to the shell and the updater store. Loaded on first use.
import { commands, shell } from '../lib/ipc/bindings';
import { t } from '../lib/i18n';
import type { WindowStoreSet } from './context';
import { shellUpdater } from '../lib/updater/platform';
import { createUpdateFlow, type UpdateDialogs } from '../lib/updater/updateFlow';

const dialogs: UpdateDialogs = {
  async message(message, { title, kind }) {
    await shell.dialogMessage({ message, title, kind, okButtonLabel: t('dialog.ok') });
  },
  async confirm(message, { title, kind, okLabel, cancelLabel }) {
    const answer = await shell.dialogMessage({
      message,
      title,
      kind,
      okButtonLabel: okLabel,
      cancelButtonLabel: cancelLabel,
    });
    return answer === true;
  },
};

/** The window's update flow, built on first use from its updater store. */
export function windowUpdateFlow(page: Pick<WindowStoreSet, 'updaterStore' | 'lazy'>): ReturnType<typeof createUpdateFlow> {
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
