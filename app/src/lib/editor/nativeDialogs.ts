// The program's native dialogs and system opener, as the editor uses them.
import { askToConfirm, showMessage } from '../dialogs';
import { shell } from '../ipc/bindings';
import type { DialogsPort } from './saving';

export const nativeDialogs: DialogsPort = {
  confirm: askToConfirm,
  message: showMessage,
};

/** Opens a web address with the system's handler. */
export async function openWithSystem(url: string): Promise<void> {
  await shell.shellOpen({ path: url });
}
