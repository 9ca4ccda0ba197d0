import type { EditorState } from '@codemirror/state';

/** A range is revealed when the head of any selection range lies in it, ends included. */
export function isRevealed(state: EditorState, from: number, to: number): boolean {
  return state.selection.ranges.some((r) => r.head >= from && r.head <= to);
}

/** Whether a selection change moved a head into or out of any of the ranges. */
export function revealChanged(
  before: EditorState,
  after: EditorState,
  ranges: readonly { from: number; to: number }[],
): boolean {
  return ranges.some((r) => isRevealed(before, r.from, r.to) !== isRevealed(after, r.from, r.to));
}
