// Puts a recovery copy's text together with what was typed since the copy
// was found. Both are changes to the same file text: the copy's changes are
// carried over the writer's, so the result holds both. Where the two changed
// the same words, both versions stay (the copy's first): the writer tidies
// up, but nothing typed is lost. Loaded with the editor.
import { presentableDiff } from '@codemirror/merge';
import { ChangeSet, Text } from '@codemirror/state';
import { asEdited } from './recovery';

/** How far a diff goes in detail before it settles for a coarser answer: a merge takes a bounded time. */
const DIFF_LIMITS = { scanLimit: 20_000, timeout: 300 };

const textOf = (text: string) => Text.of(text.split('\n'));

function changesBetween(from: string, to: string): ChangeSet {
  const changes = presentableDiff(from, to, DIFF_LIMITS).map((change) => ({
    from: change.fromA,
    to: change.toA,
    insert: to.slice(change.fromB, change.toB),
  }));
  return ChangeSet.of(changes, from.length);
}

/**
 * The text `current` becomes when the changes the copy made to `base` are
 * added to it; `current` is `base` with the writer's own changes.
 */
export function mergeRecovered(fileText: string, copyText: string, currentText: string): string {
  // Compared as an editor holds them: a file with CR LF line breaks is no change in every line.
  const [base, copy, current] = [asEdited(fileText), asEdited(copyText), asEdited(currentText)];
  if (current === base || current === copy) return copy;
  if (copy === base) return current;
  const typed = changesBetween(base, current);
  // The copy's insertions go before the writer's at the same place: its text was typed first.
  return changesBetween(base, copy).map(typed, true).apply(textOf(current)).toString();
}
