// One live editor view and what hangs off it: change reporting, word counts,
// the writing period and the page-global hooks the self-test tools use.
// Loaded on demand together with CodeMirror.
import {
  Annotation,
  ChangeSet,
  StateEffect,
  Transaction,
  type EditorSelection,
  type EditorState,
  type Extension,
  type Text,
} from '@codemirror/state';
import { EditorView, keymap } from '@codemirror/view';
import { buildEditorExtensions, createEditorState, showsPrompt } from './extensions';
import {
  findBarFocused,
  findBarOf,
  highlightMatchesCompartment,
  reopenFindBar,
  selectionMatches,
  type FindBar,
} from './search';
import { editorLanguage, languageCompartment } from './phrases';
import { extractHeadings, type Heading } from './headings';
import type { EditorModeOptions } from './modes';
import { countFor, WordCountScheduler, type Timers, browserTimers } from './wordCounter';
import { WritingPeriod, type WritingStats } from './writingPeriod';
import { TALL_DOC_LINES } from './modes';
import { documentPath, type EditorSettings } from './settings';
import { dropPicturePaths } from './imageInput';
import { languagesFor } from './language';
import { isNotWriting, notWritingUndone, replacement, replacementChanges } from './replacement';

/** A view's selection and scroll with the text they are in (see `EditorSession.place`). */
export interface ViewPlace {
  readonly text: string;
  readonly selection: EditorSelection;
  readonly scroll: StateEffect<unknown>;
}

/** Part of one line, in UTF-16 units from the line's start, end exclusive. */
export interface LineSpan {
  start: number;
  end: number;
}

/**
 * The selection a jump to a 1-based line makes: the span of that line (kept
 * within it, as the file may have changed since it was searched), or the
 * line's start without one; null for a line the document does not have.
 */
export function lineSelection(doc: Text, line: number, span?: LineSpan): { anchor: number; head: number } | null {
  if (!Number.isInteger(line) || line < 1 || line > doc.lines) return null;
  const { from, length } = doc.line(line);
  if (!span) return { anchor: from, head: from };
  const clamp = (n: number) => from + Math.max(0, Math.min(length, Number.isFinite(n) ? Math.trunc(n) : 0));
  const anchor = clamp(span.start);
  return { anchor, head: Math.max(anchor, clamp(span.end)) };
}

export interface EditorStats {
  wordCount: number;
  headings: Heading[];
}

/** The words of `doc`; the estimate of a tall one needs only its length, no copy. */
function countOf(doc: Text): number {
  return doc.lines > TALL_DOC_LINES ? Math.round(doc.length / 4) : countFor(doc.toString(), doc.lines);
}

/** Marks edits copied in from another view of the same file. */
export const mirrored = Annotation.define<boolean>();

export interface SessionOptions {
  text: string;
  mode: EditorModeOptions;
  onChange: () => void;
  /**
   * Edits made here, with the document's text after each, for the file's
   * document (edits applied from another view of the file are not reported).
   */
  onEdit?: (changes: ChangeSet, text: Text) => void;
  onSave: () => void;
  onCursor: (line: number, col: number) => void;
  onStats: (stats: EditorStats) => void;
  /** A finished writing period worth recording. */
  onWritingPeriod: (stats: WritingStats) => void;
  timers?: Timers;
  now?: () => number;
  /** The path of the file shown, asked when needed: its pictures are named from its folder. */
  documentPath?: () => string;
  /** This view's own settings (picture folder, live pictures, slash menu texts). */
  settings?: Partial<EditorSettings>;
  extraExtensions?: Extension;
  /**
   * A state kept from an earlier view of the same tab (undo history and
   * selection). It takes this view's mode and listeners, not the ones it was
   * made with, so entering zen or a size change applies.
   */
  savedState?: EditorState;
}

declare global {
  interface Window {
    __kestrane_view?: EditorView;
    __kestrane_save?: () => void;
  }
}

export class EditorSession {
  /** What must load before a text is drawn as it will look (its HTML's grammar), or null. */
  static languagesFor = languagesFor;

  readonly view: EditorView;
  private readonly period: WritingPeriod;
  private readonly counter: WordCountScheduler;
  private lastCount = 0;

  constructor(
    parent: HTMLElement,
    private readonly opts: SessionOptions,
  ) {
    this.period = new WritingPeriod(opts.now);
    this.counter = new WordCountScheduler(() => this.recount(), opts.timers ?? browserTimers);
    const listener = EditorView.updateListener.of((u) => {
      if (u.docChanged) {
        opts.onChange();
        for (const tr of u.transactions) {
          if (tr.docChanged && !tr.annotation(mirrored)) opts.onEdit?.(tr.changes, tr.newDoc);
        }
        this.counter.schedule(u.state.doc.lines);
        // Only the view the writer typed in counts the words: an edit
        // mirrored from another view of the file is that view's writing.
        const own = u.transactions.filter((tr) => tr.docChanged && !tr.annotation(mirrored));
        if (own.some((tr) => !isNotWriting(tr))) this.period.begin(this.lastCount);
        for (const tr of own.filter(isNotWriting)) {
          // The writer's own words so far are in the period; it goes on from the changed text.
          if (this.period.running) this.period.feed(countOf(tr.startState.doc));
          this.lastCount = countOf(tr.newDoc);
          this.period.rebase(this.lastCount);
        }
      }
      if (u.selectionSet || u.docChanged || u.geometryChanged) this.reportCursor();
    });
    const saveKey = keymap.of([{ key: 'Mod-s', run: () => (opts.onSave(), true) }]);
    const extensions = [
      saveKey,
      buildEditorExtensions(opts.mode, opts.settings),
      listener,
      notWritingUndone,
      opts.documentPath ? documentPath.of(opts.documentPath) : [],
      opts.extraExtensions ?? [],
    ];
    if (opts.savedState) {
      this.view = new EditorView({ state: opts.savedState, parent });
      this.view.dispatch({ effects: StateEffect.reconfigure.of(extensions) });
    } else {
      this.view = new EditorView({ state: createEditorState(opts.text, extensions), parent });
    }
    this.recount();
    this.reportCursor();
    window.__kestrane_view = this.view;
    window.__kestrane_save = opts.onSave;
  }

  get text(): string {
    return this.view.state.doc.toString();
  }

  /** Takes the pictures among files dropped here from the desktop (at page point `point`); the paths it leaves. */
  dropPaths(paths: readonly string[], point: { x: number; y: number }): readonly string[] {
    return dropPicturePaths(this.view, paths, point);
  }

  private reportCursor(): void {
    const state = this.view.state;
    const head = state.selection.main.head;
    const line = state.doc.lineAt(head);
    this.opts.onCursor(line.number, head - line.from + 1);
  }

  private countNow(): number {
    return countOf(this.view.state.doc);
  }

  /** Counts now; above the tall threshold the count is estimated and headings are left alone. */
  recount(): number {
    const state = this.view.state;
    const lines = state.doc.lines;
    const count = this.countNow();
    this.lastCount = count;
    this.period.feed(count);
    this.opts.onStats({ wordCount: count, headings: lines > TALL_DOC_LINES ? [] : extractHeadings(state) });
    return count;
  }

  /** Ends the writing period (after a save, and on tear-down). */
  endWritingPeriod(): void {
    if (!this.period.running) return;
    const doc = this.view.state.doc;
    const stats = this.period.end(
      doc.lines > TALL_DOC_LINES ? Math.round(doc.length / 4) : countFor(this.text, doc.lines),
    );
    if (stats) this.opts.onWritingPeriod(stats);
  }

  /** Applies an edit made in another view of this file; it is not this view's to undo. */
  applyMirrored(changes: ChangeSet): void {
    // A running period takes in this view's own words first, then goes on
    // from the mirrored text, so the other view's words are not added here.
    const running = this.period.running;
    if (running) this.recount();
    this.view.dispatch({ changes, annotations: [mirrored.of(true), Transaction.addToHistory.of(false)] });
    // The baseline of a period this view starts later is the mirrored text too.
    this.lastCount = this.countNow();
    if (running) this.period.rebase(this.lastCount);
  }

  /**
   * Replaces the whole document in one step the writer can undo (a recovered
   * draft, the outside version, links written anew). Only the parts that
   * differ change, so the cursor stays on its words.
   * With `writing` false the change is not the writer's words (links written
   * anew after a move, a text rewritten outside): the writing period goes on
   * from the changed text, and neither is undoing or redoing it writing. The
   * change is a step of its own: typing right after it is not taken back with it.
   */
  replaceAll(text: string, writing = true): void {
    const spec = replacement(this.view.state.doc.toString(), text, writing);
    if (spec.changes.length === 0) return;
    this.view.dispatch(spec);
    // Out of focus, the view leaves the page's selection where it was, in
    // lines the change may have redrawn; focused again, it would take that
    // for the caret. It is put where the view's own caret went with the change.
    const selection = this.view.hasFocus ? null : document.getSelection();
    if (selection?.anchorNode && this.view.contentDOM.contains(selection.anchorNode)) {
      const caret = this.view.domAtPos(this.view.state.selection.main.head);
      selection.collapse(caret.node, caret.offset);
    }
    this.recount();
  }

  /**
   * Takes the keyboard focus and shows it at once: the view hears of a focus
   * change only 10 ms later by itself, so its focused look and caret would
   * wait for a frame after the one they could be drawn in.
   */
  focus(): void {
    this.view.focus();
    this.view.update([]);
  }

  /** Where the writer is in this view, to be carried into the view that replaces it (its file reloaded). */
  place(): ViewPlace {
    const state = this.view.state;
    return { text: state.doc.toString(), selection: state.selection, scroll: this.view.scrollSnapshot() };
  }

  /**
   * Puts the writer back where they were in the view this one replaces: the
   * selection and the scroll follow the same words through what changed
   * between that view's text and this one's, so the next letter typed goes
   * where the caret was rather than at the chapter's start.
   */
  restorePlace(place: ViewPlace): void {
    const doc = this.view.state.doc;
    const changes = ChangeSet.of(replacementChanges(place.text, doc.toString()), place.text.length);
    if (changes.newLength !== doc.length) return;
    const scroll = place.scroll.map(changes);
    this.view.dispatch({ selection: place.selection.map(changes), effects: scroll ? [scroll] : [] });
  }

  /** The find bar as it stands, to be opened again in the view that replaces this one; null when closed. */
  findBar(): FindBar | null {
    return findBarOf(this.view);
  }

  /** Opens the find bar a view this one replaces had open (see `reopenFindBar`). */
  reopenFindBar(bar: FindBar): void {
    reopenFindBar(this.view, bar);
  }

  /** Whether the keyboard is in the find bar. */
  findBarFocused(): boolean {
    return findBarFocused(this.view);
  }

  scrollToPosition(offset: number): void {
    const pos = Math.min(Math.max(0, offset), this.view.state.doc.length);
    this.view.dispatch({ selection: { anchor: pos }, scrollIntoView: true });
    this.view.focus();
  }

  /**
   * Cursor to the start of a 1-based line; with a span, that part of the line
   * selected and the line brought to the middle of the view (a found match).
   */
  jumpToAbsoluteLine(line: number, span?: LineSpan): void {
    const selection = lineSelection(this.view.state.doc, line, span);
    if (!selection) return;
    if (!span) {
      this.scrollToPosition(selection.anchor);
      return;
    }
    this.view.dispatch({ selection, effects: EditorView.scrollIntoView(selection.anchor, { y: 'center' }) });
    this.view.focus();
  }

  setHighlightMatches(on: boolean): void {
    this.view.dispatch({ effects: highlightMatchesCompartment.reconfigure(on ? selectionMatches() : []) });
  }

  /** Takes the editor's texts again in the current interface language. */
  refreshLanguage(): void {
    this.view.dispatch({
      effects: languageCompartment.reconfigure(editorLanguage({ prompt: showsPrompt(this.opts.mode) })),
    });
  }

  destroy(): void {
    this.counter.stop();
    this.endWritingPeriod();
    if (window.__kestrane_view === this.view) {
      delete window.__kestrane_view;
      delete window.__kestrane_save;
    }
    this.view.destroy();
  }
}
