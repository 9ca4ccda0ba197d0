// The file tree's menus as plain items: an entry's menu (right click on a
// file or folder), the tree's own menu (right click on the empty tree, or
// its header button) and the sort menu. The sidebar draws them.

import type { SortMode } from './sort';
import { shippedTextKey } from '../plugins/shippedTexts';
import { newHandlerFileName } from '../naming/handlerName';
import { t } from '../i18n';
import type { MessageKey } from '../i18n/en';

/** One row of a menu; one without a label is a separator. */
export interface TreeMenuItem {
  label?: string;
  danger?: boolean;
  checked?: boolean;
  action?: () => void;
}

/** A plug-in's kind of file, which the menus offer to create. */
export interface FileHandler {
  pluginId: string;
  label: string;
  extension: string;
}

/** The entry a menu is for. */
export interface TreeEntry {
  path: string;
  name: string;
  is_dir: boolean;
}

/** What the menus' items do, and what they show. */
export interface TreeMenuActions {
  handlers: readonly FileHandler[];
  /** The label key of "Reveal in …" for this platform. */
  revealKey: MessageKey;
  opensInTab(name: string): boolean;
  createIn(folder: string, kind: 'file' | 'folder', name?: string): void;
  expandAll(folder: string): void;
  collapseAll(folder: string): void;
  openInOtherPane(path: string): void;
  reveal(path: string): void;
  copyPath(path: string, relative: boolean): void;
  duplicate(path: string): void;
  moveTo(path: string): void;
  rename(entry: TreeEntry): void;
  delete(entry: TreeEntry): void;
}

const SORT_LABELS: Record<SortMode, MessageKey> = {
  'numeric-asc': 'sidebar.sort.numericAsc',
  'numeric-desc': 'sidebar.sort.numericDesc',
  'name-asc': 'sidebar.sort.nameAsc',
  'name-desc': 'sidebar.sort.nameDesc',
  'mtime-desc': 'sidebar.sort.mtimeDesc',
  'mtime-asc': 'sidebar.sort.mtimeAsc',
  'ctime-desc': 'sidebar.sort.ctimeDesc',
  'ctime-asc': 'sidebar.sort.ctimeAsc',
};
const SORT_MENU_ORDER: readonly SortMode[] = [
  'numeric-asc',
  'numeric-desc',
  'name-asc',
  'name-desc',
  'mtime-desc',
  'mtime-asc',
  'ctime-desc',
  'ctime-asc',
];

/** A shipped plug-in's file kind in the interface's language. */
function handlerLabel(handler: FileHandler): string {
  const key = shippedTextKey(handler.pluginId, 'name');
  return key ? t(key) : handler.label;
}

/** A new board is named in the interface language, as a new chapter is. */
function handlerFileName(handler: FileHandler): string {
  return newHandlerFileName(t('sidebar.untitledOfType', { type: handlerLabel(handler) }), handler.extension);
}

/** "New File", one "New <kind>" per plug-in file handler, "New Folder", then expanding and collapsing, in `folder`. */
function folderItems(folder: string, actions: TreeMenuActions, inFolder: boolean): TreeMenuItem[] {
  return [
    {
      label: t(inFolder ? 'sidebar.newFileInFolder' : 'sidebar.newFile'),
      action: () => actions.createIn(folder, 'file'),
    },
    ...actions.handlers.map((handler) => ({
      label: t(inFolder ? 'sidebar.newWithHandlerInFolder' : 'sidebar.newWithHandler', { type: handlerLabel(handler) }),
      action: () => actions.createIn(folder, 'file', handlerFileName(handler)),
    })),
    {
      label: t(inFolder ? 'sidebar.newFolderInFolder' : 'sidebar.newFolder'),
      action: () => actions.createIn(folder, 'folder'),
    },
    {},
    { label: t('sidebar.expandAll'), action: () => actions.expandAll(folder) },
    { label: t('sidebar.collapseAll'), action: () => actions.collapseAll(folder) },
    {},
  ];
}

/** The menu of a file or folder of the tree. */
export function entryMenu(entry: TreeEntry, actions: TreeMenuActions): TreeMenuItem[] {
  const items: TreeMenuItem[] = entry.is_dir ? folderItems(entry.path, actions, true) : [];
  if (!entry.is_dir && actions.opensInTab(entry.name)) {
    items.push({ label: t('sidebar.openInOtherPane'), action: () => actions.openInOtherPane(entry.path) });
  }
  items.push(
    { label: t(actions.revealKey), action: () => actions.reveal(entry.path) },
    { label: t('sidebar.copyPath'), action: () => actions.copyPath(entry.path, false) },
    { label: t('sidebar.copyRelativePath'), action: () => actions.copyPath(entry.path, true) },
  );
  if (!entry.is_dir) items.push({ label: t('sidebar.duplicate'), action: () => actions.duplicate(entry.path) });
  items.push(
    {},
    { label: t('sidebar.moveTo'), action: () => actions.moveTo(entry.path) },
    { label: t('sidebar.rename'), action: () => actions.rename(entry) },
    { label: t('sidebar.delete'), danger: true, action: () => actions.delete(entry) },
  );
  return items;
}

/** The tree's own menu: new entries at the project's top (when one is open) and showing hidden files. */
export function treeMenu(
  root: string | null,
  hidden: { shown: boolean; set(shown: boolean): void },
  actions: TreeMenuActions,
): TreeMenuItem[] {
  const items = root === null ? [] : folderItems(root, actions, false);
  items.push({
    label: t(hidden.shown ? 'sidebar.hideHidden' : 'sidebar.showHidden'),
    action: () => hidden.set(!hidden.shown),
  });
  return items;
}

/** The sort menu, the current order checked. */
export function sortMenu(current: SortMode, choose: (mode: SortMode) => void): TreeMenuItem[] {
  return SORT_MENU_ORDER.map((mode) => ({
    label: t(SORT_LABELS[mode]),
    checked: current === mode,
    action: () => choose(mode),
  }));
}
