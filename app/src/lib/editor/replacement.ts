// The replacement of a view's whole text by another (a file rewritten
// outside, links written anew): only what differs changes, as one step to
// undo that may be none of the writer's words. Apart from the view, so that
// a hidden tab's kept state takes it without the editor's screens.
import { StateEffect, type EditorState, type Transaction } from '@codemirror/state';
import { invertedEffects, isolateHistory } from '@codemirror/commands';
import { diff } from '@codemirror/merge';

/** How many characters `a` and `b` share at their start, and then at their end (apart from those). */
function sharedEnds(a: string, b: string): [number, number] {
  let start = 0;
  while (start < a.length && start < b.length && a.charCodeAt(start) === b.charCodeAt(start)) start++;
  let end = 0;
  while (
    end < a.length - start &&
    end < b.length - start &&
    a.charCodeAt(a.length - 1 - end) === b.charCodeAt(b.length - 1 - end)
  )
    end++;
  return [start, end];
}

/** How far the difference goes in detail before it settles for a coarser one. */
const DIFF_LIMITS = { scanLimit: 20_000, timeout: 50 };
/**
 * The longest changed stretch (of either text, in UTF-16 units) compared in
 * detail: a chapter's worth, which takes well under a tenth of a second.
 * Longer ones are compared line by line when they have as many lines, else
 * replaced whole.
 */
const DETAILED_DIFF_MAX = 50_000;

/**
 * The changes that make `doc` into `text`: only the parts that differ
 * between what the two share at both ends. A cursor between two changed
 * places (two links written anew, a paragraph added above and a word mended
 * below) keeps its place on its words rather than falling into one changed
 * block.
 */
export function replacementChanges(doc: string, text: string): { from: number; to: number; insert: string }[] {
  // The editor's lines end at a line feed; a text from the disk may end them with CR LF or CR.
  if (text.includes('\r')) text = text.replace(/\r\n?/g, '\n');
  if (doc === text) return [];
  const [start, end] = sharedEnds(doc, text);
  const was = doc.slice(start, doc.length - end);
  const now = text.slice(start, text.length - end);
  if (was === '' || now === '') return [{ from: start, to: start + was.length, insert: now }];
  if (was.length <= DETAILED_DIFF_MAX && now.length <= DETAILED_DIFF_MAX) {
    return diff(was, now, DIFF_LIMITS).map((change) => ({
      from: start + change.fromA,
      to: start + change.toA,
      insert: now.slice(change.fromB, change.toB),
    }));
  }
  const before = was.split('\n');
  const after = now.split('\n');
  if (before.length !== after.length) return [{ from: start, to: start + was.length, insert: now }];
  const changes: { from: number; to: number; insert: string }[] = [];
  let at = start;
  before.forEach((line, i) => {
    const next = after[i];
    if (line !== next) {
      const [head, tail] = sharedEnds(line, next);
      changes.push({ from: at + head, to: at + line.length - tail, insert: next.slice(head, next.length - tail) });
    }
    at += line.length + 1;
  });
  return changes;
}

/**
 * Marks a change that is none of the writer's words (a text rewritten
 * outside, links written anew); its undo and redo carry it too, so taking
 * the change back is no writing either.
 */
export const notWriting = StateEffect.define<null>();
export const isNotWriting = (tr: Transaction): boolean => tr.effects.some((effect) => effect.is(notWriting));
export const notWritingUndone = invertedEffects.of((tr) => (isNotWriting(tr) ? [notWriting.of(null)] : []));

/** The replacement of the whole text as a view makes it (`replaceAll`): one step to undo, maybe none of the writer's words. */
export function replacement(doc: string, text: string, writing: boolean) {
  return {
    changes: replacementChanges(doc, text),
    userEvent: 'input.replace',
    annotations: isolateHistory.of('full'),
    effects: writing ? [] : notWriting.of(null),
  };
}

/**
 * A hidden tab's kept state with its whole text replaced as a shown view
 * replaces it: the text it had stays one Ctrl+Z away once the tab is shown.
 */
export function replacedState(state: EditorState, text: string, writing = true): EditorState {
  return state.update(replacement(state.doc.toString(), text, writing)).state;
}
