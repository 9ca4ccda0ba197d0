// Changes a writer makes to a kanban board; each gives the new board, or null when nothing changes.

import type { KanbanBoard, KanbanColumn } from './format';

function mapColumn(board: KanbanBoard, columnId: string, change: (column: KanbanColumn) => KanbanColumn): KanbanBoard {
  return { columns: board.columns.map((column) => (column.id === columnId ? change(column) : column)) };
}

/** An empty name becomes "Column"; the same name changes nothing. */
export function renameColumn(board: KanbanBoard, columnId: string, name: string): KanbanBoard | null {
  const column = board.columns.find((each) => each.id === columnId);
  const next = name.trim() === '' ? 'Column' : name;
  if (!column || column.name === next) return null;
  return mapColumn(board, columnId, (each) => ({ ...each, name: next }));
}

/** A card of the trimmed text at the bottom of the column; blank text adds nothing. */
export function addCard(board: KanbanBoard, columnId: string, text: string, id: string): KanbanBoard | null {
  const trimmed = text.trim();
  if (trimmed === '' || !board.columns.some((column) => column.id === columnId)) return null;
  return mapColumn(board, columnId, (column) => ({ ...column, cards: [...column.cards, { id, text: trimmed }] }));
}

export function deleteCard(board: KanbanBoard, columnId: string, cardId: string): KanbanBoard {
  return mapColumn(board, columnId, (column) => ({
    ...column,
    cards: column.cards.filter((card) => card.id !== cardId),
  }));
}

export function deleteColumn(board: KanbanBoard, columnId: string): KanbanBoard {
  return { columns: board.columns.filter((column) => column.id !== columnId) };
}

export function addColumn(board: KanbanBoard, name: string, id: string): KanbanBoard {
  return { columns: [...board.columns, { id, name, cards: [] }] };
}
