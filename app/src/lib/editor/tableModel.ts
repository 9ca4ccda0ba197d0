// Pipe tables as the rendered-table widget draws them. Cell text is escaped
// before any formatting is applied, so a manuscript cannot inject markup.

export type Align = 'left' | 'center' | 'right' | null;

export interface TableModel {
  header: string[];
  align: Align[];
  rows: string[][];
}

const ALIGN_CELL = /^:?[ -]*-[ -]*:?$/;

export function splitCells(line: string): string[] {
  let t = line.trim();
  if (t.startsWith('|')) t = t.slice(1);
  if (t.endsWith('|')) t = t.slice(0, -1);
  return t.split('|').map((c) => c.trim());
}

function alignmentOf(cell: string): Align {
  const left = cell.startsWith(':');
  const right = cell.endsWith(':') && cell.length > 1;
  if (left && right) return 'center';
  if (right) return 'right';
  if (left) return 'left';
  return null;
}

/** The table a block of text draws as, or null when it stays source. */
export function parseTable(text: string): TableModel | null {
  const lines = text.split('\n').filter((l) => l.trim() !== '');
  if (lines.length < 2) return null;
  const header = splitCells(lines[0]);
  const alignCells = splitCells(lines[1]);
  if (!alignCells.every((c) => ALIGN_CELL.test(c.trim()))) return null;
  if (header.length < 1) return null;
  const width = header.length;
  const fit = (cells: string[]) => Array.from({ length: width }, (_, i) => cells[i] ?? '');
  return {
    header,
    align: fit(alignCells).map((c) => (c === '' ? null : alignmentOf(c))),
    rows: lines.slice(2).map((l) => fit(splitCells(l))),
  };
}

export function escapeHtml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

/** A cell's HTML: escaped text with bold, italic, strike-through and code spans. */
export function cellHtml(text: string): string {
  return escapeHtml(text)
    .replace(/\*\*(.+?)\*\*/g, '<strong>$1</strong>')
    .replace(/\*(.+?)\*/g, '<em>$1</em>')
    .replace(/~~(.+?)~~/g, '<del>$1</del>')
    .replace(/`(.+?)`/g, '<code class="cm-kestrane-table-code">$1</code>');
}

export function tableHeight(model: TableModel): number {
  return 30 + 28 * model.rows.length;
}
