import type { Message } from '../types';

/** The English texts of the snapshot panel; they load with it. */
export default {
  'snapshot.namePlaceholder': 'Snapshot name...',
  'snapshot.nameLabel': 'Snapshot name',
  'snapshot.create': 'Create',
  'snapshot.empty': 'No snapshots yet',
  'snapshot.noProject': 'Open a project folder to take snapshots.',
  'snapshot.files': { one: '{count} file', other: '{count} files' },
  'snapshot.restore': 'Restore',
  'snapshot.delete': 'Delete',
  'snapshot.restoreConfirm': 'Restore will overwrite current files. Continue?',
  'snapshot.yesRestore': 'Yes, Restore',
  'snapshot.cancel': 'Cancel',
  'snapshot.deleteConfirm': 'Delete this snapshot? This cannot be undone.',
  'snapshot.yesDelete': 'Yes, Delete',
  'snapshot.damaged': 'Damaged snapshot',
  'snapshot.damagedDetail': 'Its details cannot be read; its files can still be restored.',
  'snapshot.creating': 'Copying {done} of {total} files…',
  'snapshot.restoring': 'Restoring {done} of {total} files…',
  'snapshot.beforeRestore': 'Before restore',
  'snapshot.notSaved': 'No snapshot was taken: the unsaved changes of {name} could not be saved first: {detail}',
  'snapshot.changedOnDisk':
    'No snapshot was taken: {name} was changed on disk while it had unsaved changes here. Answer the question about it, then take the snapshot again.',
  'snapshot.restoreChanged':
    'The restore stopped: {name} was saved while it ran, and was not replaced. Restore again to replace it too.',
  'snapshot.undoHint': 'Taken by the restore just made: restore it to undo that restore.',
} satisfies Record<string, Message>;
