// @vitest-environment node
import { describe, expect, it } from 'vitest';

import { parseCanvas, serializeCanvas, type CanvasBoard } from './format';
import { groupMembers, groupUnder, newGroup, newTextCard } from './items';

function ids() {
  let next = 0;
  return () => `new-${++next}`;
}

const EXAMPLE = `{
  "nodes": [
    {
      "id": "a",
      "x": 10,
      "y": -20,
      "width": 220,
      "height": 120,
      "type": "text",
      "text": "Opening scene"
    },
    {
      "id": "b",
      "x": 300,
      "y": 0,
      "width": 260,
      "height": 160,
      "type": "file",
      "file": "chapters/one.md"
    },
    {
      "id": "g",
      "x": -50,
      "y": -60,
      "width": 700,
      "height": 300,
      "type": "group",
      "label": "Act I",
      "color": "rgb(1, 2, 3)"
    }
  ],
  "edges": [
    {
      "id": "e1",
      "from": "a",
      "to": "b",
      "label": "leads to"
    },
    {
      "id": "e2",
      "from": "b",
      "to": "a"
    }
  ]
}`;

describe('reading and writing a canvas file', () => {
  it('reads every kind of item and writes the same text back', () => {
    const parsed = parseCanvas(EXAMPLE, ids());
    expect(parsed.unreadable).toBeNull();
    expect(parsed.board.nodes.map((node) => node.type)).toEqual(['text', 'file', 'group']);
    expect(parsed.board.edges[1]).toEqual({ id: 'e2', from: 'b', to: 'a' });
    expect(serializeCanvas(parsed.board)).toBe(EXAMPLE);
  });

  it('fills missing fields leniently and writes them in the fixed key order', () => {
    const text = JSON.stringify({
      nodes: [
        { type: 'text', content: 'From content', x: 1.6, y: 2.4, width: 199.5 },
        { id: 'g', type: 'group', label: 7 },
        { id: 'f', type: 'file' },
        { id: 'n', text: 5 },
      ],
      edges: [{ from: 'g', to: 'f', label: 3 }],
    });
    const { board, repairs } = parseCanvas(text, ids());
    expect(JSON.parse(serializeCanvas(board))).toEqual({
      nodes: [
        { id: 'new-1', x: 2, y: 2, width: 200, height: 120, type: 'text', text: 'From content' },
        { id: 'g', x: 0, y: 0, width: 220, height: 120, type: 'group', label: '', color: '#ef4444' },
        // A "file" without a string path is a text card.
        { id: 'f', x: 0, y: 0, width: 220, height: 120, type: 'text', text: '' },
        { id: 'n', x: 0, y: 0, width: 220, height: 120, type: 'text', text: '' },
      ],
      edges: [{ id: 'new-2', from: 'g', to: 'f' }],
    });
    expect(Object.keys(JSON.parse(serializeCanvas(board)).nodes[0])).toEqual([
      'id',
      'x',
      'y',
      'width',
      'height',
      'type',
      'text',
    ]);
    expect(repairs).toEqual({ skipped: 0, unknownKinds: 1, renamedIds: 0, droppedEdges: 0 });
  });

  it.each([
    ['blank', '  \n', null],
    ['an empty object', '{}', null],
    ['an object with only nodes', '{"nodes": []}', null],
  ])('opens %s as an empty, editable board', (_name, text, unreadable) => {
    const parsed = parseCanvas(text, ids());
    expect(parsed.unreadable).toBe(unreadable);
    expect(parsed.board).toEqual({ nodes: [], edges: [] });
  });

  it.each([
    ['truncated JSON', '{"nodes": [{"id": "a", "x": 1'],
    ['a merge marker', '<<<<<<< HEAD\n{"nodes": []}'],
    ['a list', '[]'],
    ['nodes that are not a list', '{"nodes": {"a": 1}, "edges": []}'],
    ['another JSON document', '{"name": "package"}'],
  ])('says why %s is not a board, so it is not written over', (_name, text) => {
    const parsed = parseCanvas(text, ids());
    expect(parsed.unreadable).toEqual(expect.any(String));
    expect(parsed.board).toEqual({ nodes: [], edges: [] });
  });

  it('counts what it left out or changed: bad entries, unknown kinds, taken ids, loose arrows', () => {
    const text = JSON.stringify({
      nodes: [
        null,
        3,
        { id: 'a', type: 'text', text: 'one' },
        { id: 'a', type: 'text', text: 'two' },
        { id: 'w', type: 'web', url: 'x', text: 'site' },
      ],
      edges: [
        { id: 'e', from: 'a', to: 'w' },
        { id: 'e', from: 'w', to: 'a' },
        { id: 'x', from: 'a', to: 'missing' },
        { id: 'y', from: 1, to: 'a' },
        'junk',
      ],
    });
    const { board, repairs } = parseCanvas(text, ids());
    expect(board.nodes.map((node) => [node.id, node.type === 'text' ? node.text : ''])).toEqual([
      ['a', 'one'],
      ['new-1', 'two'],
      ['w', 'site'],
    ]);
    expect(board.edges).toEqual([
      { id: 'e', from: 'a', to: 'w' },
      { id: 'new-2', from: 'w', to: 'a' },
    ]);
    expect(repairs).toEqual({ skipped: 2, unknownKinds: 1, renamedIds: 2, droppedEdges: 3 });
  });
});

describe('new items and groups', () => {
  it('centres new items on the point', () => {
    expect(newTextCard({ x: 500, y: 300 }, 'id', 'New note')).toEqual({
      id: 'id',
      x: 390,
      y: 240,
      width: 220,
      height: 120,
      type: 'text',
      text: 'New note',
    });
    expect(newGroup({ x: 180, y: 120 }, 'g', 'Group', 0.999)).toMatchObject({
      x: 0,
      y: 0,
      width: 360,
      height: 240,
      color: '#94a3b8',
    });
  });

  it('carries the cards whose centre lies inside a group, not those that only overlap it', () => {
    const board: CanvasBoard = {
      nodes: [
        { id: 'g', x: 0, y: 0, width: 400, height: 300, type: 'group', label: '', color: null },
        { id: 'inside', x: 300, y: 200, width: 180, height: 180, type: 'text', text: '' },
        { id: 'overlap', x: 350, y: 0, width: 200, height: 100, type: 'text', text: '' },
        { id: 'inner-group', x: 10, y: 10, width: 100, height: 100, type: 'group', label: '', color: null },
      ],
      edges: [],
    };
    const [group, inside] = board.nodes;
    expect(groupMembers(group, board.nodes)).toEqual(['inside']);
    expect(groupUnder(inside, board.nodes)).toBe('g');
    expect(groupUnder(board.nodes[2], board.nodes)).toBeNull();
  });
});
