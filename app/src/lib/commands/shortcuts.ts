// Shortcut texts ("Cmd+Shift+B"): the default table, matching key presses
// against them, and turning a key press into one.

import { displayShortcut, splitShortcut } from '../shortcuts/display';

export interface ShortcutDefault {
  id: string;
  labelKey: string;
  shortcut: string;
}

/** In the order key presses are matched: an earlier entry wins a shared key. */
export const DEFAULT_SHORTCUTS: readonly ShortcutDefault[] = [
  { id: 'toggle-sidebar', labelKey: 'command.toggleSidebar', shortcut: 'Cmd+Shift+B' },
  { id: 'toggle-outline', labelKey: 'command.toggleOutline', shortcut: 'Cmd+Shift+1' },
  { id: 'toggle-draft', labelKey: 'command.toggleDraft', shortcut: 'Cmd+Shift+2' },
  { id: 'toggle-snapshot', labelKey: 'command.toggleSnapshot', shortcut: 'Cmd+Shift+3' },
  { id: 'toggle-stats', labelKey: 'command.toggleStats', shortcut: 'Cmd+Shift+4' },
  { id: 'toggle-template', labelKey: 'command.toggleTemplate', shortcut: 'Cmd+Alt+5' },
  { id: 'save-current-as-template', labelKey: 'command.saveCurrentAsTemplate', shortcut: '' },
  { id: 'toggle-zen', labelKey: 'command.toggleZen', shortcut: 'Cmd+Alt+Z' },
  { id: 'command-palette', labelKey: 'command.commandPalette', shortcut: 'Cmd+Shift+P' },
  { id: 'toggle-split', labelKey: 'command.toggleSplit', shortcut: 'Cmd+\\' },
  { id: 'new-file', labelKey: 'command.newFile', shortcut: 'Cmd+N' },
  { id: 'open-directory', labelKey: 'command.openDirectory', shortcut: 'Cmd+O' },
  { id: 'export-project', labelKey: 'command.exportProject', shortcut: 'Cmd+P' },
  { id: 'close-tab', labelKey: 'command.closeTab', shortcut: 'Cmd+W' },
  { id: 'rename-file', labelKey: 'command.renameFile', shortcut: 'Cmd+Shift+R' },
  { id: 'move-file', labelKey: 'command.moveFile', shortcut: 'Cmd+M' },
  { id: 'open-settings', labelKey: 'command.openSettings', shortcut: 'Cmd+,' },
  { id: 'go-to-line', labelKey: 'command.goToLine', shortcut: 'Cmd+G' },
  { id: 'toggle-mindmap', labelKey: 'command.toggleMindmap', shortcut: 'Cmd+Shift+M' },
  { id: 'toggle-ai-talk', labelKey: 'command.toggleAiTalk', shortcut: 'Cmd+Shift+L' },
  { id: 'toggle-ai-agent', labelKey: 'command.toggleAiAgent', shortcut: 'Cmd+Shift+I' },
  { id: 'ai-talk-new-session', labelKey: 'command.aiTalkNewSession', shortcut: 'Cmd+Alt+N' },
  { id: 'ai-agent-new-session', labelKey: 'command.aiAgentNewSession', shortcut: 'Cmd+Alt+Shift+N' },
  { id: 'ai-talk-save-chat', labelKey: 'command.aiTalkSaveChat', shortcut: 'Cmd+Alt+S' },
  { id: 'editor-bold', labelKey: 'command.bold', shortcut: 'Cmd+B' },
  { id: 'editor-italic', labelKey: 'command.italic', shortcut: 'Cmd+I' },
  { id: 'editor-link', labelKey: 'command.insertLink', shortcut: 'Cmd+K' },
  { id: 'editor-heading', labelKey: 'command.toggleHeading', shortcut: 'Cmd+H' },
  { id: 'editor-code-inline', labelKey: 'command.inlineCode', shortcut: 'Cmd+E' },
  { id: 'editor-strikethrough', labelKey: 'command.strikethrough', shortcut: 'Cmd+Shift+X' },
];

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
    for (const id of ids) conflicts.set(id, ids.filter((other) => other !== id));
  }
  return conflicts;
}
