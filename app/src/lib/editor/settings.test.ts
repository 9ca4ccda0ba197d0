import { describe, expect, it } from 'vitest';
import { buildEditorExtensions, createEditorState } from './extensions';
import { filterItems, labelledItems } from './slash/items';
import { imageBaseDir, rendersImages, slashItems } from './settings';

describe('editor settings', () => {
  it("belong to each view: a second editor never changes the first one's", () => {
    const chinese = labelledItems({ table: { label: '表格', description: '插入表格' } });
    const first = createEditorState('', buildEditorExtensions({}, { imageBaseDir: '/书', slashItems: () => chinese }));
    const second = createEditorState('', buildEditorExtensions({}, { imageBaseDir: '/other', renderImages: false }));
    expect([imageBaseDir(first), imageBaseDir(second)]).toEqual(['/书', '/other']);
    expect([rendersImages(first), rendersImages(second)]).toEqual([true, false]);
    expect(slashItems(first).find((item) => item.id === 'table')?.label).toBe('表格');
    expect(slashItems(second).find((item) => item.id === 'table')?.label).not.toBe('表格');
    expect(filterItems(slashItems(first), '表格').map((item) => item.id)).toEqual(['table']);
  });

  it('default to no project folder, live pictures and the untranslated slash menu', () => {
    const state = createEditorState('', buildEditorExtensions({}));
    expect([imageBaseDir(state), rendersImages(state), slashItems(state).length > 0]).toEqual(['', true, true]);
  });
});
