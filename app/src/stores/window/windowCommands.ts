// The window's side of the application commands: what each one acts on, the
// page-wide key handler and the native menu's requests.

import { DIAGNOSTIC_COMMANDS, registerAppCommands, type AppActions } from '../../lib/commands/appCommands';
import type { FormattingTarget } from '../../lib/commands/formatting';
import { handleWindowKey, type KeyEvent } from '../../lib/commands/keyHandler';
import { palette } from '../../lib/commands/palette.svelte';
import { commandRegistry } from '../../lib/commands/registry.svelte';
import { shortcutStore } from '../../lib/commands/shortcutStore.svelte';
import { i18n, t, withStrings } from '../../lib/i18n';
import { shell } from '../../lib/ipc/bindings';
import { menuRequest } from '../../lib/menu/menuBridge';
import { mindmap } from '../../lib/mindmap/mindmap.svelte';
import { diagnosticsBuiltIn } from '../../lib/diagnostics/builtIn';
import { updateCheckBuiltIn } from '../../lib/updater/builtIn';
import { heldOverlays, overlaysHold } from '../../lib/layout/overlayGate';
import type { AskText } from '../../lib/dialogs';
import type { PaneEditor } from '../documents/editorPanes.svelte';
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
  | 'unsavedChanges'
  | 'externalChanges'
  | 'recoverable'
  | 'aboutRequest'
  | 'exportRequest'
> &
  Pick<ProjectActions, 'chooseAndOpenFolder' | 'newFileInProject' | 'openProjectInWindow'> & {
    saveCurrentFileAsTemplate(): void;
    /** The page's box for a line of text. */
    askText: AskText;
  };

/** The editor of the active pane, if any. */
type ActiveEditor = () => PaneEditor | null;

/** The window's commands, its keys and its menu, built once by the composition. */
export function createWindowCommands(parts: CommandParts) {
  const activeEditor: ActiveEditor = () => parts.editorPanes.editor(parts.tabsStore.activePaneId);
  // A second Ctrl+G while the box is on its way opens no second box.
  let askingLine = false;
  const goToLinePrompt = async (ask: AskText = parts.askText): Promise<void> => {
    if (askingLine) return;
    askingLine = true;
    try {
      if (!activeEditor()) return;
      const { goToLine } = await withStrings(['layout'], () => import('../../lib/commands/gotoLine'))();
      await goToLine(activeEditor, ask);
    } catch (error) {
      // Its box or its texts did not load: the writer is told, not left waiting.
      parts.notices.show('lazy.failed', {}, error);
    } finally {
      askingLine = false;
    }
  };
  const windowActions = windowActionsOf(parts, activeEditor, goToLinePrompt);
  const overlayHolds = (action: string) => overlaysHold(openOverlays(parts), action);
  return {
    windowActions,
    goToLinePrompt,
    registerWindowCommands: (provided: Readonly<Record<string, () => unknown>> = {}) =>
      registerWindowCommands(windowActions, provided),
    onWindowKey: windowKeyHandler(parts, activeEditor, overlayHolds),
    onMenuCommand: menuCommandHandler(parts.openProjectInWindow, overlayHolds),
    /** The overlays open over the window now, by name. */
    openOverlays: () => openOverlays(parts),
  };
}

/**
 * The overlays open over the window: those whose open state a store holds
 * and the root shows whenever it is set (open from the moment it is asked
 * for, while its code still loads), and those the page's parts hold while
 * they show (every dialog box, menu and popup, project search).
 */
function openOverlays(parts: CommandParts): string[] {
  const open = [...heldOverlays()];
  const add = (name: string, isOpen: boolean) => isOpen && open.push(name);
  add('editor-menu', parts.editorMenu.isOpen);
  add('command-palette', palette.open);
  add('mindmap', mindmap.open);
  add('settings', parts.uiStore.settingsOpen);
  add('move-to', parts.fileOverlays.movePaletteSource !== null);
  add('unsaved-changes', parts.unsavedChanges.pending !== null);
  add('conflict', parts.externalChanges.conflictPath !== null);
  add('recoverable', parts.recoverable.paths.length > 0);
  add('new-project', parts.windowRequests.newProject > 0);
  add('about', parts.aboutRequest.open);
  add('export', parts.exportRequest.open);
  return open;
}

/** What each application command does in this window. */
function windowActionsOf(
  parts: CommandParts,
  activeEditor: ActiveEditor,
  goToLinePrompt: () => Promise<void>,
): AppActions {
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
    toggleSplit: () => {
      const closing = tabsStore.splitActive;
      tabsStore.toggleSplit();
      // The writer goes on typing in the editor that remains, not into the page.
      if (closing) parts.editorPanes.editor(tabsStore.activePaneId)?.focus();
    },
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
    goToLine: () => void goToLinePrompt(),
    ...formattingActions(activeEditor),
    unavailable: (label) => notices.show('notice.commandUnavailable', { label }),
  };
}

type Formatting = typeof import('../../lib/commands/formatting');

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
      void import('../../lib/commands/formatting').then(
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
function windowKeyHandler(parts: CommandParts, activeEditor: ActiveEditor, overlayHolds: (action: string) => boolean) {
  const { uiStore, tabsStore, projectStore, recentProjects, openProjectInWindow } = parts;
  return (event: KeyEvent & Pick<KeyboardEvent, 'defaultPrevented'>): void => {
    if (shortcutStore.recording || event.defaultPrevented) return;
    handleWindowKey(event, {
      execute: (id) => commandRegistry.execute(id, 'key'),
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
      overlayHolds,
    });
  };
}

/**
 * What a "menu-command" from the native menu does. Its keys reach the window
 * this way too, so nothing runs behind an open overlay here either.
 */
function menuCommandHandler(
  openProjectInWindow: ProjectActions['openProjectInWindow'],
  overlayHolds: (action: string) => boolean,
) {
  return (id: string): void => {
    try {
      const request = menuRequest(id);
      if (request.kind === 'open-recent') {
        if (!overlayHolds('open-recent')) void openProjectInWindow(request.path);
      } else if (request.kind === 'command' && !overlayHolds(request.id)) commandRegistry.execute(request.id, 'menu');
    } catch (error) {
      console.error('[menu-events] handler failed:', error);
    }
  };
}
