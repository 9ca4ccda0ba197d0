// The window's update flow, wired to the shell and the updater store. Loaded on first use.
import { commands, shell } from '../lib/ipc/bindings';
import { t } from '../lib/i18n';
import { updaterStore } from './updater.svelte';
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

// Asked once per page; askers meanwhile share the request, and a failed one
// is asked again next time.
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

const flow = createUpdateFlow({
  store: updaterStore,
  platform: shellUpdater,
  dialogs,
  storage: () => localStorage,
  isPortable,
});

export const {
  checkForUpdates,
  checkForUpdatesInteractively,
  startUpdateFlow,
  skipPendingVersion,
  dismissPendingVersion,
  deferRestart,
  restartForUpdate,
} = flow;
