import type { Message } from '../types';

/** The English texts of the export dialog, and the Pandoc status the settings show too; they load with it. */
export default {
  // Export through Pandoc: the export dialog and its status line.
  'export.title': 'Export Project',
  'export.pandocChecking': 'Looking for Pandoc…',
  'export.pandocFound': 'Pandoc: {version} ({path})',
  'export.pandocMissing': 'Pandoc is not installed.',
  'export.pandocUnchecked': 'Pandoc could not be looked for:',
  'export.pandocInstall':
    'Install it from pandoc.org (on Debian or Ubuntu: sudo apt install pandoc), or set its path in Settings → Editor → Pandoc, then open this dialog again.',
  'export.format': 'Format',
  'export.folder': 'Output folder',
  'export.choose': 'Choose…',
  'export.fileName': 'File name',
  'export.bookTitle': 'Book title',
  'export.extra': 'Extra Pandoc options',
  'export.running': 'Pandoc is exporting the project…',
  'export.exporting': 'Exporting…',
  'export.export': 'Export',
  'export.cancel': 'Cancel',
  'export.stop': 'Stop',
  'export.stopping': 'Stopping the export…',
  'export.stopped': 'Export stopped. A file already there is left as it was.',
  'export.done': 'Exported to {path}',
  'export.reveal': 'Show in Folder',
  'export.again': 'Export Again',
  'export.close': 'Close',
  'export.noManuscripts': 'This project has no Markdown files to export.',
  'export.openQuote': 'A quote in the extra options is not closed.',
  'export.files': 'Files, in reading order',
  'export.filesChosen': '{chosen} of {total} in',
  'export.listing': 'Listing the project’s files…',
  'export.noneChosen': 'No file is ticked: tick the files to export.',
  'export.notSaved': 'No book was written: the unsaved changes of {name} could not be saved first: {detail}',
  'export.changedOnDisk':
    'No book was written: {name} was changed on disk while it had unsaved changes here. Answer the question about it, then export again.',
  'export.picturesUnchecked':
    'No book was written: where its pictures lie could not be checked (close some programs and export again): {detail}',
  'export.picturesMixed':
    'No book was written: it could not be cut back into its chapters, and two of them show different pictures named: {detail}',
  'export.picturesTooMany':
    'No book was written: its pictures are over 20000 files or 2 GiB in all, more than an export copies; the first past that: {detail}',
  'export.pandocTimedOut': 'Pandoc error: stopped after {minutes} min without finishing',
  'export.pandocFailed': 'Pandoc error: {detail}',
  'export.frontMatterRefused': 'Pandoc error: the front matter of {path} cannot be read, at its line {line}: {detail}',
  'export.frontMatterUnread': 'Pandoc error: the front matter of {path} cannot be read: {detail}',
  'export.pandocGone':
    'Pandoc not found. Install Pandoc from {address} or set the binary path in Settings → Editor → Pandoc.',
  'export.optionRefused': 'Invalid input: Forbidden argument in extra_args: {detail}',
  'export.optionPrints':
    'Invalid input: {option} makes Pandoc print its own information and stop without a book: take it out of the extra options',
  'export.optionBare': 'Invalid input: {option} needs a value after it in the extra options',
  'export.optionFileMissing':
    'IO error: {path}, which {option} names, is not in the project (a file outside it is named by its full path)',
  'export.inputFileMissing':
    'IO error: {path}, which the extra options add to the book, is not in the project (a file outside it is named by its full path)',
  'export.notText': 'IO error: {path} is not UTF-8 text',
  'export.cannotRead': 'IO error: cannot read {path}: {reason}',
  'export.folderUnusable': 'IO error: the output folder {path} cannot be used: {reason}',
  'export.folderNotFolder': 'IO error: the output folder {path} is not a folder',
  'export.folderReadOnly': 'IO error: cannot write to the output folder {path}: {reason}',
  'export.outputIsFolder': 'IO error: the output {path} is a folder',
} satisfies Record<string, Message>;
