// The message a board shows above itself when its file was not read as it is.

import { t } from '../i18n';

export type RepairCounts = Partial<Record<'skipped' | 'unknownKinds' | 'renamedIds' | 'droppedEdges', number>>;

/** The board's message, or null when the file was read as it is. */
export function boardNotice(unreadable: string | null, repairs: RepairCounts): string | null {
  if (unreadable !== null) return t('boards.unreadable', { reason: unreadable });
  const details = (Object.entries(repairs) as [keyof RepairCounts, number][])
    .filter(([, count]) => count > 0)
    .map(([kind, count]) => t(`boards.repair.${kind}`, { count }));
  return details.length > 0 ? t('boards.repaired', { details: details.join('; ') }) : null;
}
