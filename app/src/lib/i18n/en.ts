import type { PartMessageKey } from './parts';
import type { Message, Translation } from './types';

/**
 * The English messages of the first screen: the reference table, part of the
 * entry module. The screens that load on first use bring their own tables
 * (`parts.ts`). Every other language's table has exactly the keys of its
 * English one, in the same order. Keys are grouped by the area of the
 * interface their first part names.
 */
export const en = {
  'app.name': 'Kestrane',
  'app.subtitle': 'A desktop writing tool for authors of fiction',
  'app.openFolder': 'Open a folder to get started',
  'app.openFile': 'Open a file in this pane',
  'app.openChapter': 'Open a chapter from the file tree',
  'template.title': 'TEMPLATES',
  'template.defaultNewName': 'Untitled template',

  'command.toggleSidebar': 'Toggle Sidebar',
  'command.toggleOutline': 'Toggle Outline',
  'command.toggleDraft': 'Toggle Draft Note',
  'command.toggleSnapshot': 'Toggle Snapshots',
  'command.toggleStats': 'Toggle Writing Stats',
  'command.toggleTemplate': 'Toggle Templates Panel',
  'lazy.loading': 'Loading…',
  'lazy.failed': 'This part of the window could not be loaded.',
  'lazy.retry': 'Try again',
  'dialog.unsavedChanges': 'Unsaved Changes',
  'dialog.unsavedBeforeClose': 'You have unsaved changes in: {names}\n\nSave before closing?',
  'dialog.unsavedCancel': 'Cancel',
  'dialog.dontSave': "Don't Save",
  'dialog.save': 'Save',
  'dialog.saveAs': 'Save As...',
  'dialog.saveTitle': 'Save “{name}” As',
  'notice.dismiss': 'Dismiss',
  'notice.nameEmpty': 'A name cannot be empty.',
  'notice.nameInvalid': '"{name}" cannot be used as a name: names cannot contain "/", "\\" or a NUL character.',
  'notice.openFailed': 'Could not open {name}.',
  'notice.revealFailed': 'Could not show {name} in the file manager.',
  'notice.copyFailed': 'Could not copy the path of {name}.',
  'notice.duplicateFailed': 'Could not duplicate {name}.',
  'notice.deleteFailed': 'Could not delete {name}.',
  'notice.renameFailed': 'Could not rename {name}.',
  'notice.moveFailed': 'Could not move {name}.',
  'notice.moveIntoItself': '{name} cannot be moved into itself or into one of its own folders.',
  'notice.createFileFailed': 'Could not create the file {name}.',
  'notice.createFolderFailed': 'Could not create the folder {name}.',
  'notice.saveFailed': 'Could not save {name}; your changes are still open.',
  'notice.dropNotText': '{name} is not a text file, so it was not opened.',
  'notice.syncConflictHere':
    '{name} was changed here and on another computer. Your text stays in {name}; the other is kept in “{copy}”.',
  'notice.syncConflictReceived':
    '{name} was changed on two computers at once. Both texts are kept: one in {name}, the other in “{copy}”.',
  'notice.readFailed': 'Could not read {name}.',
  'notice.outsideKept': 'The outside version of {name} was kept as “{copy}” in the same folder.',
  'notice.scratchKept': 'The text of {name} was saved in {path}.',
  'notice.recoveryUnwritten':
    'The unsaved text of {name} could not be copied for recovery, so a crash would lose it. Save it to keep it.',
  'notice.untitledSaved': '{name} was saved as {path}.',
  'notice.untitledNotSaved': '{name} could not be saved there. It is still open with its text.',
  'notice.untitledKeptOpen':
    'The folder was not opened: {name} is still open with its text. Save it, then open the folder again.',
  'notice.deletedOutside': '{name} was deleted outside Kestrane. Its text is still open here; save it to keep it.',
  'notice.projectUnavailable':
    'The project folder {path} was removed or cannot be read. Open documents keep their text.',
  'notice.switchKeptUnsaved': 'Some documents could not be saved, so they stay open with their changes.',
  'welcome.recentProjects': 'Recent Projects',
  'welcome.noRecent': 'No recent projects yet.',
  'welcome.openDirectory': 'Open Directory...',
  'welcome.newFile': 'New File',
  'welcome.newProject': 'New Project',
  'welcome.pinProject': 'Pin to top',
  'welcome.unpinProject': 'Unpin',
  'welcome.moreProjectsHint': {
    one: '+{count} more — open the sidebar switcher or use {shortcut} → Switch Project',
    other: '+{count} more — open the sidebar switcher or use {shortcut} → Switch Project',
  },
  'welcome.removeProject': 'Remove from list',

  'notice.recentPruned': {
    one: 'Removed from Recent Projects because its folder no longer exists: {names}',
    other: 'Removed from Recent Projects because their folders no longer exist: {names}',
  },
  'notice.folderMissing': 'The folder {path} no longer exists; it was removed from Recent Projects.',
  'notice.folderUnreadable': 'The folder {path} cannot be read, so it was not opened. Check that you may read it.',
  'notice.newFileFailed': 'Could not create a new file: {detail}',
  'notice.settingsUnreadable':
    'Your settings file {path} could not be read, so the default settings are in use. A copy of it was kept at {copy}.',
  'notice.settingsUnreadableNoCopy':
    'Your settings file {path} could not be read, so the default settings are in use. No copy of it could be made, so changed settings are not saved until it is mended or removed.',
  'notice.recentUnreadable':
    'The list of recent projects {path} could not be read, so it starts empty. A copy of it was kept at {copy}.',
  'notice.recentUnreadableNoCopy':
    'The list of recent projects {path} could not be read, so it starts empty. No copy of it could be made, so the list is not saved until the file is mended or removed.',
  'notice.storedFileUnreadable': '{path} could not be read. A copy of it was kept at {copy}.',
  'notice.storedFileUnreadableNoCopy': '{path} could not be read, and no copy of it could be made.',
  'notice.projectConfigUnreadable':
    "The project's configuration {path} could not be read, so the folder was opened as a plain folder.",

  'menu.file': 'File',
  'menu.edit': 'Edit',
  'menu.view': 'View',
  'menu.window': 'Window',
  'menu.help': 'Help',
  'menu.aboutKestrane': 'About Kestrane',
  'menu.openRecent': 'Open Recent',
  'menu.noRecent': 'No Recent Projects',

  // The native menu's standard items.
  'menu.quit': 'Quit',
  'menu.closeWindow': 'Close Window',
  'menu.undo': 'Undo',
  'menu.redo': 'Redo',
  'menu.cut': 'Cut',
  'menu.copy': 'Copy',
  'menu.paste': 'Paste',
  'menu.selectAll': 'Select All',
  'menu.minimize': 'Minimize',
  'menu.maximize': 'Maximize',
  'menu.fullScreen': 'Full Screen',
  // Picture uploads to the image host.
  'imageHost.notice': 'Image host',
  'imageHost.uploadFailed': 'Image upload failed; the local picture and its link are kept',
  'imageHost.uploadingAll': 'Uploading images… {done}/{total}',
  'tab.untitled': 'Untitled',
  'tab.untitledNumbered': 'Untitled {count}',
  'settings.editor.newFile.templateInvalidNamed': 'Invalid template: {template}',
  'dialog.ok': 'OK',
  'dialog.textFiles': 'Text files',
  'command.imageHostUploadAll': 'Upload all local images in this document',
  'command.installCliShim': "Install 'kestrane' Command in PATH",
  'command.openSettings': 'Open Settings',
  'command.newFile': 'New File',
  'command.newWindow': 'New Window',
  'command.newProject': 'New Project from Template',
  'command.openDirectory': 'Open Directory',
  'command.switchProject': 'Switch Project',
  'command.renameFile': 'Rename / Save As',
  'command.moveFile': 'Move file to folder…',
  'command.saveCurrentAsTemplate': 'Save Current File as Template…',
  'command.exportProject': 'Export Project',
  'command.closeTab': 'Close Tab',
  'command.projectSearch': 'Search in Project',
  'command.goToLine': 'Go to Line',
  'command.bold': 'Bold',
  'command.italic': 'Italic',
  'command.strikethrough': 'Strikethrough',
  'command.insertLink': 'Insert Link',
  'command.inlineCode': 'Inline Code',
  'command.toggleHeading': 'Toggle Heading',
  'command.copyRichText': 'Copy as Rich Text',
  'command.copyPlainText': 'Copy as Plain Text',
  'command.simplifiedToTraditional': 'Convert to Traditional Chinese',
  'command.traditionalToSimplified': 'Convert to Simplified Chinese',
  'command.generatePinyin': 'Copy Pinyin to Clipboard',
  'command.commandPalette': 'Command Palette',
  'command.toggleZen': 'Toggle Zen Mode',
  // Words a writer may search the palette for, beside a command's name
  'commandWords.toggle-zen': 'focus distraction-free fullscreen concentrate typewriter',
  'commandWords.toggle-stats': 'word count words goal progress statistics today',
  'commandWords.toggle-snapshot': 'backup version history restore save point',
  'commandWords.export-project': 'pandoc word docx epub pdf html ebook book',
  'commandWords.toggle-split': 'side by side two panes compare',
  'commandWords.toggle-outline': 'headings table of contents structure',
  'commandWords.toggle-sidebar': 'files tree explorer folders',
  'commandWords.open-settings': 'preferences options configuration',
  'commandWords.new-file': 'chapter new document create',
  'commandWords.project-search': 'find search replace text',
  'commandWords.go-to-line': 'jump line number',
  'commandWords.toggle-draft': 'notes scratch pad jot',
  'commandWords.toggle-template': 'snippets insert boilerplate',
  'commandWords.toggle-mindmap': 'mind map overview diagram',
  'commandWords.move-file': 'folder relocate',
  'commandWords.rename-file': 'save as file name',
  'commandWords.switch-project': 'open recent project',
  'commandWords.open-directory': 'open folder project',
  'commandWords.new-project': 'template novel create project',
  'commandWords.toggle-ai-talk': 'ai assistant chat',
  'commandWords.toggle-ai-agent': 'ai agent assistant',
  'commandWords.chinese-s2t': 'traditional chinese convert',
  'commandWords.chinese-t2s': 'simplified chinese convert',
  'commandWords.chinese-pinyin': 'pinyin romanisation',
  'command.toggleMindmap': 'Toggle Mindmap',
  'command.toggleSplit': 'Toggle Split View',
  'command.checkForUpdates': 'Check for Updates',
  'export.noProject': 'Open a project to export it.',
  'command.runBenchmark': 'Run Performance Benchmark (150K lines)',
  'command.runScrollTest': 'Run Scroll+Edit Stability Test',
  // Commands, palette, shortcuts, zoom and zen
  'command.toggleAiTalk': 'Toggle AI Talk',
  'command.toggleAiAgent': 'Toggle AI Agent',
  'command.aiTalkNewSession': 'AI Talk: New Chat Session',
  'command.aiAgentNewSession': 'AI Agent: New Agent Session',
  'command.aiTalkSaveChat': 'AI Talk: Save Chat to Project',
  'notice.commandUnavailable': '"{label}" is not available yet.',
  'search.openFailed': 'Could not open {path}.',
} satisfies Record<string, Message>;

/** A key of the entry's table. */
export type EntryMessageKey = keyof typeof en;

/** A key of any message table: the entry's or a part's. */
export type MessageKey = EntryMessageKey | PartMessageKey;

/** The entry's table of another language: every key of the English one, nothing else. */
export type MessageTable = Translation<typeof en>;
