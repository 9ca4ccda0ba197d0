import type { Heading } from '../../lib/editor/headings';
import type { LineSpan } from '../../lib/editor/session';
import type { PaneId } from './tabs.svelte';

/**
 * What a pane's live editor offers the rest of the window: the outline,
 * search, commands and the zen overlay reach the editor only through this.
 * The view is typed loosely so that reading this store never loads the
 * editor's libraries.
 */
export interface PaneEditor {
  /** Cursor to min(offset, length), scrolled into view, focused. */
  scrollToPosition(offset: number): void;
  /**
   * Cursor to the start of a 1-based line; with a span, that part of the line
   * selected and the line in the middle of the view. Out-of-range lines do nothing.
   */
  jumpToAbsoluteLine(line: number, span?: LineSpan): void;
  saveCurrentFile(): Promise<void>;
  /** Save As with the current text. */
  renameCurrentFile(): Promise<void>;
  /** Moves the section starting at `fromOffset` to just before the heading at `toOffset`, in one transaction. */
  moveSection(fromOffset: number, toOffset: number): void;
  /** The live CodeMirror view (an `EditorView`), or null while none is built. */
  view(): unknown;
  focus(): void;
  /** One autosave round and one recovery copy now, for driven test sessions. */
  autosaveNow?(): Promise<void>;
  recoveryCopyNow?(): Promise<void>;
}

/** What a pane's editor reports for the status bar and the outline. */
export interface PaneReport {
  wordCount: number;
  cursorLine: number;
  cursorCol: number;
  headings: Heading[];
}

export const emptyReport: PaneReport = { wordCount: 0, cursorLine: 1, cursorCol: 1, headings: [] };

/**
 * Page event: the active editor jumps to `detail.line` (1-based); with
 * `detail.span` ({start, end} in UTF-16 units of that line) it selects that
 * part and brings the line to the middle.
 */
export const GOTO_LINE_EVENT = 'kestrane-goto-line';

export interface GotoLineDetail {
  line: number;
  span?: LineSpan;
}

/** The jump a goto-line event asks for, or null when its detail is not one. */
export function gotoLineDetail(detail: unknown): GotoLineDetail | null {
  const { line, span } = (detail ?? {}) as { line?: unknown; span?: { start?: unknown; end?: unknown } | null };
  if (typeof line !== 'number') return null;
  if (span && typeof span.start === 'number' && typeof span.end === 'number')
    return { line, span: { start: span.start, end: span.end } };
  return { line };
}

export class EditorPanes {
  readonly #editors = new Map<PaneId, PaneEditor>();
  reports = $state<Record<PaneId, PaneReport>>({ 'pane-1': emptyReport, 'pane-2': emptyReport });
  /** Raised on every register or unregister, so readers of `editor()` redraw. */
  generation = $state(0);

  register(paneId: PaneId, editor: PaneEditor): void {
    this.#editors.set(paneId, editor);
    this.generation++;
  }
  unregister(paneId: PaneId, editor: PaneEditor): void {
    if (this.#editors.get(paneId) !== editor) return;
    this.#editors.delete(paneId);
    this.reports[paneId] = emptyReport;
    this.generation++;
  }
  editor(paneId: PaneId): PaneEditor | null {
    void this.generation;
    return this.#editors.get(paneId) ?? null;
  }
  report(paneId: PaneId, report: PaneReport): void {
    this.reports[paneId] = report;
  }
}
