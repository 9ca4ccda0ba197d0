import type { MessageKey } from '../i18n/en';
import type { SectionMoveRefusal } from './sectionMove';

/** What the outline needs of a pane's editor. */
export interface SectionEditor {
  /** The live CodeMirror view (an `EditorView`), or null while none is built. */
  view(): unknown;
  /** Moves the section starting at `fromOffset` to just before the heading at `toOffset`, in one transaction. */
  moveSection(fromOffset: number, toOffset: number): void;
}

const REFUSALS: Record<SectionMoveRefusal, MessageKey> = {
  'into-itself': 'outline.moveIntoItself',
  'open-fence': 'outline.moveOpenFence',
  nested: 'outline.moveNested',
  'not-a-heading': 'outline.moveStale',
};

/** The live text of a pane's editor, without loading the editor's libraries here. */
function editorText(editor: SectionEditor): string | null {
  const view = editor.view() as { state?: { doc?: { toString(): string } } } | null;
  return view?.state?.doc?.toString() ?? null;
}

/**
 * The outline's drop: the editor moves the section when the move is sound;
 * otherwise the writer is told why nothing moved. Resolves with whether it
 * moved. The grammar loads with the first move, not with the window.
 */
export async function moveSectionInEditor(
  editor: SectionEditor | null,
  fromOffset: number,
  toOffset: number,
  tell: (key: MessageKey) => void,
): Promise<boolean> {
  if (!editor) return false;
  const text = editorText(editor);
  if (text === null) return false;
  const { planSectionMove } = await import('./sectionMove');
  // The text may have changed while the grammar loaded.
  if (editorText(editor) !== text) return false;
  const plan = planSectionMove(text, fromOffset, toOffset);
  if (plan.kind === 'refused') {
    tell(REFUSALS[plan.reason]);
    return false;
  }
  if (plan.kind === 'unchanged') return false;
  editor.moveSection(fromOffset, toOffset);
  return true;
}

/** Index of the heading the cursor is under (the last one at or above its line), or -1. */
export function currentHeadingIndex(
  editor: SectionEditor | null,
  offsets: readonly number[],
  cursorLine: number,
): number {
  const view = editor?.view() as {
    state?: { doc?: { length: number; lineAt(pos: number): { number: number } } };
  } | null;
  const doc = view?.state?.doc;
  if (!doc) return -1;
  let current = -1;
  for (let i = 0; i < offsets.length && offsets[i] <= doc.length && doc.lineAt(offsets[i]).number <= cursorLine; i++)
    current = i;
  return current;
}
