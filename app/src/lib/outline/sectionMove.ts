// Moving a whole section of a chapter before another heading, as the outline's
// drag and drop asks. Headings are read from the same grammar the editor
// uses, so a "#" line inside fenced code or an HTML block is never taken for
// a heading and a section boundary can never fall inside a fence.
import type { SyntaxNode } from '@lezer/common';
import { markdownParser } from '../editor/grammar';

/** A change in the style of CodeMirror's `ChangeSpec`, positions in the original text. */
export interface SectionChange {
  from: number;
  to?: number;
  insert?: string;
}

export type SectionMoveRefusal =
  /** One of the offsets is not (any longer) the start of a top-level heading. */
  | 'not-a-heading'
  /** The heading sits in a quote or a list item, which a move would tear apart. */
  | 'nested'
  /** The target lies inside the moved section itself. */
  | 'into-itself'
  /** The section ends in a fenced block that is never closed; moving it would turn the rest into code. */
  | 'open-fence';

export type SectionMovePlan =
  | { kind: 'move'; changes: SectionChange[]; /** Start of the moved heading in the new text. */ headAt: number }
  | { kind: 'unchanged' }
  | { kind: 'refused'; reason: SectionMoveRefusal };

interface TopHeading {
  level: number;
  /** Start of the heading's line. */
  lineStart: number;
  /** Where the outline says the heading starts (the node's start). */
  from: number;
}

const ATX = /^ATXHeading([1-6])$/;

function lineStartOf(text: string, pos: number): number {
  return text.lastIndexOf('\n', pos - 1) + 1;
}

/**
 * Headings that sit directly in the document. A heading inside a quote or a
 * list item cannot be moved without tearing its container apart, so it is
 * neither a section start nor a boundary.
 */
function outlineOf(text: string): { headings: TopHeading[]; openFences: number[]; isNested(offset: number): boolean } {
  const headings: TopHeading[] = [];
  const openFences: number[] = [];
  const tree = markdownParser.parse(text);
  for (let node: SyntaxNode | null = tree.topNode.firstChild; node; node = node.nextSibling) {
    const m = ATX.exec(node.name);
    if (m) headings.push({ level: Number(m[1]), lineStart: lineStartOf(text, node.from), from: node.from });
    else if (node.name === 'FencedCode' && node.getChildren('CodeMark').length < 2) openFences.push(node.from);
  }
  const isNested = (offset: number) => {
    for (let node: SyntaxNode | null = tree.resolveInner(offset, 1); node; node = node.parent) {
      if (ATX.test(node.name) && node.from === offset) return node.parent?.name !== 'Document';
    }
    return false;
  };
  return { headings, openFences, isNested };
}

function find(headings: TopHeading[], offset: number): number {
  return headings.findIndex((h) => h.from === offset || h.lineStart === offset);
}

/**
 * What moving the section of the heading at `fromOffset` to just before the
 * heading at `toOffset` does to `text`. The section runs from its heading to
 * the next heading of the same or a higher level (or the end); it gains a
 * final line break when it lacks one.
 */
export function planSectionMove(text: string, fromOffset: number, toOffset: number): SectionMovePlan {
  const { headings, openFences, isNested } = outlineOf(text);
  const fromIndex = find(headings, fromOffset);
  const toIndex = find(headings, toOffset);
  if (fromIndex < 0 || toIndex < 0) {
    const nested = (fromIndex < 0 && isNested(fromOffset)) || (toIndex < 0 && isNested(toOffset));
    return { kind: 'refused', reason: nested ? 'nested' : 'not-a-heading' };
  }
  if (fromIndex === toIndex) return { kind: 'unchanged' };

  const head = headings[fromIndex];
  const next = headings.slice(fromIndex + 1).find((h) => h.level <= head.level);
  const start = head.lineStart;
  const end = next ? next.lineStart : text.length;
  const at = headings[toIndex].lineStart;
  if (at > start && at < end) return { kind: 'refused', reason: 'into-itself' };
  if (at === end) return { kind: 'unchanged' };
  if (openFences.some((pos) => pos >= start && pos < end)) return { kind: 'refused', reason: 'open-fence' };

  let section = text.slice(start, end);
  if (!section.endsWith('\n')) section += '\n';
  const changes: SectionChange[] = [
    { from: start, to: end },
    { from: at, insert: section },
  ];
  // In document order, which every consumer of change lists understands.
  if (at < start) changes.reverse();
  return { kind: 'move', changes, headAt: at < start ? at : at - (end - start) };
}

/** The changes of the move, for one editor transaction, or null when there is nothing (allowed) to do. */
export function sectionMoveChanges(docText: string, fromOffset: number, toOffset: number): SectionChange[] | null {
  const plan = planSectionMove(docText, fromOffset, toOffset);
  return plan.kind === 'move' ? plan.changes : null;
}

/** Applies changes given in original positions, as CodeMirror does; for callers without an editor and for tests. */
export function applyChanges(text: string, changes: readonly SectionChange[]): string {
  const sorted = [...changes].sort((a, b) => b.from - a.from);
  let out = text;
  for (const c of sorted) out = out.slice(0, c.from) + (c.insert ?? '') + out.slice(c.to ?? c.from);
  return out;
}
