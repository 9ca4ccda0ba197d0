// @vitest-environment node
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { i18n } from '../i18n';
import { entryMenu, sortMenu, treeMenu, type TreeMenuActions } from './treeMenus';

// The sidebar's texts, loaded as the page loads them before it draws the tree.
beforeAll(() => i18n.loadParts(['layout']));

function actions(): TreeMenuActions {
  return {
    handlers: [{ pluginId: 'someone.cards', label: 'Cards', extension: '.cards' }],
    revealKey: 'sidebar.revealFileManager',
    opensInTab: (name) => name.endsWith('.md'),
    createIn: vi.fn(),
    expandAll: vi.fn(),
    collapseAll: vi.fn(),
    openInOtherPane: vi.fn(),
    reveal: vi.fn(),
    copyPath: vi.fn(),
    duplicate: vi.fn(),
    moveTo: vi.fn(),
    rename: vi.fn(),
    delete: vi.fn(),
  };
}
const labels = (items: { label?: string }[]) => items.map((item) => item.label ?? '—');

describe('the file tree menus', () => {
  it('offer new entries in a folder, a plug-in kind among them, and the actions on the entry', () => {
    const acts = actions();
    const items = entryMenu({ path: '/p/卷一', name: '卷一', is_dir: true }, acts);
    expect(labels(items)).toEqual([
      'New File in Folder',
      'New Cards in Folder',
      'New Folder in Folder',
      '—',
      'Expand All',
      'Collapse All',
      '—',
      'Show in File Manager',
      'Copy Path',
      'Copy Relative Path',
      '—',
      'Move to…',
      'Rename',
      'Delete',
    ]);
    items[1].action?.();
    expect(acts.createIn).toHaveBeenCalledWith('/p/卷一', 'file', 'Untitled Cards.cards');
    expect(items.at(-1)?.danger).toBe(true);
  });

  it('offer the other pane and a copy only for a file, the pane only when a tab can hold it', () => {
    expect(labels(entryMenu({ path: '/p/a.md', name: 'a.md', is_dir: false }, actions()))).toContain(
      'Open in Other Pane',
    );
    const picture = labels(entryMenu({ path: '/p/a.png', name: 'a.png', is_dir: false }, actions()));
    expect(picture).not.toContain('Open in Other Pane');
    expect(picture).toContain('Duplicate');
  });

  it('show hidden files from the tree menu, with new entries only in an open project', () => {
    const set = vi.fn();
    expect(labels(treeMenu(null, { shown: false, set }, actions()))).toEqual(['Show hidden files']);
    const items = treeMenu('/p', { shown: true, set }, actions());
    expect(items[0].label).toBe('New File');
    items.at(-1)?.action?.();
    expect(set).toHaveBeenCalledWith(false);
  });

  it('check the current order in the sort menu', () => {
    const items = sortMenu('name-desc', vi.fn());
    expect(items.filter((item) => item.checked).length).toBe(1);
    expect(items[3].checked).toBe(true);
  });
});
