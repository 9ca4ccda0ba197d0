// How the parts of a window reach its shared objects. The composition
// (src/composition.ts, called from main.ts) builds them once and the root
// hands them to the interface through Svelte's context. A component of one
// concern takes that concern's part (`documentsContext()`, `settingsContext()`),
// a leaf component takes what it shows as props, and a component that joins
// several concerns takes `windowStores()`; a store receives what it depends on
// in its constructor. Tests build their own (see src/composition.ts).
import { getContext } from 'svelte';

import type { AboutRequest } from '../lib/about/notices';
import type { ExportRequest } from '../lib/export/exportDialog.svelte';
import type { NewFileNaming } from '../lib/naming/newFileFlow';
import type { OpenDocuments } from '../lib/project/openDocuments';
import type { EditorMenu } from './editorMenu.svelte';
import type { EditorPanes } from './editorPanes.svelte';
import type { ExternalChanges } from './externalChanges.svelte';
import type { FileOperations } from './fileOperations';
import type { FileTreeStore } from './fileTree.svelte';
import type { FileOverlays } from './fileWorkspace.svelte';
import type { ImageUploads } from './imageUploads.svelte';
import type { createMindmapLink } from './mindmapLink';
import type { NoticeStore } from './notices.svelte';
import type { ProjectSearch } from './projectSearch.svelte';
import type { ProjectStore } from './projectStore.svelte';
import type { RecentProjectsList } from './recentProjects.svelte';
import type { SettingsStore } from './settingsStore.svelte';
import type { TabsStore } from './tabs.svelte';
import type { createTemplateActions, TemplateRequests } from './templates.svelte';
import type { createTextCommands } from './textCommands';
import type { UiStore } from './uiStore.svelte';
import type { UnsavedChangesQueue } from './unsavedChanges.svelte';
import type { UpdaterStore } from './updater.svelte';
import type { ProjectActions, Recoverable, WindowRequests } from './window.svelte';
import type { createWindowCommands } from './windowCommands';
import type { createWindowOutside } from './windowOutside.svelte';
import type { WorkspaceView } from './workspace.svelte';

/**
 * The objects of a window that belong to screens loaded on first use (the
 * panels, the plug-in host, the update flow): each is built once, the first
 * time it is asked for, from the window's stores. Their modules stay out of
 * the first screen's bundle.
 */
export class LazyStores {
  readonly #built = new Map<string, unknown>();

  get<T>(key: string, build: () => T): T {
    if (!this.#built.has(key)) this.#built.set(key, build());
    return this.#built.get(key) as T;
  }
}

/** The window's stores: what the actions below are built on. */
export interface WindowStoreSet {
  uiStore: UiStore;
  notices: NoticeStore;
  unsavedChanges: UnsavedChangesQueue;
  editorPanes: EditorPanes;
  editorMenu: EditorMenu;
  settingsStore: SettingsStore;
  fileTree: FileTreeStore;
  tabsStore: TabsStore;
  projectStore: ProjectStore;
  workspace: WorkspaceView;
  externalChanges: ExternalChanges;
  fileOverlays: FileOverlays;
  fileOperations: FileOperations;
  /** The window's recent projects: the switcher, the native menu and the number keys read it. */
  recentProjects: RecentProjectsList;
  /** The welcome screen's own copy, loaded each time the screen shows. */
  welcomeRecent: RecentProjectsList;
  recoverable: Recoverable;
  windowRequests: WindowRequests;
  newFileNaming: NewFileNaming;
  /** The window's open documents as the project and naming flows see them (tests may put their own here). */
  documents: { current: OpenDocuments };
  projectSearch: ProjectSearch;
  templateRequests: TemplateRequests;
  /** Whether the export dialog is shown. */
  exportRequest: ExportRequest;
  /** The About dialog, opened by the "about" command. */
  aboutRequest: AboutRequest;
  updaterStore: UpdaterStore;
  /** The window's picture uploads ("upload all", the editor's upload notices). */
  imageUploads: ImageUploads;
  lazy: LazyStores;
}

/** The window's shared objects: its stores, and the actions that join them. */
export interface WindowStores
  extends
    WindowStoreSet,
    ProjectActions,
    ReturnType<typeof createWindowOutside>,
    ReturnType<typeof createWindowCommands>,
    ReturnType<typeof createTemplateActions>,
    ReturnType<typeof createTextCommands>,
    ReturnType<typeof createMindmapLink> {
  /** The handlers of the commands of features with their own modules. */
  featureCommands: Readonly<Record<string, () => unknown>>;
  /** Follows the project in the tree and the tabs, and outside changes; returns the stop function. */
  startFileWorkspace(): () => void;
  /** Looks for an update quietly some seconds after the first paint. */
  scheduleSilentUpdateCheck(): void;
  /** The "check-for-updates" command. */
  checkForUpdatesCommand(): Promise<void>;
}

/** The key of the window's shared objects in Svelte's context. */
export const WINDOW_STORES = Symbol('window-stores');

/**
 * What the views of open documents use (the tab bars, the editors, the
 * boards, the palette and the editor's menus): the tabs with their documents
 * and save service, the panes' editors, the layout's view of what is open,
 * picture uploads and the notices.
 */
export type DocumentsContext = Pick<
  WindowStores,
  'tabsStore' | 'editorPanes' | 'editorMenu' | 'workspace' | 'imageUploads' | 'notices' | 'pageTextEnvironment'
>;

/** What the window's look uses: the interface's settings (theme, zoom, panels) and the stored settings. */
export type SettingsContext = Pick<WindowStores, 'uiStore' | 'settingsStore'>;

const DOCUMENTS = Symbol('documents');
const SETTINGS = Symbol('settings');

/**
 * The context the root is mounted with: the window's shared objects under
 * their key, and the narrower views of them a component of one concern takes.
 */
export function windowContext(stores: WindowStores): Map<unknown, unknown> {
  const { tabsStore, editorPanes, editorMenu, workspace, imageUploads, notices, pageTextEnvironment } = stores;
  const documents: DocumentsContext = {
    tabsStore,
    editorPanes,
    editorMenu,
    workspace,
    imageUploads,
    notices,
    pageTextEnvironment,
  };
  const settings: SettingsContext = { uiStore: stores.uiStore, settingsStore: stores.settingsStore };
  return new Map<unknown, unknown>([
    [WINDOW_STORES, stores],
    [DOCUMENTS, documents],
    [SETTINGS, settings],
  ]);
}

function fromContext<T>(key: symbol): T {
  const found = getContext<T | undefined>(key);
  if (!found) throw new Error('the window stores are not in this component tree');
  return found;
}

/** The open documents' part of the window, from a component being built under the root. */
export function documentsContext(): DocumentsContext {
  return fromContext<DocumentsContext>(DOCUMENTS);
}

/** The settings' part of the window, from a component being built under the root. */
export function settingsContext(): SettingsContext {
  return fromContext<SettingsContext>(SETTINGS);
}

/** The window's shared objects, from a component being built under the root. */
export function windowStores(): WindowStores {
  return fromContext<WindowStores>(WINDOW_STORES);
}
