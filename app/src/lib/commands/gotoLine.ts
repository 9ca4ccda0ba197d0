// Go to line: the question and what its answer means. Loaded with the
// working layout's texts when the command is first used.

import type { AskText } from '../dialogs';
import { t } from '../i18n';

/** The line a go-to-line answer names: a whole number of at least 1 at its start (leading blanks skipped), else null. */
export function parseGotoLine(answer: string | null): number | null {
  if (answer === null) return null;
  const line = Number.parseInt(answer, 10);
  return Number.isFinite(line) && line >= 1 ? line : null;
}

/** An editor that can be moved to a line. */
export interface LineTarget {
  jumpToAbsoluteLine(line: number): void;
}

/** Asks for a line number and moves the editor `active` gives once answered (the tab may have changed) there. */
export async function goToLine(active: () => LineTarget | null, ask: AskText): Promise<void> {
  const answer = await ask({
    title: t('command.goToLine'),
    label: t('gotoline.prompt'),
    okLabel: t('dialog.ok'),
    cancelLabel: t('dialog.cancel'),
  });
  const line = parseGotoLine(answer);
  if (line !== null) active()?.jumpToAbsoluteLine(line);
}
