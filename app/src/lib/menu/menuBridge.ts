// The page's half of the native menu: its labels in the page's language and
// what a click on one of its items asks for.

import type { MenuLabels } from '../ipc/bindings';

/** The translation key of every label of the native menu. */
export const MENU_LABEL_KEYS: Readonly<Record<keyof MenuLabels, string>> = {
  file_menu: 'menu.file',
  edit_menu: 'menu.edit',
  view_menu: 'menu.view',
  window_menu: 'menu.window',
  help_menu: 'menu.help',
  about_kestrane: 'menu.aboutKestrane',
  settings: 'command.openSettings',
  new_file: 'command.newFile',
  new_window: 'command.newWindow',
  new_project: 'command.newProject',
  open_directory: 'command.openDirectory',
  open_recent: 'menu.openRecent',
  no_recent: 'menu.noRecent',
  switch_project: 'command.switchProject',
  rename_file: 'command.renameFile',
  move_file: 'command.moveFile',
  save_as_template: 'command.saveCurrentAsTemplate',
  export_project: 'command.exportProject',
  close_tab: 'command.closeTab',
  find_in_project: 'command.projectSearch',
  go_to_line: 'command.goToLine',
  bold: 'command.bold',
  italic: 'command.italic',
  strikethrough: 'command.strikethrough',
  insert_link: 'command.insertLink',
  inline_code: 'command.inlineCode',
  toggle_heading: 'command.toggleHeading',
  copy_rich_text: 'command.copyRichText',
  copy_plain_text: 'command.copyPlainText',
  simplified_to_traditional: 'command.simplifiedToTraditional',
  traditional_to_simplified: 'command.traditionalToSimplified',
  generate_pinyin: 'command.generatePinyin',
  command_palette: 'command.commandPalette',
  toggle_sidebar: 'command.toggleSidebar',
  toggle_outline: 'command.toggleOutline',
  toggle_zen: 'command.toggleZen',
  toggle_draft: 'command.toggleDraft',
  toggle_snapshot: 'command.toggleSnapshot',
  toggle_stats: 'command.toggleStats',
  toggle_template: 'command.toggleTemplate',
  toggle_mindmap: 'command.toggleMindmap',
  toggle_split: 'command.toggleSplit',
  check_for_updates: 'command.checkForUpdates',
  quit: 'menu.quit',
  close_window: 'menu.closeWindow',
  undo: 'menu.undo',
  redo: 'menu.redo',
  cut: 'menu.cut',
  copy: 'menu.copy',
  paste: 'menu.paste',
  select_all: 'menu.selectAll',
  minimize: 'menu.minimize',
  maximize: 'menu.maximize',
  fullscreen: 'menu.fullScreen',
};

/** Every label of the menu in the language `translate` looks up. */
export function menuLabels(translate: (key: string) => string): MenuLabels {
  return Object.fromEntries(
    Object.entries(MENU_LABEL_KEYS).map(([field, key]) => [field, translate(key)]),
  ) as MenuLabels;
}

const RECENT_PREFIX = 'open-recent:';

/** What a menu item's id asks for: a recent project to open, an application command, or nothing. */
export type MenuRequest = { kind: 'open-recent'; path: string } | { kind: 'command'; id: string } | { kind: 'none' };

export function menuRequest(id: string): MenuRequest {
  if (id.startsWith(RECENT_PREFIX)) {
    const path = id.slice(RECENT_PREFIX.length);
    return path === '' || path === '__none__' ? { kind: 'none' } : { kind: 'open-recent', path };
  }
  return { kind: 'command', id };
}
