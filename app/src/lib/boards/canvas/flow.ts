// Between the file's board and the node graph's nodes and edges.

import { DEFAULT_HEIGHT, DEFAULT_WIDTH, type CanvasBoard, type CanvasEdge, type CanvasNode } from './format';

export const FLOW_TYPES = { text: 'canvasText', file: 'canvasFile', group: 'canvasGroup' } as const;
type FlowType = (typeof FLOW_TYPES)[keyof typeof FLOW_TYPES];

/** The node graph's node, as far as the board uses it. */
export interface FlowNode {
  id: string;
  type?: string;
  position: { x: number; y: number };
  width?: number;
  height?: number;
  measured?: { width?: number; height?: number };
  zIndex?: number;
  data: Record<string, unknown>;
  [other: string]: unknown;
}

export interface FlowEdge {
  id: string;
  source: string;
  target: string;
  label?: unknown;
  [other: string]: unknown;
}

/** Minimum sizes while resizing. */
export const MIN_SIZE: Record<FlowType, { width: number; height: number }> = {
  canvasText: { width: 140, height: 60 },
  canvasFile: { width: 180, height: 100 },
  canvasGroup: { width: 200, height: 140 },
};

export function toFlowNode(node: CanvasNode): FlowNode {
  const { id, x, y, width, height } = node;
  const data: Record<string, unknown> =
    node.type === 'text'
      ? { text: node.text }
      : node.type === 'file'
        ? { file: node.file }
        : { label: node.label, color: node.color };
  // Groups lie behind the cards; a selected item is not raised above them.
  return {
    id,
    type: FLOW_TYPES[node.type],
    position: { x, y },
    width,
    height,
    zIndex: node.type === 'group' ? 0 : 1,
    data,
  };
}

export function toFlowEdge(edge: CanvasEdge): FlowEdge {
  return {
    id: edge.id,
    source: edge.from,
    target: edge.to,
    ...(edge.label !== undefined ? { label: edge.label } : {}),
  };
}

function size(node: FlowNode): { width: number; height: number } {
  return {
    width: node.width ?? node.measured?.width ?? DEFAULT_WIDTH,
    height: node.height ?? node.measured?.height ?? DEFAULT_HEIGHT,
  };
}

export function fromFlowNode(node: FlowNode): CanvasNode {
  const base = { id: node.id, x: node.position.x, y: node.position.y, ...size(node) };
  const data = node.data;
  if (node.type === FLOW_TYPES.file) return { ...base, type: 'file', file: String(data.file ?? '') };
  if (node.type === FLOW_TYPES.group) {
    return {
      ...base,
      type: 'group',
      label: String(data.label ?? ''),
      color: typeof data.color === 'string' ? data.color : null,
    };
  }
  return { ...base, type: 'text', text: String(data.text ?? '') };
}

/** The board as the graph shows it now: current positions and sizes. */
export function fromFlow(nodes: readonly FlowNode[], edges: readonly FlowEdge[]): CanvasBoard {
  return {
    nodes: nodes.map(fromFlowNode),
    edges: edges.map((edge) => ({
      id: edge.id,
      from: edge.source,
      to: edge.target,
      ...(typeof edge.label === 'string' ? { label: edge.label } : {}),
    })),
  };
}

/** A node as a box for the group geometry. */
export function boxOf(node: FlowNode): {
  id: string;
  type: CanvasNode['type'];
  x: number;
  y: number;
  width: number;
  height: number;
} {
  const type = node.type === FLOW_TYPES.group ? 'group' : node.type === FLOW_TYPES.file ? 'file' : 'text';
  return { id: node.id, type, x: node.position.x, y: node.position.y, ...size(node) };
}
