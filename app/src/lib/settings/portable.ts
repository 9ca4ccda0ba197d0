import { commands, type PortableModeInfo } from '../ipc/bindings';

let asked: Promise<PortableModeInfo | null> | undefined;

/** Whether the program runs in portable mode, asked of the back end once per page; a failed question is asked again next time. */
export function portableMode(): Promise<PortableModeInfo | null> {
  asked ??= commands.isPortableMode().catch(() => {
    asked = undefined;
    return null;
  });
  return asked;
}
