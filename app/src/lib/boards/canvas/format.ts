// The ".canvas" file: cards, groups and arrows as JSON.

import { isObject, uniqueIds, type Json } from '../boardJson';

export const GROUP_PALETTE = [
  '#ef4444',
  '#f97316',
  '#eab308',
  '#22c55e',
  '#14b8a6',
  '#06b6d4',
  '#3b82f6',
  '#8b5cf6',
  '#ec4899',
  '#94a3b8',
] as const;

export const DEFAULT_WIDTH = 220;
export const DEFAULT_HEIGHT = 120;

interface NodeBase {
  id: string;
  x: number;
  y: number;
  width: number;
  height: number;
}
export interface TextNode extends NodeBase {
  type: 'text';
  text: string;
}
export interface FileNode extends NodeBase {
  type: 'file';
  file: string;
}
export interface GroupNode extends NodeBase {
  type: 'group';
  label: string;
  /** Null when the file gave none; written as the first palette colour. */
  color: string | null;
}
export type CanvasNode = TextNode | FileNode | GroupNode;

export interface CanvasEdge {
  id: string;
  from: string;
  to: string;
  label?: string;
}

export interface CanvasBoard {
  nodes: CanvasNode[];
  edges: CanvasEdge[];
}

/** What reading left out or changed; the writer is told before the first save rewrites the file. */
export interface CanvasRepairs {
  skipped: number;
  unknownKinds: number;
  renamedIds: number;
  droppedEdges: number;
}

export interface ParsedCanvas {
  board: CanvasBoard;
  /**
   * Why the file is not a board, when it holds text that is not one. The board
   * then stays read-only, so one stray character does not cost the whole file.
   */
  unreadable: string | null;
  repairs: CanvasRepairs;
}

function number(value: unknown, fallback: number): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
}

function emptyRepairs(): CanvasRepairs {
  return { skipped: 0, unknownKinds: 0, renamedIds: 0, droppedEdges: 0 };
}

/** The top-level object of a canvas file, or why the text is not one. */
function canvasObject(text: string): { value: Json | null; unreadable: string | null } {
  if (text.trim() === '') return { value: null, unreadable: null };
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch (error) {
    return { value: null, unreadable: error instanceof Error ? error.message : String(error) };
  }
  if (!isObject(value)) return { value: null, unreadable: 'not a JSON object' };
  const { nodes, edges } = value;
  if (nodes !== undefined && !Array.isArray(nodes)) return { value: null, unreadable: '"nodes" is not a list' };
  if (edges !== undefined && !Array.isArray(edges)) return { value: null, unreadable: '"edges" is not a list' };
  if (nodes === undefined && edges === undefined && Object.keys(value).length > 0) {
    return { value: null, unreadable: 'no "nodes" or "edges"' };
  }
  return { value, unreadable: null };
}

/** Reads a canvas file leniently; `newId` names items whose id is missing or taken. */
export function parseCanvas(text: string, newId: () => string): ParsedCanvas {
  const repairs = emptyRepairs();
  const { value, unreadable } = canvasObject(text);
  const board: CanvasBoard = { nodes: [], edges: [] };
  if (!value) return { board, unreadable, repairs };

  const uniqueId = uniqueIds(newId, () => repairs.renamedIds++);

  for (const raw of Array.isArray(value.nodes) ? value.nodes : []) {
    if (!isObject(raw)) {
      repairs.skipped++;
      continue;
    }
    const base = {
      id: uniqueId(raw.id),
      x: number(raw.x, 0),
      y: number(raw.y, 0),
      width: number(raw.width, DEFAULT_WIDTH),
      height: number(raw.height, DEFAULT_HEIGHT),
    };
    if (raw.type === 'file' && typeof raw.file === 'string') {
      board.nodes.push({ ...base, type: 'file', file: raw.file });
    } else if (raw.type === 'group') {
      board.nodes.push({
        ...base,
        type: 'group',
        label: typeof raw.label === 'string' ? raw.label : '',
        color: typeof raw.color === 'string' ? raw.color : null,
      });
    } else {
      if (raw.type !== 'text' && raw.type !== undefined) repairs.unknownKinds++;
      const body = typeof raw.text === 'string' ? raw.text : typeof raw.content === 'string' ? raw.content : '';
      board.nodes.push({ ...base, type: 'text', text: body });
    }
  }

  // Arrows may only join cards that exist; a renamed duplicate keeps none of the arrows of its id.
  const nodeIds = new Set(board.nodes.map((node) => node.id));
  const edgeIds = new Set<string>();
  for (const raw of Array.isArray(value.edges) ? value.edges : []) {
    if (
      !isObject(raw) ||
      typeof raw.from !== 'string' ||
      typeof raw.to !== 'string' ||
      !nodeIds.has(raw.from) ||
      !nodeIds.has(raw.to)
    ) {
      repairs.droppedEdges++;
      continue;
    }
    let id: string;
    if (typeof raw.id === 'string' && !edgeIds.has(raw.id)) id = raw.id;
    else {
      if (typeof raw.id === 'string') repairs.renamedIds++;
      do id = newId();
      while (edgeIds.has(id));
    }
    edgeIds.add(id);
    const edge: CanvasEdge = { id, from: raw.from, to: raw.to };
    if (typeof raw.label === 'string') edge.label = raw.label;
    board.edges.push(edge);
  }
  return { board, unreadable: null, repairs };
}

function writtenNode(node: CanvasNode): Json {
  const out: Json = {
    id: node.id,
    x: Math.round(node.x),
    y: Math.round(node.y),
    width: Math.round(node.width),
    height: Math.round(node.height),
    type: node.type,
  };
  if (node.type === 'text') out.text = node.text;
  else if (node.type === 'file') out.file = node.file;
  else {
    out.label = node.label;
    out.color = node.color ?? GROUP_PALETTE[0];
  }
  return out;
}

function writtenEdge(edge: CanvasEdge): Json {
  const out: Json = { id: edge.id, from: edge.from, to: edge.to };
  if (edge.label !== undefined) out.label = edge.label;
  return out;
}

/** The file text of a board: two-space JSON, keys in their fixed order, integer geometry. */
export function serializeCanvas(board: CanvasBoard): string {
  return JSON.stringify({ nodes: board.nodes.map(writtenNode), edges: board.edges.map(writtenEdge) }, null, 2);
}
