import { untrack } from 'svelte';

import { withStrings } from '../../lib/i18n';
import { commands } from '../../lib/ipc/bindings';
import type { ExternalChanges } from './externalChanges.svelte';
import type { FileTreeStore } from './fileTree.svelte';
import type { NoticeStore } from '../notices/notices.svelte';
import type { TabsStore } from '../documents/tabs.svelte';
import type { UiStore } from '../settings/uiStore.svelte';
import type { WorkspaceView } from '../documents/workspace.svelte';

/** Overlays of the file workspace that the shell mounts. */
export class FileOverlays {
  /** What the move palette moves (the active tab's file, or an entry of the tree); null while closed. */
  movePaletteSource = $state<string | null>(null);
  readonly #tabs: TabsStore;
  readonly #tree: FileTreeStore;

  constructor(tabs: TabsStore, tree: FileTreeStore) {
    this.#tabs = tabs;
    this.#tree = tree;
  }

  /** Opens the move palette for `source`, else the active tab's file; only while a folder is open. */
  openMovePalette = (source?: string): void => {
    const path = source ?? this.#tabs.activeTab?.filePath ?? null;
    this.movePaletteSource = path !== null && this.#tree.dirPath !== null ? path : null;
  };
  closeMovePalette = (): void => {
    this.movePaletteSource = null;
  };
}

/**
 * The New File action while no folder is open: a scratch file in the cache
 * folder, opened in single-file mode with the sidebar hidden. A failure
 * leaves everything as it was.
 */
export async function handleNewScratchFile(
  parts: { ui: UiStore; tabs: TabsStore },
  enterSingleFileMode: () => void,
  backend: Pick<typeof commands, 'createScratchFile' | 'readFile'> = commands,
): Promise<boolean> {
  const created = await backend.createScratchFile();
  if (created.status === 'error') return false;
  const read = await backend.readFile(created.data, true);
  if (read.status === 'error') return false;
  // The project store owns what the window has open: opening a folder later
  // then knows a file is open and saves its text first.
  enterSingleFileMode();
  parts.ui.sidebarVisible = false;
  parts.tabs.openTab(created.data, read.data);
  return true;
}

export interface FileWorkspaceParts {
  workspace: WorkspaceView;
  tabs: TabsStore;
  tree: FileTreeStore;
  external: ExternalChanges;
  notices: NoticeStore;
}

/**
 * Follows the folder the window shows (workspace.projectDir): a change saves
 * the dirty tabs, closes the tabs and lists and watches the new folder. A
 * failed save keeps the tabs, so no text is lost, and names each file.
 */
async function followProject(parts: FileWorkspaceParts, dir: string | null): Promise<void> {
  const { tabs, tree } = parts;
  if (dir === tree.dirPath) return;
  const failed = (name: string, error: string) =>
    parts.notices.show('notice.saveFailed', { name }, error, { lasting: true });
  if (tabs.dirtyTabs.length > 0 && !(await tabs.saveAllDirty(failed))) parts.notices.show('notice.switchKeptUnsaved');
  else tabs.closeAll();
  if (dir === null) await tree.close();
  else await tree.open(dir);
}

/**
 * Connects the tree and the tabs to the window: the folder to show, drops
 * on panes and outside changes. Returns the function that stops all of it.
 */
export function startFileWorkspace(parts: FileWorkspaceParts): () => void {
  const { workspace: view, tabs, tree, external } = parts;

  const checked = (check: Promise<void>): unknown =>
    check.catch((error: unknown) => console.error('[tree] open-file check failed:', error));
  tree.listeners = {
    listed: (folder, entries) => checked(external.checkOpenFiles(folder, entries)),
    rootUnavailable: (dirPath) => {
      parts.notices.show('notice.projectUnavailable', { path: dirPath });
      // Its open files may have gone with it.
      checked(external.rootGone(dirPath));
    },
    unwatched: (path, error) =>
      void withStrings(['layout'], () => import('./unwatched'))()
        .then((m) => m.tellUnwatched(parts.notices, path, error))
        .catch((failure: unknown) => console.error(`[tree] ${path} is not watched (${error}):`, failure)),
  };

  view.dropFile = (target, path) => {
    if (target === 'split-right') tabs.ensureSplit();
    void tabs.openFileInPane(target === 'split-right' ? 'pane-2' : target, path);
  };

  // The folder the window shows changes: the tabs and the tree follow it.
  const stopEffects = $effect.root(() => {
    $effect(() => {
      const dir = view.projectDir;
      untrack(() => {
        followProject(parts, dir).catch((error: unknown) => console.error('[tree] opening the folder failed:', error));
      });
    });
  });

  const stopEvents = external.wire();

  return () => {
    stopEffects();
    stopEvents();
    view.dropFile = null;
    tree.listeners = {};
  };
}
