// The message a board shows above itself when its file was not read as it is.

import { t } from '../i18n';
import type { MessageKey } from '../i18n/en';

// The reasons the board formats give, in the interface's words. Any other
// reason is the script engine's own (English) account of a syntax error.
const REASONS: Readonly<Record<string, MessageKey>> = {
  'not a JSON object': 'boards.reason.notObject',
  '"nodes" is not a list': 'boards.reason.nodesNotList',
  '"edges" is not a list': 'boards.reason.edgesNotList',
  'no "nodes" or "edges"': 'boards.reason.noNodesOrEdges',
  '"columns" is not a list': 'boards.reason.columnsNotList',
};

export type RepairCounts = Partial<Record<'skipped' | 'unknownKinds' | 'renamedIds' | 'droppedEdges', number>>;

/** The board's message, or null when the file was read as it is. */
export function boardNotice(unreadable: string | null, repairs: RepairCounts): string | null {
  if (unreadable !== null) return t('boards.unreadable', { reason: t(REASONS[unreadable] ?? 'boards.reason.notJson') });
  const details = (Object.entries(repairs) as [keyof RepairCounts, number][])
    .filter(([, count]) => count > 0)
    .map(([kind, count]) => t(`boards.repair.${kind}`, { count }));
  return details.length > 0 ? t('boards.repaired', { details: details.join('; ') }) : null;
}
