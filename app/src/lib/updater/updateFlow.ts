// When the window looks for updates, what it asks and says, and how a found
// update is downloaded, installed and restarted into.
import { t } from '../i18n';
import type { FoundUpdate, UpdaterPlatform } from './platform';

export const SKIPPED_VERSION_KEY = 'kestrane-skipped-update-version';
export const CHECK_TIMEOUT_MS = 10_000;

type Kind = 'info' | 'warning' | 'error';

/** The native boxes the flow shows. */
export interface UpdateDialogs {
  message(text: string, options: { title: string; kind: Kind }): Promise<void>;
  /** True when the first button was chosen. */
  confirm(text: string, options: { title: string; kind: Kind; okLabel: string; cancelLabel: string }): Promise<boolean>;
}

/** Where the update stands, as the flow moves it on (the window's updater store). */
export interface UpdateState {
  /** The version a check found, or null. */
  readonly version: string | null;
  setAvailable(version: string, notes: string | null): void;
  startDownload(total: number): void;
  recordChunk(bytes: number): void;
  setInstalling(): void;
  setReady(): void;
  setError(text: string): void;
  reset(): void;
}

export interface UpdateFlowDeps {
  store: UpdateState;
  platform: UpdaterPlatform;
  dialogs: UpdateDialogs;
  storage: () => Pick<Storage, 'getItem' | 'setItem'>;
  /** Whether the program runs in portable mode (asked once per page). */
  isPortable: () => Promise<boolean>;
}

export interface UpdateFlow {
  checkForUpdates(options?: { silent?: boolean }): Promise<void>;
  /** The "check-for-updates" command: says so in portable mode, else checks aloud. */
  checkForUpdatesInteractively(): Promise<void>;
  startUpdateFlow(): Promise<void>;
  skipPendingVersion(): void;
  dismissPendingVersion(): void;
  deferRestart(): void;
  restartForUpdate(): Promise<void>;
}

function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}

export function createUpdateFlow({ store, platform, dialogs, storage, isPortable }: UpdateFlowDeps): UpdateFlow {
  let pending: FoundUpdate | null = null;

  async function checkForUpdates({ silent = true }: { silent?: boolean } = {}): Promise<void> {
    let found: FoundUpdate | null;
    try {
      found = await platform.check(CHECK_TIMEOUT_MS);
    } catch (error) {
      console.warn('[updater] Check failed:', error);
      if (!silent) {
        await dialogs.message(t('updater.checkFailedMessage'), { title: t('updater.checkFailedTitle'), kind: 'error' });
      }
      return;
    }
    if (found) {
      pending = found;
      if (silent && found.version === storage().getItem(SKIPPED_VERSION_KEY)) return;
      store.setAvailable(found.version, found.body ? found.body : null);
      if (!silent) await confirmUpdate();
      return;
    }
    if (!silent) {
      await dialogs.message(t('updater.noUpdatesMessage'), { title: t('updater.noUpdatesTitle'), kind: 'info' });
    }
    store.reset();
  }

  async function confirmUpdate(): Promise<void> {
    const update = pending;
    if (!update) return;
    const install = await dialogs.confirm(
      t('updater.availableMessage', { version: update.version, notes: update.body ?? '' }),
      {
        title: t('updater.availableTitle'),
        kind: 'info',
        okLabel: t('updater.updateNow'),
        cancelLabel: t('updater.notNow'),
      },
    );
    if (!install) {
      const skip = await dialogs.confirm(t('updater.skipMessage', { version: update.version }), {
        title: t('updater.skipTitle'),
        kind: 'info',
        okLabel: t('updater.skipVersion'),
        cancelLabel: t('updater.remindLater'),
      });
      if (skip) skipPendingVersion();
      return;
    }
    await downloadAndInstall(update);
  }

  async function downloadAndInstall(update: FoundUpdate): Promise<void> {
    store.startDownload(0);
    try {
      await update.downloadAndInstall((event) => {
        if (event.event === 'Started') store.startDownload(event.data.contentLength ?? 0);
        else if (event.event === 'Progress') store.recordChunk(event.data.chunkLength);
        else store.setInstalling();
      });
    } catch (error) {
      console.warn('[updater] Download/install failed:', error);
      store.setError(errorText(error));
      return;
    }
    store.setReady();
  }

  async function checkForUpdatesInteractively(): Promise<void> {
    // Not knowing is no reason to withhold the check: it fails on its own
    // where there is no updater.
    const portable = await isPortable().catch(() => false);
    if (portable) {
      await dialogs.message(t('updater.portableDisabled'), { title: t('updater.checkTitle'), kind: 'info' });
      return;
    }
    await checkForUpdates({ silent: false });
  }

  async function startUpdateFlow(): Promise<void> {
    if (pending) await confirmUpdate();
    else await checkForUpdates({ silent: false });
  }

  function skipPendingVersion(): void {
    if (store.version) storage().setItem(SKIPPED_VERSION_KEY, store.version);
    store.reset();
    pending = null;
  }

  function dismissPendingVersion(): void {
    store.reset();
  }

  function deferRestart(): void {
    store.reset();
    pending = null;
  }

  async function restartForUpdate(): Promise<void> {
    try {
      await platform.restart();
    } catch (error) {
      console.error('[updater] relaunch failed:', error);
      await dialogs.message(t('updater.relaunchFailedMessage', { detail: errorText(error) }), {
        title: t('updater.relaunchFailedTitle'),
        kind: 'error',
      });
    }
  }

  return {
    checkForUpdates,
    checkForUpdatesInteractively,
    startUpdateFlow,
    skipPendingVersion,
    dismissPendingVersion,
    deferRestart,
    restartForUpdate,
  };
}
