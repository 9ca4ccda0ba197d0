// Live preview of Markdown marks: syntax marks disappear away from the cursor
// and fade in where the writer is editing; spans take their style.
import { syntaxTree } from '@codemirror/language';
import type { EditorState, Range } from '@codemirror/state';
import { Decoration, EditorView, ViewPlugin, WidgetType, type DecorationSet, type ViewUpdate } from '@codemirror/view';
import type { SyntaxNode } from '@lezer/common';
import { compositionEnded, isComposing } from '../composition';
import { isRevealed } from '../reveal';

const hiddenMark = Decoration.mark({ class: 'cm-kestrane-hidden' });
const fadedMark = Decoration.mark({ class: 'cm-kestrane-marker-visible' });
const removed = Decoration.replace({});

const SPAN_CLASS: Record<string, string> = {
  StrongEmphasis: 'cm-kestrane-bold',
  Emphasis: 'cm-kestrane-italic',
  Strikethrough: 'cm-kestrane-strikethrough',
  InlineCode: 'cm-kestrane-inline-code',
  Highlight: 'cm-kestrane-highlight',
};
const SPAN_MARKS = new Set(['EmphasisMark', 'StrikethroughMark', 'CodeMark', 'HighlightMark']);

const lineClass = (cls: string) => Decoration.line({ class: cls });

export class CheckboxWidget extends WidgetType {
  constructor(
    readonly checked: boolean,
    readonly pos: number,
  ) {
    super();
  }
  eq(other: CheckboxWidget): boolean {
    return other.checked === this.checked && other.pos === this.pos;
  }
  toDOM(view: EditorView): HTMLElement {
    const box = document.createElement('span');
    box.className = `cm-kestrane-checkbox${this.checked ? ' cm-kestrane-checkbox-checked' : ''}`;
    box.setAttribute('role', 'checkbox');
    box.setAttribute('aria-checked', String(this.checked));
    box.addEventListener('mousedown', (e) => {
      e.preventDefault();
      view.dispatch(toggleTask(view.state, this.pos));
    });
    return box;
  }
  ignoreEvent(): boolean {
    return false;
  }
}

/** The change that flips the task marker starting at `pos`. */
export function toggleTask(state: EditorState, pos: number) {
  const marker = state.sliceDoc(pos, pos + 3);
  const checked = /\[[xX]\]/.test(marker);
  return { changes: { from: pos, to: pos + 3, insert: checked ? '[ ]' : '[x]' } };
}

class Builder {
  readonly out: Range<Decoration>[] = [];
  private readonly lines = new Set<string>();
  // Visible ranges can share a node; each node is decorated once.
  private readonly seen = new Set<number>();
  constructor(readonly state: EditorState) {}

  /** Marks shown faded when revealed, else removed from display. */
  mark(from: number, to: number, revealed: boolean, hide: 'remove' | 'hide' = 'remove'): void {
    if (from >= to) return;
    if (revealed) return void this.out.push(fadedMark.range(from, to));
    if (hide === 'hide') return void this.out.push(hiddenMark.range(from, to));
    // Removed ranges stay on the line they start on.
    const end = Math.min(to, this.state.doc.lineAt(from).to);
    if (from < end) this.out.push(removed.range(from, end));
  }
  cls(from: number, to: number, cls: string): void {
    if (from < to) this.out.push(Decoration.mark({ class: cls }).range(from, to));
  }
  lineClasses(from: number, to: number, cls: string): void {
    const doc = this.state.doc;
    for (let n = doc.lineAt(from).number, last = doc.lineAt(to).number; n <= last; n++) {
      const line = doc.line(n);
      const key = `${line.from}:${cls}`;
      if (this.lines.has(key)) continue;
      this.lines.add(key);
      this.out.push(lineClass(cls).range(line.from));
    }
  }
  once(pos: number): boolean {
    if (this.seen.has(pos)) return false;
    this.seen.add(pos);
    return true;
  }
}

function children(node: SyntaxNode, name: string): SyntaxNode[] {
  const out: SyntaxNode[] = [];
  for (let c = node.firstChild; c; c = c.nextSibling) if (c.name === name) out.push(c);
  return out;
}

function heading(b: Builder, node: SyntaxNode): void {
  const revealed = isRevealed(b.state, node.from, node.to);
  const marks = children(node, 'HeaderMark');
  for (const m of marks) b.mark(m.from, m.to, revealed);
  const last = marks[marks.length - 1];
  if (!last) return;
  const lineEnd = b.state.doc.lineAt(last.to).to;
  let end = last.to;
  while (end < lineEnd && end - last.to < 4 && b.state.sliceDoc(end, end + 1) === ' ') end++;
  b.mark(last.to, end, revealed);
}

function span(b: Builder, node: SyntaxNode): void {
  const revealed = isRevealed(b.state, node.from, node.to);
  b.cls(node.from, node.to, SPAN_CLASS[node.name]);
  for (let c = node.firstChild; c; c = c.nextSibling) if (SPAN_MARKS.has(c.name)) b.mark(c.from, c.to, revealed);
}

function link(b: Builder, node: SyntaxNode): void {
  const revealed = isRevealed(b.state, node.from, node.to);
  const marks = children(node, 'LinkMark');
  if (marks.length >= 2) b.cls(marks[0].to, marks[1].from, 'cm-kestrane-link-text');
  for (const m of marks) b.mark(m.from, m.to, revealed);
  for (const name of ['URL', 'LinkTitle']) for (const u of children(node, name)) b.mark(u.from, u.to, revealed);
}

function blockquote(b: Builder, node: SyntaxNode): void {
  const revealed = isRevealed(b.state, node.from, node.to);
  b.lineClasses(node.from, node.to, 'cm-kestrane-blockquote-line');
  const cursor = node.cursor();
  const visit = (depth: number): void => {
    if (!cursor.firstChild()) return;
    do {
      if (cursor.name === 'QuoteMark' && b.once(cursor.from)) {
        const space = b.state.sliceDoc(cursor.to, cursor.to + 1) === ' ' ? 1 : 0;
        b.mark(cursor.from, cursor.to + space, revealed, 'hide');
      } else if (cursor.name !== 'Blockquote' || depth < 1) {
        visit(cursor.name === 'Blockquote' ? depth + 1 : depth);
      }
    } while (cursor.nextSibling());
    cursor.parent();
  };
  visit(0);
}

function fencedCode(b: Builder, node: SyntaxNode): void {
  const revealed = isRevealed(b.state, node.from, node.to);
  b.lineClasses(node.from, node.to, 'cm-kestrane-codeblock-line');
  for (const name of ['CodeMark', 'CodeInfo'])
    for (const m of children(node, name)) b.mark(m.from, m.to, revealed, 'hide');
}

function task(b: Builder, node: SyntaxNode): void {
  const marker = node.getChild('TaskMarker');
  if (!marker) return;
  if (isRevealed(b.state, marker.from, marker.to)) return void b.out.push(fadedMark.range(marker.from, marker.to));
  const listMark = node.parent?.getChild('ListMark');
  if (listMark && listMark.from < marker.from) b.mark(listMark.from, marker.from, false);
  const checked = /[xX]/.test(b.state.sliceDoc(marker.from, marker.to));
  b.out.push(Decoration.replace({ widget: new CheckboxWidget(checked, marker.from) }).range(marker.from, marker.to));
  if (checked) b.cls(marker.to, b.state.doc.lineAt(marker.to).to, 'cm-kestrane-task-checked');
}

function inlineImage(b: Builder, node: SyntaxNode): void {
  const text = b.state.sliceDoc(node.from, node.to);
  const close = text.indexOf(']');
  if (!text.startsWith('![') || close < 0) return;
  b.out.push(hiddenMark.range(node.from, node.from + 2));
  b.cls(node.from + 2, node.from + close, 'cm-kestrane-image-inline');
  b.out.push(hiddenMark.range(node.from + close, node.to));
}

function footnoteRef(b: Builder, node: SyntaxNode): void {
  const revealed = isRevealed(b.state, node.from, node.to);
  b.cls(node.from, node.to, 'cm-kestrane-footnote-ref');
  for (const m of children(node, 'FootnoteMark')) b.mark(m.from, m.to, revealed, 'hide');
}

export interface MarkOptions {
  /** Images are drawn as widgets elsewhere while previews are on. */
  renderImages: boolean;
}

/** The mark decorations for the given ranges of a state. */
export function buildMarks(
  state: EditorState,
  ranges: readonly { from: number; to: number }[],
  opts: MarkOptions,
): DecorationSet {
  const b = new Builder(state);
  const tree = syntaxTree(state);
  for (const { from, to } of ranges) {
    tree.iterate({
      from,
      to,
      enter(ref) {
        const node = ref.node;
        const name = node.name;
        if (/^ATXHeading[1-6]$/.test(name)) return heading(b, node);
        if (name in SPAN_CLASS) {
          if (b.once(node.from * 64 + 1)) span(b, node);
          return false;
        }
        switch (name) {
          case 'Link':
            if (b.once(node.from * 64 + 2)) link(b, node);
            return;
          case 'Blockquote':
            return blockquote(b, node);
          case 'FencedCode':
            if (b.once(node.from * 64 + 3)) fencedCode(b, node);
            return false;
          case 'HorizontalRule':
            b.lineClasses(node.from, node.from, 'cm-kestrane-hr-widget');
            b.mark(node.from, node.to, isRevealed(state, node.from, node.to), 'hide');
            return false;
          case 'Task':
            if (b.once(node.from * 64 + 4)) task(b, node);
            return;
          case 'Image':
            if (!opts.renderImages && b.once(node.from * 64 + 5)) inlineImage(b, node);
            return false;
          case 'FootnoteReference':
            if (b.once(node.from * 64 + 6)) footnoteRef(b, node);
            return false;
          case 'FootnoteDefinition':
            b.lineClasses(node.from, node.to, 'cm-kestrane-footnote-def');
            return false;
          case 'FrontMatter':
            b.lineClasses(node.from, node.to, 'cm-kestrane-frontmatter');
            return false;
        }
        return;
      },
    });
  }
  return Decoration.set(b.out, true);
}

function cursorLine(state: EditorState): number {
  return state.doc.lineAt(state.selection.main.head).number;
}

/** Whether a plugin of this kind must rebuild for an update. */
export function needsRebuild(update: ViewUpdate): boolean {
  if (update.docChanged || update.viewportChanged) return true;
  if (syntaxTree(update.startState) !== syntaxTree(update.state)) return true;
  if (compositionEnded(update.startState, update.state)) return true;
  if (isComposing(update.state)) return false;
  return update.selectionSet && cursorLine(update.startState) !== cursorLine(update.state);
}

export function markPlugin(renderImages: (state: EditorState) => boolean) {
  return ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      constructor(view: EditorView) {
        this.decorations = buildMarks(view.state, view.visibleRanges, { renderImages: renderImages(view.state) });
      }
      update(update: ViewUpdate) {
        if (isComposing(update.state) && !update.viewportChanged) {
          this.decorations = this.decorations.map(update.changes);
        } else if (needsRebuild(update)) {
          this.decorations = buildMarks(update.state, update.view.visibleRanges, {
            renderImages: renderImages(update.state),
          });
        }
      }
    },
    { decorations: (v) => v.decorations },
  );
}
