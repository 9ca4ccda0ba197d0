// The window's side of the application commands: what each one acts on, the
// page-wide key handler and the native menu's requests.

import { DIAGNOSTIC_COMMANDS, registerAppCommands, type AppActions } from '../lib/commands/appCommands';
import type { FormattingTarget } from '../lib/commands/formatting';
import { parseGotoLine } from '../lib/commands/gotoLine';
import { handleWindowKey, type KeyEvent } from '../lib/commands/keyHandler';
import { palette } from '../lib/commands/palette.svelte';
import { commandRegistry } from '../lib/commands/registry.svelte';
import { shortcutStore } from '../lib/commands/shortcutStore.svelte';
import { i18n, t } from '../lib/i18n';
import { shell } from '../lib/ipc/bindings';
import { menuRequest } from '../lib/menu/menuBridge';
import { mindmap } from '../lib/mindmap/mindmap.svelte';
import { diagnosticsBuiltIn } from '../lib/diagnostics/builtIn';
import { updateCheckBuiltIn } from '../lib/updater/builtIn';
import { overlayKeyAction } from '../lib/mindmap/tree';
import type { PaneEditor } from './editorPanes.svelte';
import type { WindowStoreSet } from './context';
import type { ProjectActions } from './window.svelte';

type CommandParts = Pick<
  WindowStoreSet,
  | 'editorMenu'
  | 'editorPanes'
  | 'fileOverlays'
  | 'uiStore'
  | 'notices'
  | 'tabsStore'
  | 'documents'
  | 'projectStore'
  | 'recentProjects'
  | 'windowRequests'
  | 'workspace'
> &
  Pick<ProjectActions, 'chooseAndOpenFolder' | 'newFileInProject' | 'openProjectInWindow'> & {
    saveCurrentFileAsTemplate(): void;
  };

/** The editor of the active pane, if any. */
type ActiveEditor = () => PaneEditor | null;

/** The window's commands, its keys and its menu, built once by the composition. */
export function createWindowCommands(parts: CommandParts) {
  const activeEditor: ActiveEditor = () => parts.editorPanes.editor(parts.tabsStore.activePaneId);
  const goToLinePrompt = (ask?: (text: string) => string | null) => goToLine(activeEditor, ask);
  const windowActions = windowActionsOf(parts, activeEditor, goToLinePrompt);
  return {
    windowActions,
    goToLinePrompt,
    registerWindowCommands: (provided: Readonly<Record<string, () => unknown>> = {}) =>
      registerWindowCommands(windowActions, provided),
    onWindowKey: windowKeyHandler(parts, activeEditor),
    onMenuCommand: menuCommandHandler(parts.openProjectInWindow),
  };
}

/** What each application command does in this window. */
function windowActionsOf(parts: CommandParts, activeEditor: ActiveEditor, goToLinePrompt: () => void): AppActions {
  const { fileOverlays, uiStore, notices, tabsStore, documents, projectStore, windowRequests, workspace } = parts;
  return {
    newWindow: () => void openNewWindow(),
    toggleSidebar: uiStore.toggleSidebar,
    toggleOutline: uiStore.toggleOutline,
    toggleZen: uiStore.toggleZen,
    toggleDraft: uiStore.toggleDraft,
    toggleSnapshot: uiStore.toggleSnapshot,
    toggleStats: uiStore.toggleStats,
    toggleTemplate: uiStore.toggleTemplate,
    saveCurrentAsTemplate: () => parts.saveCurrentFileAsTemplate(),
    togglePalette: palette.toggle,
    moveFile: () => {
      if (tabsStore.activeTab !== null && projectStore.dirPath !== null) fileOverlays.openMovePalette();
    },
    toggleSplit: () => tabsStore.toggleSplit(),
    newFile: () => {
      if (projectStore.dirPath !== null) void parts.newFileInProject();
      else void documents.current.newScratchFile();
    },
    newProject: () => windowRequests.newProject++,
    switchProject: () => {
      if (!workspace.isOpen) return;
      uiStore.sidebarVisible = true;
      windowRequests.switcher++;
    },
    openDirectory: () => void parts.chooseAndOpenFolder(),
    closeTab: () => {
      const id = tabsStore.activeTabId;
      if (id !== null) void tabsStore.closeTab(id);
    },
    renameFile: () => void activeEditor()?.renameCurrentFile(),
    toggleSettings: uiStore.toggleSettings,
    goToLine: () => goToLinePrompt(),
    ...formattingActions(activeEditor),
    unavailable: (label) => notices.show('notice.commandUnavailable', { label }),
  };
}

type Formatting = typeof import('../lib/commands/formatting');

/**
 * The formatting commands. They need the editor library, which loads with the
 * editor: it is fetched when one is first used, so the entry stays without it.
 */
function formattingActions(
  activeEditor: ActiveEditor,
): Pick<AppActions, 'bold' | 'italic' | 'link' | 'heading' | 'inlineCode' | 'strikethrough'> {
  function withView(action: (formatting: Formatting, view: FormattingTarget) => void): () => void {
    return () => {
      const view = activeEditor()?.view() as FormattingTarget | null | undefined;
      if (!view) return;
      void import('../lib/commands/formatting').then(
        (formatting) => action(formatting, view),
        (error: unknown) => console.error('[formatting] failed to load:', error),
      );
    };
  }
  return {
    bold: withView((f, view) => f.toggleInlineMarker(view, '**')),
    italic: withView((f, view) => f.toggleInlineMarker(view, '*')),
    link: withView((f, view) => f.wrapSelection(view, '[', '](url)')),
    heading: withView((f, view) => f.toggleHeading(view)),
    inlineCode: withView((f, view) => f.toggleInlineMarker(view, '`')),
    strikethrough: withView((f, view) => f.toggleInlineMarker(view, '~~')),
  };
}

/** Opens another window showing the welcome screen. */
async function openNewWindow(now: () => number = Date.now): Promise<void> {
  try {
    await shell.webviewCreateWebviewWindow({
      options: { label: `kestrane-${now()}`, url: 'index.html', title: 'Kestrane', width: 1200, height: 800 },
    });
  } catch (error) {
    console.error('Failed to open new window:', error);
  }
}

/** Asks for a line number and moves the active editor there. */
function goToLine(activeEditor: ActiveEditor, ask: (text: string) => string | null = (text) => prompt(text)): void {
  const editor = activeEditor();
  if (!editor) return;
  const line = parseGotoLine(ask(t('gotoline.prompt')));
  if (line !== null) editor.jumpToAbsoluteLine(line);
}

/**
 * Registers the application commands once, labelled in the language of the
 * moment. `provided` carries handlers of features that register their own
 * action for one of the ids.
 */
function registerWindowCommands(windowActions: AppActions, provided: Readonly<Record<string, () => unknown>>): void {
  shortcutStore.useTranslation(t);
  registerAppCommands(
    commandRegistry,
    windowActions,
    { locale: () => i18n.locale, text: (locale, key) => i18n.tIn(locale, key) },
    (id) => shortcutStore.get(id),
    provided,
    omittedCommands(updateCheckBuiltIn(), diagnosticsBuiltIn()),
  );
}

/** The commands a build leaves out: the update check where it has none, the editor's diagnostics outside test builds. */
export function omittedCommands(updateCheck: boolean, diagnostics: boolean): Set<string> {
  return new Set([...(updateCheck ? [] : ['check-for-updates']), ...(diagnostics ? [] : DIAGNOSTIC_COMMANDS)]);
}

/** The page-wide key handler (on the window, before the focused element sees the key). */
function windowKeyHandler(parts: CommandParts, activeEditor: ActiveEditor) {
  const { editorMenu, uiStore, tabsStore, projectStore, recentProjects, openProjectInWindow } = parts;
  return (event: KeyEvent & Pick<KeyboardEvent, 'defaultPrevented'>): void => {
    if (shortcutStore.recording || event.defaultPrevented) return;
    handleWindowKey(event, {
      execute: (id) => commandRegistry.execute(id),
      shortcut: (id) => shortcutStore.get(id),
      ids: shortcutStore.allCommandIds,
      save: () => void activeEditor()?.saveCurrentFile(),
      cycleTab: (step) => tabsStore.cycleActiveTab(step),
      zenMode: () => uiStore.zenMode,
      leaveZen: () => (uiStore.zenMode = false),
      zoomIn: uiStore.zoomIn,
      zoomOut: uiStore.zoomOut,
      resetZoom: uiStore.resetZoom,
      openRecent: (n) => {
        const entry = recentProjects.items[n - 1];
        if (!entry || entry.path === projectStore.dirPath) return false;
        void openProjectInWindow(entry.path);
        return true;
      },
      // An open menu over the editor owns every key; the mind map only those it answers.
      overlayOwns: (key) => editorMenu.isOpen || (mindmap.open && overlayKeyAction(key) !== null),
    });
  };
}

/** What a "menu-command" from the native menu does. */
function menuCommandHandler(openProjectInWindow: ProjectActions['openProjectInWindow']) {
  return (id: string): void => {
    try {
      const request = menuRequest(id);
      if (request.kind === 'open-recent') void openProjectInWindow(request.path);
      else if (request.kind === 'command') commandRegistry.execute(request.id);
    } catch (error) {
      console.error('[menu-events] handler failed:', error);
    }
  };
}
