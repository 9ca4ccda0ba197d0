import { commands, type PortableModeInfo } from '../ipc/bindings';

let asked: Promise<PortableModeInfo | null> | undefined;

/** Whether the program runs in portable mode, asked of the back end once per page. */
export function portableMode(): Promise<PortableModeInfo | null> {
  asked ??= commands.isPortableMode().catch(() => null);
  return asked;
}
