// @vitest-environment node
import { beforeAll, describe, expect, it } from 'vitest';
import { i18n } from '../../i18n';

import { boardNotice } from '../boardNotice';
import { addCard, addColumn, deleteCard, deleteColumn, renameColumn } from './edits';
import type { KanbanBoard } from './format';

// The texts this screen brings with it, loaded as the page loads them before it renders.
beforeAll(() => i18n.loadParts(['boards']));

const board: KanbanBoard = {
  columns: [
    { id: 'a', name: 'Ideas', cards: [{ id: 'k1', text: 'storm' }] },
    { id: 'b', name: 'Done', cards: [] },
  ],
};

describe('editing a kanban board', () => {
  it.each([
    ['', 'Column'],
    ['   ', 'Column'],
    ['Later', 'Later'],
  ])('renames a column to %j as %j', (name, stored) => {
    expect(renameColumn(board, 'a', name)?.columns[0].name).toBe(stored);
  });

  it('changes nothing for the same name, a blank card or an unknown column', () => {
    expect(renameColumn(board, 'a', 'Ideas')).toBeNull();
    expect(addCard(board, 'a', '  \n ', 'k2')).toBeNull();
    expect(addCard(board, 'zzz', 'text', 'k2')).toBeNull();
  });

  it('adds trimmed cards at the bottom, deletes cards and columns, appends columns', () => {
    const added = addCard(board, 'a', '  two\nlines ', 'k2')!;
    expect(added.columns[0].cards).toEqual([
      { id: 'k1', text: 'storm' },
      { id: 'k2', text: 'two\nlines' },
    ]);
    expect(deleteCard(added, 'a', 'k1').columns[0].cards.map((card) => card.id)).toEqual(['k2']);
    expect(deleteColumn(added, 'a').columns.map((column) => column.id)).toEqual(['b']);
    expect(addColumn(board, 'New Column', 'c').columns[2]).toEqual({ id: 'c', name: 'New Column', cards: [] });
    // The board it started from is left as it was.
    expect(board.columns[0].cards).toHaveLength(1);
  });
});

describe('the board message', () => {
  it('says why a board is read-only, lists what was changed in reading, or says nothing', () => {
    // The script engine's account of a syntax error is English only; the notice says it in the interface's words.
    expect(boardNotice('Unexpected end of JSON input', {})).toBe(
      'This board could not be read (not valid JSON). It is shown read-only and the file is left as it is.',
    );
    expect(boardNotice('"columns" is not a list', {})).toContain('("columns" is not a list)');
    expect(boardNotice(null, { skipped: 1, renamedIds: 0, droppedEdges: 2 })).toBe(
      'Parts of this file were read with changes: 1 unreadable entries left out; 2 arrows without both ends left out. The file keeps them until you edit the board.',
    );
    expect(boardNotice(null, { skipped: 0 })).toBeNull();
  });
});
