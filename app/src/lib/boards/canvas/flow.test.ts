// @vitest-environment node
import { describe, expect, it } from 'vitest';

import { fromFlow, toFlowEdge, toFlowNode } from './flow';
import { parseCanvas, serializeCanvas } from './format';

describe('the board in the node graph', () => {
  it('comes back from the graph as the same file', () => {
    const text = serializeCanvas({
      nodes: [
        { id: 'g', x: 0, y: 0, width: 400, height: 300, type: 'group', label: 'Act', color: '#22c55e' },
        { id: 'a', x: 5, y: 6, width: 220, height: 120, type: 'text', text: 'one' },
        { id: 'f', x: 9, y: 9, width: 260, height: 160, type: 'file', file: '/p/one.md' },
      ],
      edges: [{ id: 'e', from: 'a', to: 'f', label: 'then' }],
    });
    const { board } = parseCanvas(text, () => 'x');
    const nodes = board.nodes.map(toFlowNode);
    expect(nodes.map((node) => node.zIndex)).toEqual([0, 1, 1]);
    expect(serializeCanvas(fromFlow(nodes, board.edges.map(toFlowEdge)))).toBe(text);
  });

  it('writes moved positions rounded and the set size, else the drawn one, else the default', () => {
    const base = { type: 'canvasText', data: { text: '' } };
    const board = fromFlow(
      [
        {
          ...base,
          id: 'set',
          position: { x: 10.4, y: -3.6 },
          width: 300.2,
          height: 99.5,
          measured: { width: 1, height: 1 },
        },
        { ...base, id: 'drawn', position: { x: 0, y: 0 }, measured: { width: 181, height: 77 } },
        { ...base, id: 'none', position: { x: 0, y: 0 } },
      ],
      [],
    );
    expect(
      JSON.parse(serializeCanvas(board)).nodes.map((n: Record<string, number>) => [n.x, n.y, n.width, n.height]),
    ).toEqual([
      [10, -4, 300, 100],
      [0, 0, 181, 77],
      [0, 0, 220, 120],
    ]);
  });
});
