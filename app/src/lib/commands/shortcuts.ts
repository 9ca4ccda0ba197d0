// Shortcut texts ("Cmd+Shift+B"): the default table, matching key presses
// against them, and turning a key press into one.

import { displayShortcut, splitShortcut } from '../shortcuts/display';
import { appCommandEntry } from './appCommands';

export interface ShortcutDefault {
  id: string;
  labelKey: string;
  shortcut: string;
}

/**
 * The commands whose keys the writer can change, in the order key presses are
 * matched (an earlier entry wins a shared key) and the settings list them.
 * Their labels and default keys are in the command table (appCommands.ts).
 */
const SHORTCUT_ORDER: readonly string[] = [
  'toggle-sidebar',
  'toggle-outline',
  'toggle-draft',
  'toggle-snapshot',
  'toggle-stats',
  'toggle-template',
  'save-current-as-template',
  'toggle-zen',
  'command-palette',
  'toggle-split',
  'new-file',
  'open-directory',
  'export-project',
  'close-tab',
  'rename-file',
  'move-file',
  'open-settings',
  'go-to-line',
  'toggle-mindmap',
  'toggle-ai-talk',
  'toggle-ai-agent',
  'ai-talk-new-session',
  'ai-agent-new-session',
  'ai-talk-save-chat',
  'editor-bold',
  'editor-italic',
  'editor-link',
  'editor-heading',
  'editor-code-inline',
  'editor-strikethrough',
];

/** The default key of every command whose key the writer can change, in SHORTCUT_ORDER. */
export const DEFAULT_SHORTCUTS: readonly ShortcutDefault[] = SHORTCUT_ORDER.map((id) => {
  const entry = appCommandEntry(id);
  return { id, labelKey: entry?.key ?? id, shortcut: entry?.binding ?? '' };
});

export const ALL_COMMAND_IDS: readonly string[] = DEFAULT_SHORTCUTS.map((d) => d.id);
export const EDITOR_FORMATTING_IDS: readonly string[] = ALL_COMMAND_IDS.filter((id) => id.startsWith('editor-'));
export const APP_COMMAND_IDS: readonly string[] = ALL_COMMAND_IDS.filter((id) => !id.startsWith('editor-'));

/** The parts of a key press that shortcuts look at. */
export type KeyPress = Pick<KeyboardEvent, 'key' | 'code' | 'metaKey' | 'ctrlKey' | 'altKey' | 'shiftKey'>;

/** Whether `event` is the key combination `shortcut` names; "Cmd" accepts Meta or Control. */
export function matchesShortcut(event: KeyPress, shortcut: string): boolean {
  if (shortcut === '') return false;
  const { mods, key } = splitShortcut(shortcut);
  if (mods.has('cmd') !== (event.metaKey || event.ctrlKey)) return false;
  if (mods.has('shift') !== event.shiftKey) return false;
  if (mods.has('alt') !== event.altKey) return false;
  const pressed = event.key === ' ' ? 'Space' : event.key;
  if (pressed.toLowerCase() === key.toLowerCase()) return true;
  // Alt (and Shift on digits) change the typed character; the physical key still names it.
  if (/^[0-9]$/.test(key)) return event.code === `Digit${key}`;
  if (/^[a-z]$/i.test(key)) return event.code === `Key${key.toUpperCase()}`;
  return false;
}

const MODIFIER_KEYS = new Set(['Meta', 'Control', 'Alt', 'Shift']);

/** The shortcut text of a key press, or null for a modifier pressed alone. */
export function captureShortcut(event: KeyPress): string | null {
  if (MODIFIER_KEYS.has(event.key)) return null;
  const parts: string[] = [];
  if (event.metaKey || event.ctrlKey) parts.push('Cmd');
  if (event.altKey) parts.push('Alt');
  if (event.shiftKey) parts.push('Shift');
  let key = event.key === ' ' ? 'Space' : event.key.length === 1 ? event.key.toUpperCase() : event.key;
  if (event.altKey) {
    const physical = /^(?:Digit([0-9])|Key([A-Z]))$/.exec(event.code);
    if (physical) key = physical[1] ?? physical[2];
  }
  parts.push(key);
  return parts.join('+');
}

function squash(text: string): string {
  return text.toLowerCase().replace(/\s+/g, '');
}

/** The settings screen's filter: the query, without blanks, in the label, the stored text or the shown text. */
export function shortcutRowMatches(label: string, stored: string, shown: string, query: string): boolean {
  if (query.trim() === '') return true;
  const needle = squash(query);
  return [label, stored, shown].some((text) => squash(text).includes(needle));
}

/** Ids that share their binding with another id, for each of those ids the others. */
export function shortcutConflicts(bindings: ReadonlyMap<string, string>): Map<string, string[]> {
  const byKey = new Map<string, string[]>();
  for (const [id, shortcut] of bindings) {
    if (shortcut === '') continue;
    const canonical = displayShortcut(shortcut, false).toLowerCase();
    byKey.set(canonical, [...(byKey.get(canonical) ?? []), id]);
  }
  const conflicts = new Map<string, string[]>();
  for (const ids of byKey.values()) {
    if (ids.length < 2) continue;
    for (const id of ids)
      conflicts.set(
        id,
        ids.filter((other) => other !== id),
      );
  }
  return conflicts;
}
