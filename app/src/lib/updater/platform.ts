// The shell's updater service and process restart, as the update flow uses them.
import { shell } from '../ipc/bindings';
import { listen } from '../ipc/events';

/** One step of a download and install, as the updater reports it. */
export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

/** A newer release a check found. */
export interface FoundUpdate {
  version: string;
  /** The release notes; empty when it has none. */
  body: string | null;
  /** Downloads, proves and installs it, reporting each step; rejects with why not. */
  downloadAndInstall(onEvent: (event: DownloadEvent) => void): Promise<void>;
}

export interface UpdaterPlatform {
  /** The newer release, or null when this is the newest; rejects when the check fails. */
  check(timeoutMs: number): Promise<FoundUpdate | null>;
  /** Starts the program afresh (from its newly installed file). */
  restart(): Promise<void>;
}

export const PROGRESS_EVENT = 'updater://download-progress';

export const shellUpdater: UpdaterPlatform = {
  async check(timeoutMs) {
    const found = await shell.updaterCheck({ timeout: timeoutMs });
    if (!found) return null;
    return {
      version: found.version,
      body: found.body,
      async downloadAndInstall(onEvent) {
        const stop = await listen<DownloadEvent>(PROGRESS_EVENT, ({ payload }) => onEvent(payload));
        try {
          await shell.updaterDownloadAndInstall({ rid: found.rid });
        } finally {
          stop();
        }
      },
    };
  },
  async restart() {
    await shell.processRestart();
  },
};
