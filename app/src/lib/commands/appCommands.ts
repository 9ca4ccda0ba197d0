// The application commands the root registers when it mounts, in the order
// the palette lists them.

import { MENU_ITEMS } from '../ipc/bindings';
import type { CommandRegistry } from './registry.svelte';

/** The key the native menu gives `id`, in the page's notation ("Cmd+Shift+B"); '' for none. */
export function menuKey(id: string): string {
  const found = MENU_ITEMS.find((item) => item.id === id);
  return found ? found.accelerator.replace(/^CmdOrCtrl\+/, 'Cmd+') : '';
}

/** What the commands act on; the window hands over its stores (see windowActions). */
export interface AppActions {
  newWindow(): void;
  toggleSidebar(): void;
  toggleOutline(): void;
  toggleZen(): void;
  toggleDraft(): void;
  toggleSnapshot(): void;
  toggleStats(): void;
  toggleTemplate(): void;
  saveCurrentAsTemplate(): void;
  togglePalette(): void;
  moveFile(): void;
  toggleSplit(): void;
  newFile(): void;
  newProject(): void;
  switchProject(): void;
  openDirectory(): void;
  closeTab(): void;
  renameFile(): void;
  toggleSettings(): void;
  goToLine(): void;
  bold(): void;
  italic(): void;
  link(): void;
  heading(): void;
  inlineCode(): void;
  strikethrough(): void;
  /** A command whose feature this build does not have yet. */
  unavailable(label: string): void;
}

/** One application command: its id, label, keys and what it does. */
export interface AppCommandEntry {
  id: string;
  /** Translation key of the label; commands without one carry a fixed English label. */
  key?: string;
  label?: string;
  /** A key the writer cannot change ('' for none). */
  shortcut?: string;
  /** The default of a key the writer can change (see SHORTCUT_ORDER in shortcuts.ts). */
  binding?: string;
  run?: (actions: AppActions) => void;
}

/** Every application command, in the order the palette lists them: the one table of their labels and keys. */
const ENTRIES: readonly AppCommandEntry[] = [
  { id: 'new-window', key: 'command.newWindow', shortcut: menuKey('new-window'), run: (a) => a.newWindow() },
  {
    id: 'toggle-sidebar',
    key: 'command.toggleSidebar',
    binding: menuKey('toggle-sidebar'),
    run: (a) => a.toggleSidebar(),
  },
  { id: 'toggle-outline', key: 'command.toggleOutline', binding: 'Cmd+Shift+1', run: (a) => a.toggleOutline() },
  { id: 'toggle-zen', key: 'command.toggleZen', binding: 'Cmd+Alt+Z', run: (a) => a.toggleZen() },
  { id: 'toggle-draft', key: 'command.toggleDraft', binding: 'Cmd+Shift+2', run: (a) => a.toggleDraft() },
  { id: 'toggle-snapshot', key: 'command.toggleSnapshot', binding: 'Cmd+Shift+3', run: (a) => a.toggleSnapshot() },
  { id: 'toggle-stats', key: 'command.toggleStats', binding: 'Cmd+Shift+4', run: (a) => a.toggleStats() },
  { id: 'toggle-template', key: 'command.toggleTemplate', binding: 'Cmd+Alt+5', run: (a) => a.toggleTemplate() },
  {
    id: 'save-current-as-template',
    key: 'command.saveCurrentAsTemplate',
    binding: '',
    run: (a) => a.saveCurrentAsTemplate(),
  },
  {
    id: 'command-palette',
    key: 'command.commandPalette',
    binding: menuKey('command-palette'),
    run: (a) => a.togglePalette(),
  },
  { id: 'move-file', key: 'command.moveFile', binding: menuKey('move-file'), run: (a) => a.moveFile() },
  { id: 'project-search', key: 'command.projectSearch', shortcut: menuKey('project-search') },
  { id: 'image-host.upload-all', key: 'command.imageHostUploadAll', shortcut: '' },
  { id: 'toggle-split', key: 'command.toggleSplit', binding: 'Cmd+\\', run: (a) => a.toggleSplit() },
  { id: 'new-file', key: 'command.newFile', binding: menuKey('new-file'), run: (a) => a.newFile() },
  { id: 'new-project', key: 'command.newProject', shortcut: '', run: (a) => a.newProject() },
  { id: 'switch-project', key: 'command.switchProject', shortcut: '', run: (a) => a.switchProject() },
  {
    id: 'open-directory',
    key: 'command.openDirectory',
    binding: menuKey('open-directory'),
    run: (a) => a.openDirectory(),
  },
  { id: 'export-project', key: 'command.exportProject', binding: 'Cmd+P' },
  { id: 'close-tab', key: 'command.closeTab', binding: menuKey('close-tab'), run: (a) => a.closeTab() },
  { id: 'rename-file', key: 'command.renameFile', binding: menuKey('rename-file'), run: (a) => a.renameFile() },
  {
    id: 'open-settings',
    key: 'command.openSettings',
    binding: menuKey('open-settings'),
    run: (a) => a.toggleSettings(),
  },
  { id: 'go-to-line', key: 'command.goToLine', binding: menuKey('go-to-line'), run: (a) => a.goToLine() },
  { id: 'toggle-mindmap', key: 'command.toggleMindmap', binding: 'Cmd+Shift+M' },
  { id: 'toggle-ai-talk', key: 'command.toggleAiTalk', binding: 'Cmd+Shift+L' },
  { id: 'toggle-ai-agent', key: 'command.toggleAiAgent', binding: 'Cmd+Shift+I' },
  { id: 'ai-talk-new-session', key: 'command.aiTalkNewSession', binding: 'Cmd+Alt+N' },
  { id: 'ai-agent-new-session', key: 'command.aiAgentNewSession', binding: 'Cmd+Alt+Shift+N' },
  { id: 'ai-talk-save-chat', key: 'command.aiTalkSaveChat', binding: 'Cmd+Alt+S' },
  { id: 'editor-bold', key: 'command.bold', binding: menuKey('editor-bold'), run: (a) => a.bold() },
  { id: 'editor-italic', key: 'command.italic', binding: menuKey('editor-italic'), run: (a) => a.italic() },
  { id: 'editor-link', key: 'command.insertLink', binding: menuKey('editor-link'), run: (a) => a.link() },
  { id: 'editor-heading', key: 'command.toggleHeading', binding: 'Cmd+H', run: (a) => a.heading() },
  {
    id: 'editor-code-inline',
    key: 'command.inlineCode',
    binding: menuKey('editor-code-inline'),
    run: (a) => a.inlineCode(),
  },
  {
    id: 'editor-strikethrough',
    key: 'command.strikethrough',
    binding: menuKey('editor-strikethrough'),
    run: (a) => a.strikethrough(),
  },
  { id: 'chinese-s2t', key: 'command.simplifiedToTraditional', shortcut: '' },
  { id: 'chinese-t2s', key: 'command.traditionalToSimplified', shortcut: '' },
  { id: 'chinese-pinyin', key: 'command.generatePinyin', shortcut: '' },
  { id: 'copy-rich-text', key: 'command.copyRichText', shortcut: '' },
  { id: 'copy-plain-text', key: 'command.copyPlainText', shortcut: '' },
  { id: 'run-benchmark', key: 'command.runBenchmark', shortcut: '' },
  { id: 'run-scroll-test', key: 'command.runScrollTest', shortcut: '' },
  { id: 'check-for-updates', key: 'command.checkForUpdates', shortcut: '' },
  { id: 'install-cli-shim', key: 'command.installCliShim', shortcut: '' },
  { id: 'about', key: 'menu.aboutKestrane', shortcut: '' },
];

/** The entry of command `id`, if there is one. */
export function appCommandEntry(id: string): AppCommandEntry | undefined {
  return ENTRIES.find((entry) => entry.id === id);
}

/** Every application command id, in registration order. */
export const APP_COMMAND_ORDER: readonly string[] = ENTRIES.map((e) => e.id);

export interface LabelSource {
  locale(): 'en' | 'zh-CN';
  /** The text of `key` in `locale`; the key itself when no table has it. */
  text(locale: 'en' | 'zh-CN', key: string): string;
}

/**
 * Registers every application command. Its label is in the language of the
 * moment and its second line in the other one, both asked each time: a switch
 * of language in the settings shows at once, and a table loaded later too.
 */
export function registerAppCommands(
  registry: CommandRegistry,
  actions: AppActions,
  labels: LabelSource,
  shortcut: (id: string) => string,
  /** Handlers for commands other features provide; they win over "not available". */
  provided: Readonly<Record<string, () => unknown>> = {},
  /** Commands this build leaves out (the update check of a build without it). */
  omitted: ReadonlySet<string> = new Set(),
): void {
  const other = (locale: 'en' | 'zh-CN'): 'en' | 'zh-CN' => (locale === 'zh-CN' ? 'en' : 'zh-CN');
  for (const entry of ENTRIES) {
    if (omitted.has(entry.id)) continue;
    const key = entry.key;
    const labelIn = (locale: 'en' | 'zh-CN') => (key ? labels.text(locale, key) : (entry.label ?? entry.id));
    const run = entry.run;
    registry.register({
      id: entry.id,
      get label() {
        return labelIn(labels.locale());
      },
      secondaryLabelFn: key
        ? () => {
            const locale = labels.locale();
            const text = labels.text(other(locale), key);
            return text !== labelIn(locale) && text !== key ? text : undefined;
          }
        : undefined,
      // The words writers search for, in both languages ("专注" and "focus" find zen mode).
      searchWordsFn: () => {
        const wordsKey = `commandWords.${entry.id}`;
        const locale = labels.locale();
        return [locale, other(locale)]
          .map((code) => labels.text(code, wordsKey))
          .filter((text) => text !== wordsKey)
          .join(' ');
      },
      shortcut: entry.shortcut ?? shortcut(entry.id),
      handler: provided[entry.id] ?? (run ? () => run(actions) : () => actions.unavailable(labelIn(labels.locale()))),
    });
  }
}

/** The commands that measure and check the editor: in test builds only. */
export const DIAGNOSTIC_COMMANDS: readonly string[] = ['run-benchmark', 'run-scroll-test'];
