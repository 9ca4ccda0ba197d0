// The program's native dialogs and system opener, as the editor uses them.
import { t } from '../i18n';
import { invoke } from '../ipc/invoke';
import type { DialogsPort } from './saving';

type Kind = 'info' | 'warning' | 'error';
// The shell's dialog commands take the kind in lower case.
const wireKind = (kind: Kind) => kind;

export const nativeDialogs: DialogsPort = {
  async saveFile(defaultPath, filter) {
    const path = await invoke<string | null>('plugin:dialog|save', { defaultPath, filters: [filter] });
    return path || null;
  },
  async confirm(message, { title, kind, okLabel, cancelLabel }) {
    const answer = await invoke<boolean>('plugin:dialog|message', {
      message,
      title,
      kind: wireKind(kind),
      okButtonLabel: okLabel,
      cancelButtonLabel: cancelLabel,
    });
    return answer === true;
  },
  async message(message, { title, kind }) {
    await invoke<null>('plugin:dialog|message', { message, title, kind: wireKind(kind), okButtonLabel: t('dialog.ok') });
  },
};

/** Opens a web address with the system's handler. */
export async function openWithSystem(url: string): Promise<void> {
  await invoke<null>('plugin:shell|open', { path: url });
}
