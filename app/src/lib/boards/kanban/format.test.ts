// @vitest-environment node
import { describe, expect, it } from 'vitest';

import { newKanbanId, parseKanban, serializeKanban } from './format';

const NAMES = ['To Do', 'Doing', 'Done'];

function ids() {
  let next = 0;
  return () => `id${++next}`;
}

const EXAMPLE = `{
  "columns": [
    {
      "id": "c1",
      "name": "Ideas",
      "cards": [
        {
          "id": "k1",
          "text": "A storm at sea"
        },
        {
          "id": "k2",
          "text": "Two lines\\nof text"
        }
      ]
    },
    {
      "id": "c2",
      "name": "Written",
      "cards": []
    }
  ]
}`;

describe('reading and writing a kanban file', () => {
  it('reads columns and cards and writes the same text back', () => {
    const parsed = parseKanban(EXAMPLE, NAMES, ids());
    expect(parsed.unreadable).toBeNull();
    expect(parsed.board.columns.map((column) => [column.name, column.cards.length])).toEqual([
      ['Ideas', 2],
      ['Written', 0],
    ]);
    expect(serializeKanban(parsed.board)).toBe(EXAMPLE);
  });

  it.each(['', '   \n', '{}'])('gives the default board for %j', (text) => {
    const { board, unreadable } = parseKanban(text, NAMES, ids());
    expect(unreadable).toBeNull();
    expect(board.columns).toEqual([
      { id: 'id1', name: 'To Do', cards: [] },
      { id: 'id2', name: 'Doing', cards: [] },
      { id: 'id3', name: 'Done', cards: [] },
    ]);
  });

  it.each([
    ['truncated JSON', '{"columns": [{"id": "c1", "name": "Ide'],
    ['columns that are not a list', '{"columns": {"c1": {}}}'],
    ['a string', '"columns"'],
  ])('says why %s is not a board, and shows no columns', (_name, text) => {
    const { board, unreadable } = parseKanban(text, NAMES, ids());
    expect(unreadable).toEqual(expect.any(String));
    expect(board.columns).toEqual([]);
  });

  it('fills missing fields, leaves out only the unreadable entries and renames taken ids', () => {
    const text = JSON.stringify({
      columns: [
        null,
        { id: 'c1', name: 4, cards: [{ id: 'k', text: 12 }, null, { text: 'no id' }, { id: 'k', text: 'again' }] },
        { id: 'c1', cards: 'none' },
      ],
    });
    const { board, repairs } = parseKanban(text, NAMES, ids());
    expect(board.columns).toEqual([
      {
        id: 'c1',
        name: 'Column',
        cards: [
          { id: 'k', text: '' },
          { id: 'id1', text: 'no id' },
          { id: 'id2', text: 'again' },
        ],
      },
      { id: 'id3', name: 'Column', cards: [] },
    ]);
    expect(repairs).toEqual({ skipped: 2, renamedIds: 2 });
  });

  it('writes only the format’s keys, whatever the drag list added', () => {
    const board = {
      columns: [{ id: 'c', name: 'A', cards: [{ id: 'k', text: 't', isDndShadowItem: true }], extra: 1 }],
    };
    expect(JSON.parse(serializeKanban(board))).toEqual({
      columns: [{ id: 'c', name: 'A', cards: [{ id: 'k', text: 't' }] }],
    });
  });

  it('makes ids of eight base-36 characters', () => {
    expect(newKanbanId()).toMatch(/^[0-9a-z]{8}$/);
    // A random fraction with few digits still gives eight.
    expect(newKanbanId(() => 0.5)).toMatch(/^[0-9a-z]{8}$/);
  });
});
