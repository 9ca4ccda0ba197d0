// The ".kanban" file: named columns of short text cards, as JSON.

import { isObject, uniqueIds } from '../boardJson';

export interface KanbanCard {
  id: string;
  text: string;
}
export interface KanbanColumn {
  id: string;
  name: string;
  cards: KanbanCard[];
}
export interface KanbanBoard {
  columns: KanbanColumn[];
}

export interface KanbanRepairs {
  /** Column or card entries that were not objects, left out. */
  skipped: number;
  /** Ids already used by an earlier column or card, given new ones. */
  renamedIds: number;
}

export interface ParsedKanban {
  board: KanbanBoard;
  /** Why the file is not a board, when it holds text that is not one; the board then stays read-only. */
  unreadable: string | null;
  repairs: KanbanRepairs;
}

/** Eight characters from the digits and lower-case letters. */
export function newKanbanId(random: () => number = Math.random): string {
  let id = '';
  while (id.length < 8) id += random().toString(36).slice(2);
  return id.slice(0, 8);
}

/** The board of an empty file: three empty columns with the given names. */
export function defaultKanban(names: readonly string[], newId: () => string): KanbanBoard {
  return { columns: names.map((name) => ({ id: newId(), name, cards: [] })) };
}

/**
 * Reads a kanban file. Blank text gives the default board. Text that is not
 * a board opens nothing editable, and an entry that is not an object is left
 * out on its own, so a single bad entry does not cost the rest of the board.
 */
export function parseKanban(text: string, defaultNames: readonly string[], newId: () => string): ParsedKanban {
  const repairs: KanbanRepairs = { skipped: 0, renamedIds: 0 };
  const unreadable = (reason: string): ParsedKanban => ({ board: { columns: [] }, unreadable: reason, repairs });
  if (text.trim() === '') return { board: defaultKanban(defaultNames, newId), unreadable: null, repairs };
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch (error) {
    return unreadable(error instanceof Error ? error.message : String(error));
  }
  if (!isObject(value)) return unreadable('not a JSON object');
  if (!Array.isArray(value.columns)) {
    if (Object.keys(value).length === 0)
      return { board: defaultKanban(defaultNames, newId), unreadable: null, repairs };
    return unreadable('"columns" is not a list');
  }

  const uniqueId = uniqueIds(newId, () => repairs.renamedIds++);

  const columns: KanbanColumn[] = [];
  for (const raw of value.columns) {
    if (!isObject(raw)) {
      repairs.skipped++;
      continue;
    }
    const column: KanbanColumn = {
      id: uniqueId(raw.id),
      name: typeof raw.name === 'string' ? raw.name : 'Column',
      cards: [],
    };
    for (const card of Array.isArray(raw.cards) ? raw.cards : []) {
      if (!isObject(card)) {
        repairs.skipped++;
        continue;
      }
      column.cards.push({ id: uniqueId(card.id), text: typeof card.text === 'string' ? card.text : '' });
    }
    columns.push(column);
  }
  return { board: { columns }, unreadable: null, repairs };
}

/** The file text of a board: two-space JSON with keys in their fixed order (drag markers left out). */
export function serializeKanban(board: KanbanBoard): string {
  const columns = board.columns.map((column) => ({
    id: column.id,
    name: column.name,
    cards: column.cards.map((card) => ({ id: card.id, text: card.text })),
  }));
  return JSON.stringify({ columns }, null, 2);
}
