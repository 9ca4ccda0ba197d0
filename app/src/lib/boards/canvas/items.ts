// New cards and groups, and which cards a group holds.

import { GROUP_PALETTE, type CanvasNode, type FileNode, type GroupNode, type TextNode } from './format';

export interface Point {
  x: number;
  y: number;
}

/** A text card centred on `at`. */
export function newTextCard(at: Point, id: string, text: string): TextNode {
  return { id, x: at.x - 110, y: at.y - 60, width: 220, height: 120, type: 'text', text };
}

/** A card referring to the note at `file`, centred on `at`. */
export function newFileCard(at: Point, id: string, file: string): FileNode {
  return { id, x: at.x - 130, y: at.y - 80, width: 260, height: 160, type: 'file', file };
}

/** A group centred on `at`, coloured by `pick` (a fraction in [0, 1)) from the palette. */
export function newGroup(at: Point, id: string, label: string, pick: number): GroupNode {
  const color = GROUP_PALETTE[Math.min(GROUP_PALETTE.length - 1, Math.floor(pick * GROUP_PALETTE.length))];
  return { id, x: at.x - 180, y: at.y - 120, width: 360, height: 240, type: 'group', label, color };
}

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

function centre(box: Box): Point {
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

function holds(group: Box, point: Point): boolean {
  return (
    point.x >= group.x && point.x <= group.x + group.width && point.y >= group.y && point.y <= group.y + group.height
  );
}

/** The cards (never groups) whose centre lies inside the group: they move with it. */
export function groupMembers(group: Box, nodes: readonly (Box & { id: string; type: CanvasNode['type'] })[]): string[] {
  return nodes.filter((node) => node.type !== 'group' && holds(group, centre(node))).map((node) => node.id);
}

/** The first group holding the centre of `card`, other than the card itself. */
export function groupUnder(
  card: Box & { id: string },
  nodes: readonly (Box & { id: string; type: CanvasNode['type'] })[],
): string | null {
  const point = centre(card);
  return nodes.find((node) => node.type === 'group' && node.id !== card.id && holds(node, point))?.id ?? null;
}
