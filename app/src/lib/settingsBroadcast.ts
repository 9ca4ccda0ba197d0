// Settings changed in one window reach the others at once. The settings
// files change in the back end, so after each write the page announces it to
// every window and each loads again what the change touched. The per-device
// preferences live in the shared local storage, whose own "storage" event
// tells the other windows once the new value is readable there.

import { shell } from './ipc/bindings';
import { listen, type UnlistenFn } from './ipc/events';

export const SETTINGS_CHANGED_EVENT = 'settings-changed';

/** Which settings file changed: the global one or one project's. */
export type SettingsScope = { scope: 'global' } | { scope: 'project'; dirPath: string };

export type SettingsChangedPayload = SettingsScope & { origin: string };

/** This page's id among the windows; its own announcements are not followed. */
export const pageOrigin: string =
  typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function'
    ? crypto.randomUUID()
    : String(Math.random());

/** Tells every window that `change` happened here; a failure only means the others see it at their next load. */
export function announceSettingsChange(change: SettingsScope): void {
  shell
    .eventEmit({ event: SETTINGS_CHANGED_EVENT, payload: { ...change, origin: pageOrigin } })
    .catch((error) => console.warn('[settings] announcing a change failed:', error));
}

/** Whether a window with `currentDir` open loads its settings again for an announcement. */
export function touchesWindow(payload: SettingsChangedPayload, ownOrigin: string, currentDir: string | null): boolean {
  if (payload.origin === ownOrigin) return false;
  return payload.scope === 'global' || payload.dirPath === currentDir;
}

/** Follows other windows' settings writes until the returned function is called. */
export function followSettingsChanges(actions: {
  currentDir(): string | null;
  reloadSettings(dirPath: string | null): void;
}): Promise<UnlistenFn> {
  return listen<SettingsChangedPayload>(SETTINGS_CHANGED_EVENT, ({ payload }) => {
    if (touchesWindow(payload, pageOrigin, actions.currentDir())) actions.reloadSettings(actions.currentDir());
  });
}

/** What another window's change of a local-storage key asks this one to do. */
export function storageReaction(key: string | null): 'preferences' | 'locale' | null {
  if (key === null) return 'preferences';
  if (key === 'kestrane-locale') return 'locale';
  if (key === 'kestrane-settings' || key === 'kestrane-theme' || key === 'kestrane-custom-themes') return 'preferences';
  return null;
}
