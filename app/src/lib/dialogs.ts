// The shell's native dialogs as the page asks for them.

import { t } from './i18n';
import { shell, type MessageKind } from './ipc/bindings';

/** A native folder chooser starting at `defaultPath`; the chosen folder, or null when cancelled. */
export async function chooseFolder(defaultPath?: string | null): Promise<string | null> {
  const chosen = await shell.dialogOpen({
    directory: true,
    multiple: false,
    ...(defaultPath ? { defaultPath } : {}),
  });
  return typeof chosen === 'string' ? chosen : null;
}

/** A native open dialog for one file with one filter; the chosen path, or null. */
export async function chooseFile(filter: { name: string; extensions: string[] }): Promise<string | null> {
  const chosen = await shell.dialogOpen({ multiple: false, filters: [filter] });
  return typeof chosen === 'string' ? chosen : null;
}

/** A native message box with one button, "OK" in the page's language unless `okLabel` names another. */
export async function showMessage(
  message: string,
  { title, kind, okLabel = t('dialog.ok') }: { title: string; kind: MessageKind; okLabel?: string },
): Promise<void> {
  await shell.dialogMessage({ message, title, kind, okButtonLabel: okLabel });
}

/** A native question with two buttons; true when the writer chose the first (`okLabel`). */
export async function askToConfirm(
  message: string,
  { title, kind, okLabel, cancelLabel }: { title: string; kind: MessageKind; okLabel: string; cancelLabel: string },
): Promise<boolean> {
  const answer = await shell.dialogMessage({
    message,
    title,
    kind,
    okButtonLabel: okLabel,
    cancelButtonLabel: cancelLabel,
  });
  return answer === true;
}
