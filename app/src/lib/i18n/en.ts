import type { Message } from './types';

/**
 * The English messages: the reference table, part of the entry module. Every
 * other table has exactly these keys in this order. Keys are grouped by the
 * area of the interface their first part names.
 */
export const en = {
  'app.name': 'Kestrane',
  'app.subtitle': 'A desktop writing tool for authors of fiction',
  'app.openFolder': 'Open a folder to get started',
  'app.openFile': 'Open a file in this pane',

  'pane.drop.openHere': 'Open in this pane',
  'pane.drop.splitRight': 'Split right',

  'status.words': { one: '{count} word', other: '{count} words' },
  'status.goalProgress': '{percent}% of {goal}',
  'status.lineCol': 'Ln {line}, Col {col}',

  'outline.title': 'OUTLINE',
  'draft.title': 'DRAFT',
  'snapshot.title': 'SNAPS',
  'stats.title': 'STATS',
  'template.title': 'TEMPLATES',

  'error.title': 'Something went wrong',
  'error.message': 'The editor encountered an unexpected error.',
  'error.tryAgain': 'Try Again',
  'error.reload': 'Reload',

  'command.toggleSidebar': 'Toggle Sidebar',
  'command.toggleOutline': 'Toggle Outline',
  'command.toggleDraft': 'Toggle Draft Note',
  'command.toggleSnapshot': 'Toggle Snapshots',
  'command.toggleStats': 'Toggle Writing Stats',
  'command.toggleTemplate': 'Toggle Templates Panel',
} satisfies Record<string, Message>;

/** A key of the message tables. */
export type MessageKey = keyof typeof en;

/** A table of another language: every English key, nothing else. */
export type MessageTable = Record<MessageKey, Message>;
