// The window's side of the application commands: what each one acts on, the
// page-wide key handler and the native menu's requests.

import { registerAppCommands, type AppActions } from '../lib/commands/appCommands';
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
import { updateCheckBuiltIn } from '../lib/updater/builtIn';
import { overlayKeyAction } from '../lib/mindmap/tree';
import type { PaneEditor } from './editorPanes.svelte';
import type { WindowStoreSet } from './context';
import type { ProjectActions } from './window.svelte';

/** The window's commands, its keys and its menu, built once by the composition. */
export function createWindowCommands(parts: Pick<WindowStoreSet, 'editorMenu' | 'editorPanes' | 'fileOverlays' | 'uiStore' | 'notices' | 'tabsStore' | 'documents' | 'projectStore' | 'recentProjects' | 'windowRequests' | 'workspace'> &
    Pick<ProjectActions, 'chooseAndOpenFolder' | 'newFileInProject' | 'openProjectInWindow'> & {
      saveCurrentFileAsTemplate(): void;
    },
) {
  const {
    editorMenu,
    editorPanes,
    fileOverlays,
    uiStore,
    notices,
    saveCurrentFileAsTemplate,
    tabsStore,
    chooseAndOpenFolder,
    documents,
    newFileInProject,
    openProjectInWindow,
    projectStore,
    recentProjects,
    windowRequests,
    workspace,
  } = parts;

  function activeEditor(): PaneEditor | null {
    return editorPanes.editor(tabsStore.activePaneId);
  }

  type Formatting = typeof import('../lib/commands/formatting');

  // The formatting commands need the editor library, which loads with the
  // editor: they are fetched when first used, so the entry stays without it.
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
  function goToLinePrompt(ask: (text: string) => string | null = (text) => prompt(text)): void {
    const editor = activeEditor();
    if (!editor) return;
    const line = parseGotoLine(ask(t('gotoline.prompt')));
    if (line !== null) editor.jumpToAbsoluteLine(line);
  }

  const windowActions: AppActions = {
    newWindow: () => void openNewWindow(),
    toggleSidebar: uiStore.toggleSidebar,
    toggleOutline: uiStore.toggleOutline,
    toggleZen: uiStore.toggleZen,
    toggleDraft: uiStore.toggleDraft,
    toggleSnapshot: uiStore.toggleSnapshot,
    toggleStats: uiStore.toggleStats,
    toggleTemplate: uiStore.toggleTemplate,
    saveCurrentAsTemplate: () => saveCurrentFileAsTemplate(),
    togglePalette: palette.toggle,
    moveFile: () => {
      if (tabsStore.activeTab !== null && projectStore.dirPath !== null) fileOverlays.openMovePalette();
    },
    toggleSplit: () => tabsStore.toggleSplit(),
    newFile: () => {
      if (projectStore.dirPath !== null) void newFileInProject();
      else void documents.current.newScratchFile();
    },
    newProject: () => windowRequests.newProject++,
    switchProject: () => {
      if (!workspace.isOpen) return;
      uiStore.sidebarVisible = true;
      windowRequests.switcher++;
    },
    openDirectory: () => void chooseAndOpenFolder(),
    closeTab: () => {
      const id = tabsStore.activeTabId;
      if (id !== null) void tabsStore.closeTab(id);
    },
    renameFile: () => void activeEditor()?.renameCurrentFile(),
    toggleSettings: uiStore.toggleSettings,
    goToLine: () => goToLinePrompt(),
    bold: withView((f, view) => f.toggleInlineMarker(view, '**')),
    italic: withView((f, view) => f.toggleInlineMarker(view, '*')),
    link: withView((f, view) => f.wrapSelection(view, '[', '](url)')),
    heading: withView((f, view) => f.toggleHeading(view)),
    inlineCode: withView((f, view) => f.toggleInlineMarker(view, '`')),
    strikethrough: withView((f, view) => f.toggleInlineMarker(view, '~~')),
    unavailable: (label) => notices.show('notice.commandUnavailable', { label }),
  };

  /**
   * Registers the application commands once, labelled in the language of the
   * moment. `provided` carries handlers of features that register their own
   * action for one of the ids.
   */
  function registerWindowCommands(provided: Readonly<Record<string, () => unknown>> = {}): void {
    shortcutStore.useTranslation(t);
    registerAppCommands(
      commandRegistry,
      windowActions,
      { locale: () => i18n.locale, text: (locale, key) => i18n.tIn(locale, key) },
      (id) => shortcutStore.get(id),
      provided,
      updateCheckBuiltIn() ? new Set() : new Set(['check-for-updates']),
    );
  }

  /** The page-wide key handler (on the window, before the focused element sees the key). */
  function onWindowKey(event: KeyEvent & Pick<KeyboardEvent, 'defaultPrevented'>): void {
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
  }

  /** A "menu-command" from the native menu. */
  function onMenuCommand(id: string): void {
    try {
      const request = menuRequest(id);
      if (request.kind === 'open-recent') void openProjectInWindow(request.path);
      else if (request.kind === 'command') commandRegistry.execute(request.id);
    } catch (error) {
      console.error('[menu-events] handler failed:', error);
    }
  }

  return { windowActions, goToLinePrompt, registerWindowCommands, onWindowKey, onMenuCommand };
}
