// The program's native dialogs and system opener, as the editor uses them.
import { t } from '../i18n';
import { shell } from '../ipc/bindings';
import type { DialogsPort } from './saving';

export const nativeDialogs: DialogsPort = {
  async saveFile(defaultPath, filter) {
    const path = await shell.dialogSave({ defaultPath, filters: [filter] });
    return path || null;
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
  async message(message, { title, kind }) {
    await shell.dialogMessage({ message, title, kind, okButtonLabel: t('dialog.ok') });
  },
};

/** Opens a web address with the system's handler. */
export async function openWithSystem(url: string): Promise<void> {
  await shell.shellOpen({ path: url });
}
