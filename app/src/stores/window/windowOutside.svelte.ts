// The window's close handling and its opens from outside, joined to the
// window's stores: what the root installs and what commands call.

import { editorCode } from '../../lib/editor/code';
import { baseName } from '../../lib/files/paths';
import { t, withStrings } from '../../lib/i18n';
import { commands, type CliOpenPayload } from '../../lib/ipc/bindings';
import { listen, type UnlistenFn } from '../../lib/ipc/events';
import { installLifecycle, type AutoSync } from '../../lib/lifecycle/lifecycle';
import type { TimedSync } from '../project/syncSettings.svelte';
import { thisWindow } from '../../lib/lifecycle/thisWindow';
import type { WindowClose, WindowCloseEnvironment } from '../../lib/lifecycle/windowClose';
import { OutsideOpens, type DesktopDrop } from '../../lib/outside/openFromOutside';
import { GOTO_LINE_EVENT } from '../documents/editorPanes.svelte';
import type { DraftNote } from '../panels/draftNote.svelte';
import type { WindowStoreSet } from './context';
import type { ProjectActions } from './window.svelte';

/** What the window's close handling and its opens from outside act on. */
type OutsideParts = Pick<
  WindowStoreSet,
  | 'editorPanes'
  | 'externalChanges'
  | 'uiStore'
  | 'tabsStore'
  | 'unsavedChanges'
  | 'notices'
  | 'projectStore'
  | 'workspace'
  | 'lazy'
> &
  Pick<ProjectActions, 'openProjectInWindow'>;

/** The window's close handling and its opens from outside, built once by the composition. */
export function createWindowOutside(parts: OutsideParts) {
  const windowClose = windowCloseOf(parts);
  const outsideOpens = outsideOpensOf(parts);
  let autoSync: AutoSync | null = null;

  /** The "close-tab" command. */
  const closeTabCommand = (): Promise<void> => windowClose.closeTab();

  /** Restarts the periodic sync from the folder's sync settings; for after those settings are saved. */
  function rearmAutoSync(): Promise<void> {
    return autoSync?.arm() ?? Promise.resolve();
  }

  /**
   * Starts what the window does about closing and about files from outside:
   * the close request, the unload sync and auto-sync, the router's bids and
   * deliveries, second launches, the first launch's queues and the window's
   * own seed. `onStartOpensDone` is called once the first launch's queues
   * and the seed have been opened (or failed), so the window can choose what
   * to show first. Returns the function that stops listening.
   */
  function startWindowOutside(onStartOpensDone: () => void = () => {}): () => void {
    // The outside opens' listeners come first: the shell holds a later
    // launch's files for the window until the page says it listens, which
    // the lifecycle's listeners do.
    const stopListening = listenForOutsideOpens(outsideOpens);
    const lifecycle = startLifecycle(parts, windowClose);
    autoSync = lifecycle.autoSync;
    openAtStart(outsideOpens, onStartOpensDone);
    return () => {
      lifecycle.stop();
      autoSync = null;
      stopListening();
    };
  }

  return { windowClose, outsideOpens, closeTabCommand, installCliShimCommand, rearmAutoSync, startWindowOutside };
}

/**
 * Writes the draft note before the window or the program goes, when its panel
 * was ever shown: text typed in its last seconds, or kept for a file gone.
 */
const writeDraftNote = (lazy: OutsideParts['lazy']) => lazy.peek<DraftNote>('draftNote')?.writeBeforeClose();

/** What the page holds of the window's close handling, whose code loads with the first close. */
export type WindowCloser = Pick<WindowClose, 'confirmed' | 'onCloseRequested' | 'closeTab'>;

/**
 * The window's close: its tabs' unsaved changes asked about, then the window
 * destroyed. Its questions load with the first close; when they do not, the
 * window stays, its text unasked about, and the writer is told.
 */
export function windowCloseOf(
  parts: OutsideParts,
  load: () => Promise<typeof import('../../lib/lifecycle/windowClose')> = () =>
    import('../../lib/lifecycle/windowClose'),
): WindowCloser {
  let built: WindowClose | undefined;
  const loaded = () => load().then(({ WindowClose }) => (built ??= new WindowClose(closeEnvironment(parts))));
  const told = (error: unknown): void => void parts.notices.show('lazy.failed', {}, error);
  return {
    get confirmed() {
      return built?.confirmed ?? false;
    },
    onCloseRequested: () =>
      loaded().then(
        (close) => close.onCloseRequested(),
        (error: unknown) => (told(error), thisWindow.declineClose().then(() => false)),
      ),
    closeTab: () => loaded().then((close) => close.closeTab(), told),
  };
}

function closeEnvironment({
  tabsStore,
  workspace,
  projectStore,
  unsavedChanges,
  notices,
  lazy,
}: OutsideParts): WindowCloseEnvironment {
  return {
    tabs: tabsStore,
    workspace: {
      get projectDir() {
        return workspace.projectDir;
      },
      get singleFileMode() {
        return workspace.singleFileMode;
      },
      closeProject: () => projectStore.close(),
    },
    ask: unsavedChanges.ask,
    saveLabel: () => t('dialog.save'),
    destroyWindow: thisWindow.destroy,
    beforeDestroy: async () => writeDraftNote(lazy),
    untitledNotSaved: (name, error) => notices.show('notice.untitledNotSaved', { name }, error, { lasting: true }),
    notSaved: (name, error) => notices.show('notice.saveFailed', { name }, error, { lasting: true }),
    declineClose: thisWindow.declineClose,
    console,
  };
}

/** The "install-cli-shim" command: the launcher install flow, loaded on first use. */
async function installCliShimCommand(): Promise<void> {
  const { runInstallCliShim: run } = await withStrings(
    ['cliShim'],
    () => import('../../lib/cliShim/runInstallCliShim'),
  )();
  await run(t);
}

// A tab just opened gets its editor a few frames later (the editor loads
// on its own): the jump waits for it, for a few seconds at most.
const EDITOR_WAIT_FRAMES = 300;

function gotoLineWhenReady(
  { editorPanes, tabsStore }: Pick<OutsideParts, 'editorPanes' | 'tabsStore'>,
  line: number,
  framesLeft = EDITOR_WAIT_FRAMES,
): void {
  requestAnimationFrame(() => {
    const ready = editorPanes.editor(tabsStore.activePaneId)?.view() != null;
    if (ready || framesLeft <= 0) window.dispatchEvent(new CustomEvent(GOTO_LINE_EVENT, { detail: { line } }));
    else gotoLineWhenReady({ editorPanes, tabsStore }, line, framesLeft - 1);
  });
}

/** Files and folders opened from outside the window: the router, launches and drops, into this window's stores. */
function outsideOpensOf(parts: OutsideParts): OutsideOpens {
  const { uiStore, tabsStore, notices, openProjectInWindow, projectStore, workspace } = parts;
  return new OutsideOpens({
    backend: commands,
    window: {
      label: thisWindow.label,
      projectDir: () => workspace.projectDir,
      isOpen: () => workspace.isOpen,
      tabPaths: () => tabsStore.allTabs.map((tab) => tab.filePath),
      enterSingleFileMode: () => projectStore.enterSingleFileMode(),
      hideSidebar: () => (uiStore.sidebarVisible = false),
      openTab: (path, file, shown = true) => void tabsStore.openTab(path, file, { shown }),
      openProject: (path) => openProjectInWindow(path),
      gotoLine: (line) => gotoLineWhenReady(parts, line),
      createWindow: thisWindow.createWindow,
      opens: (path) => tabsStore.opens(path),
      refuseFile: (path) => notices.show('notice.dropNotText', { name: baseName(path) }),
      // The launch names a folder or a file: the editor's code is fetched
      // while they open (a failure here is left to the editor's own load).
      prepareToOpen: () => void editorCode.load().catch(() => {}),
    },
    now: () => Date.now(),
    random: () => Math.floor(Math.random() * 1000),
    console,
  });
}

/** The close request, the unload sync and the auto-sync, which follows the folder the window shows. */
function startLifecycle(
  { workspace, externalChanges, notices, tabsStore, lazy }: OutsideParts,
  windowClose: WindowCloser,
): { autoSync: AutoSync; stop(): void } {
  let timedSync: TimedSync | undefined;
  const lifecycle = installLifecycle({
    listenCloseRequests: thisWindow.listenCloseRequests,
    onCloseRequested: windowClose.onCloseRequested,
    listenSessionEnding: thisWindow.listenSessionEnding,
    // The tabs' unsaved text goes to their recovery copies, and the draft note is written as when the window closes.
    onSessionEnding: () => {
      const note = writeDraftNote(lazy);
      return tabsStore.keepUnsavedText().finally(() => note);
    },
    projectDir: () => workspace.projectDir,
    // A timer run brings downloaded files to the open tabs like a run from the settings.
    sync: {
      getSyncConfig: commands.getSyncConfig,
      // The sync module loads with the first sync.
      syncNow: (dir) =>
        import('../project/syncSettings.svelte').then(({ TimedSync }) =>
          (timedSync ??= new TimedSync({
            backend: commands,
            filesChanged: (project, paths) => externalChanges.filesChanged(project, paths),
            notify: (key, params, detail) => void notices.show(key, params, detail, { lasting: true }),
          })).run(dir),
        ),
    },
    events: window,
    setInterval: (callback, ms) => setInterval(callback, ms),
    clearInterval: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
    console,
  });
  const stopAutoSync = $effect.root(() => {
    $effect(() => {
      void workspace.projectDir;
      void lifecycle.autoSync.arm();
    });
  });
  return {
    autoSync: lifecycle.autoSync,
    stop: () => {
      lifecycle.remove();
      stopAutoSync();
    },
  };
}

function listenLogged<T>(event: string, handler: (payload: T) => unknown): Promise<UnlistenFn> {
  return listen<T>(event, ({ payload }) => void handler(payload)).catch((error: unknown) => {
    console.error(`[app-events] listen:${event} failed:`, error);
    return () => {};
  });
}

/** The router's bids and deliveries, second launches and desktop drops; returns the function that stops listening. */
function listenForOutsideOpens(outsideOpens: OutsideOpens): () => void {
  const unlisteners = [
    listenLogged<{ bid_id: number; path: string }>('file-open-bid-request', outsideOpens.onBidRequest),
    listenLogged<{ path: string; line: number | null; target_label: string | null }>(
      'open-file-deliver',
      outsideOpens.onDeliver,
    ),
    listenLogged<CliOpenPayload>('cli-open', outsideOpens.onCliOpen),
    listenLogged<DesktopDrop>('drag-drop', outsideOpens.onDrop),
  ];
  return () => {
    for (const unlisten of unlisteners) void unlisten.then((stop) => stop());
  };
}

/** Opens the first launch's queues and the window's own seed, then calls `done`. */
function openAtStart(outsideOpens: OutsideOpens, done: () => void): void {
  const fragment = location.hash.replace(/^#/, '');
  void Promise.allSettled([
    outsideOpens.takePendingOpens(),
    outsideOpens
      .consumeSeed(fragment)
      .then((named) => {
        if (named) history.replaceState(history.state, '', location.pathname + location.search);
      })
      .catch((error: unknown) => console.error('[startup] window seed failed:', error)),
  ]).then(done);
}
