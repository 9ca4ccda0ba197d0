// Telling the writer about the program's own files that could not be read:
// the back end keeps each finding until one window takes it, and announces
// new ones, so a finding made before this window listened is not lost and no
// two windows show the same one.

import type { StoredFileNotice } from '../../lib/ipc/bindings';
import type { MessageParams } from '../../lib/i18n';

/** The message of a finding: its translation key, values and the reason as detail. */
export function storedFileMessage(notice: StoredFileNotice): { key: string; params: MessageParams; detail: string } {
  const kind =
    notice.file === 'settings'
      ? 'settingsUnreadable'
      : notice.file === 'recent_projects'
        ? 'recentUnreadable'
        : 'storedFileUnreadable';
  const params: MessageParams = { path: notice.path };
  if (notice.copy !== null) params.copy = notice.copy;
  return { key: `notice.${kind}${notice.copy === null ? 'NoCopy' : ''}`, params, detail: notice.reason };
}

export interface StoredFileNoticesEnvironment {
  takeStoredFileNotices(): Promise<StoredFileNotice[]>;
  /** Registers the handler of the back end's announcement; resolves once it is registered. */
  listen(event: string, handler: () => void): Promise<() => void>;
  show(key: string, params: MessageParams, detail: string, options: { lasting: boolean }): void;
  console: Pick<Console, 'warn'>;
}

/** The back end's announcement of a new finding. */
export const STORED_FILE_NOTICES_EVENT = 'stored-file-notices';

/**
 * Listens for new findings, then takes those already waiting, and shows
 * each in the window's notice list until the writer dismisses it. Returns
 * the function that stops listening.
 */
export function startStoredFileNotices(env: StoredFileNoticesEnvironment): () => void {
  let stopped = false;
  let unlisten: (() => void) | undefined;
  const take = async (): Promise<void> => {
    let taken: StoredFileNotice[];
    try {
      taken = await env.takeStoredFileNotices();
    } catch (error) {
      env.console.warn('[notices] could not take stored-file notices:', error);
      return;
    }
    for (const notice of taken) {
      const { key, params, detail } = storedFileMessage(notice);
      env.show(key, params, detail, { lasting: true });
    }
  };
  env
    .listen(STORED_FILE_NOTICES_EVENT, () => void take())
    .then(
      (stop) => {
        if (stopped) stop();
        else unlisten = stop;
      },
      (error: unknown) => env.console.warn('[notices] could not listen for stored-file notices:', error),
    )
    // Whatever was found before the handler was in place waits in the back end.
    .finally(() => {
      if (!stopped) void take();
    });
  return () => {
    stopped = true;
    unlisten?.();
  };
}
