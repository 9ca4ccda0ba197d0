// The shell's native dialogs as the page asks for them.

import { shell } from './ipc/bindings';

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
