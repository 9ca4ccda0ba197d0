// Settings changed in one window reach the others at once: after each write
// the page announces it to every window, and each window loads again what
// the change touched.

import { invoke } from './ipc/invoke';
import { listen, type UnlistenFn } from './ipc/events';

export const SETTINGS_CHANGED_EVENT = 'settings-changed';

/** What changed: a settings file (global or one project's) or the per-device preferences in local storage. */
export type SettingsScope = { scope: 'global' } | { scope: 'project'; dirPath: string } | { scope: 'device' };

export type SettingsChangedPayload = SettingsScope & { origin: string };

/** This page's id among the windows; its own announcements are not followed. */
export const pageOrigin: string =
  typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function' ? crypto.randomUUID() : String(Math.random());

/** Tells every window that `change` happened here; a failure only means the others see it at their next load. */
export function announceSettingsChange(change: SettingsScope): void {
  invoke('plugin:event|emit', { event: SETTINGS_CHANGED_EVENT, payload: { ...change, origin: pageOrigin } }).catch((error) =>
    console.warn('[settings] announcing a change failed:', error),
  );
}

/** What a window with `currentDir` open reloads for an announcement: its settings, its device preferences, or nothing. */
export function reactionTo(
  payload: SettingsChangedPayload,
  ownOrigin: string,
  currentDir: string | null,
): 'settings' | 'device' | null {
  if (payload.origin === ownOrigin) return null;
  if (payload.scope === 'device') return 'device';
  if (payload.scope === 'global') return 'settings';
  return payload.dirPath === currentDir ? 'settings' : null;
}

/** Follows other windows' changes until the returned function is called. */
export function followSettingsChanges(actions: {
  currentDir(): string | null;
  reloadSettings(dirPath: string | null): void;
  reloadDevice(): void;
}): Promise<UnlistenFn> {
  return listen<SettingsChangedPayload>(SETTINGS_CHANGED_EVENT, ({ payload }) => {
    const reaction = reactionTo(payload, pageOrigin, actions.currentDir());
    if (reaction === 'settings') actions.reloadSettings(actions.currentDir());
    else if (reaction === 'device') actions.reloadDevice();
  });
}
