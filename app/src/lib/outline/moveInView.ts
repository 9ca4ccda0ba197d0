import type { EditorView } from '@codemirror/view';
import { planSectionMove } from './sectionMove';

/**
 * Moves the section of the heading at `fromOffset` before the heading at
 * `toOffset` in one transaction (one undo step), with the cursor on the
 * moved heading. Does nothing when the move is not sound.
 */
export function moveSectionInView(view: EditorView | null, fromOffset: number, toOffset: number): boolean {
  if (!view) return false;
  const plan = planSectionMove(view.state.doc.toString(), fromOffset, toOffset);
  if (plan.kind !== 'move') return false;
  view.dispatch({
    changes: plan.changes,
    selection: { anchor: plan.headAt },
    scrollIntoView: true,
    userEvent: 'move.section',
  });
  return true;
}
