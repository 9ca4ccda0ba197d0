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

  'editor.readOnly': 'Read-only — file is {size}MB. Use "Split into Chunks" to edit in smaller files.',
  'editor.splitChunks': 'Split into Chunks',
  'editor.splitResult': 'Split into {count} files in {name}-chunks/',
  'editor.loading': 'Loading editor…',
  'recovery.bannerMessage': 'Recovery draft found for "{fileName}"',
  'recovery.recover': 'Recover',
  'recovery.discard': 'Discard',
  'dialog.saveFailed': 'Save failed',
  'dialog.saveParentMissing': 'The folder for “{path}” no longer exists. Save as a new file?',
  'dialog.saveAsButton': 'Save As...',
  'dialog.cancel': 'Cancel',
  'dialog.couldNotSave': 'The file could not be saved.',
  'slash.heading1': 'Heading 1',
  'slash.heading1.desc': 'Large section heading',
  'slash.heading2': 'Heading 2',
  'slash.heading2.desc': 'Medium section heading',
  'slash.heading3': 'Heading 3',
  'slash.heading3.desc': 'Small section heading',
  'slash.bulletList': 'Bullet List',
  'slash.bulletList.desc': 'Unordered list item',
  'slash.numberedList': 'Numbered List',
  'slash.numberedList.desc': 'Ordered list item',
  'slash.taskList': 'Task List',
  'slash.taskList.desc': 'Checkbox todo item',
  'slash.codeBlock': 'Code Block',
  'slash.codeBlock.desc': 'Fenced code block',
  'slash.quote': 'Quote',
  'slash.quote.desc': 'Block quotation',
  'slash.divider': 'Divider',
  'slash.divider.desc': 'Horizontal rule',
  'slash.image': 'Image',
  'slash.image.desc': 'Insert image',
  'slash.table': 'Table',
  'slash.table.desc': 'Insert a table',
  'slash.math': 'Math Block',
  'slash.math.desc': 'LaTeX math expression',
  'slash.callout': 'Callout',
  'slash.callout.desc': 'Highlighted note block',
} satisfies Record<string, Message>;

/** A key of the message tables. */
export type MessageKey = keyof typeof en;

/** A table of another language: every English key, nothing else. */
export type MessageTable = Record<MessageKey, Message>;
