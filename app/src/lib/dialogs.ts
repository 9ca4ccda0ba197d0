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

/** How a question with two buttons is put: its title, its look, and its buttons' labels. */
export interface ConfirmOptions {
  title: string;
  kind: MessageKind;
  okLabel: string;
  cancelLabel: string;
}

/** A native question with two buttons; true when the writer chose `okLabel` (Escape answers as `cancelLabel`). */
export async function askToConfirm(
  message: string,
  { title, kind, okLabel, cancelLabel }: ConfirmOptions,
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

/** A question the writer answers with a line of text: its title, the label of its field, the text it offers, its two buttons. */
export interface TextQuestionText {
  title: string;
  label: string;
  value?: string;
  okLabel: string;
  cancelLabel: string;
  /**
   * Takes the writer's answer before the box closes: a text it gives back is
   * shown in the box, which stays open with what they typed.
   */
  check?: (answer: string) => Promise<string | null>;
}

/** Asks a question in the page's own box; resolves with the text given, or null when the writer cancelled. */
export type AskText = (question: TextQuestionText) => Promise<string | null>;
