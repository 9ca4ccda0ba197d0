// How the parts of a window reach its shared objects. The composition
// (src/composition.ts, called from main.ts) builds them once and the root
// hands them to the interface through Svelte's context. A component of one
// concern takes that concern's part (`documentsContext()`, `settingsContext()`,
// `projectContext()`, `panelsContext()`, `pluginsContext()`), a leaf component
// takes what it shows as props, and only the composition root takes the whole
// window with `windowStores()` (eslint.config.js lists who may); a
// store receives what it depends on in its constructor. Tests build their own
// (see src/composition.ts).
import { getContext } from 'svelte';

import type { AboutRequest } from '../../lib/about/licenceNotices';
import type { ExportRequest } from '../../lib/export/exportDialog.svelte';
import type { NewFileNamingFlow } from '../../lib/naming/lazyNaming';
import type { OpenDocuments } from '../../lib/project/openDocuments';
import type { EditorMenu } from '../documents/editorMenu.svelte';
import type { EditorPanes } from '../documents/editorPanes.svelte';
import type { ExternalChanges } from '../project/externalChanges.svelte';
import type { FileOperations } from '../project/fileOperations';
import type { FileTreeStore } from '../project/fileTree.svelte';
import type { FileOverlays } from '../project/fileWorkspace.svelte';
import type { ImageUploads } from '../documents/imageUploads.svelte';
import type { createMindmapLink } from '../documents/mindmapLink';
import type { NoticeStore } from '../notices/notices.svelte';
import type { ProjectSearch } from '../panels/projectSearch.svelte';
import type { ProjectStore } from '../project/projectStore.svelte';
import type { RecentProjectsList } from '../project/recentProjects.svelte';
import type { SettingsStore } from '../settings/settingsStore.svelte';
import type { TabsStore } from '../documents/tabs.svelte';
import type { createTemplateActions, TemplateRequests } from '../panels/templates.svelte';
import type { createTextCommands } from '../documents/textCommands';
import type { UiStore } from '../settings/uiStore.svelte';
import type { UnsavedChangesQueue } from '../project/unsavedChanges.svelte';
import type { UpdaterStore } from './updater.svelte';
import type { ProjectActions, Recoverable, WindowRequests } from './window.svelte';
import type { createWindowCommands } from './windowCommands';
import type { createWindowOutside } from './windowOutside.svelte';
import type { WorkspaceView } from '../documents/workspace.svelte';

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

  /** The store built under `key`, if it was. */
  peek<T>(key: string): T | undefined {
    return this.#built.get(key) as T | undefined;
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
  newFileNaming: NewFileNamingFlow;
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
const WINDOW_STORES = Symbol('window-stores');

/** A part of the window: the members `keys` of it, the same objects. */
function partOf<K extends keyof WindowStores>(stores: WindowStores, keys: readonly K[]): Pick<WindowStores, K> {
  return Object.fromEntries(keys.map((key) => [key, stores[key]])) as Pick<WindowStores, K>;
}

/**
 * What the views of open documents use (the tab bars, the editors, the
 * boards, the palette and the editor's menus): the tabs with their documents
 * and save service, the panes' editors, the layout's view of what is open,
 * picture uploads, the notices, and the cache of stores built on first use
 * (the writing statistics a period of writing goes to).
 */
const DOCUMENTS = [
  'tabsStore',
  'editorPanes',
  'editorMenu',
  'workspace',
  'imageUploads',
  'notices',
  'pageTextEnvironment',
  'lazy',
] as const;
export type DocumentsContext = Pick<WindowStores, (typeof DOCUMENTS)[number]>;

/**
 * What the window's look and the settings screen use: the interface's
 * settings (theme, zoom, panels), the stored settings, and the cache of
 * stores built on first use (the AI settings).
 */
const SETTINGS = ['uiStore', 'settingsStore', 'lazy'] as const;
export type SettingsContext = Pick<WindowStores, (typeof SETTINGS)[number]>;

/**
 * What the open project's screens use (the sidebar and its switcher, the
 * file overlays, the project's sections of the settings, the export
 * dialog): the project and its tree, the operations on its files and the
 * questions about them (unsaved text, recovery copies, outside changes),
 * the naming of new files, its sync, and opening another project.
 */
const PROJECT = [
  'projectStore',
  'workspace',
  'fileTree',
  'fileOperations',
  'fileOverlays',
  'externalChanges',
  'unsavedChanges',
  'recoverable',
  'openRecoverable',
  'newFileNaming',
  'notices',
  'rearmAutoSync',
  'recentProjects',
  'windowRequests',
  'chooseAndOpenFolder',
  'openProjectInWindow',
] as const;
export type ProjectContext = Pick<WindowStores, (typeof PROJECT)[number]>;

/**
 * What the plug-in host is built from, the first time it is asked for (see
 * stores/plugins/plugins.svelte.ts): the active document and its editor, the tree's
 * folder, the stored settings and the notices.
 */
const PLUGINS = ['tabsStore', 'editorPanes', 'fileTree', 'settingsStore', 'notices', 'lazy'] as const;
export type PluginsContext = Pick<WindowStores, (typeof PLUGINS)[number]>;

/**
 * What the working screen's layout and its side panels use (the right-hand
 * area, the statistics, snapshots, draft note, AI, templates and search
 * panels): the interface's settings, what is open, the project search and
 * the template requests, and what the panels' stores are built from on
 * first use (the plug-in host's parts, outside changes).
 */
const PANELS = [
  ...PLUGINS,
  'uiStore',
  'workspace',
  'externalChanges',
  'projectSearch',
  'templateRequests',
  'useTemplate',
] as const;
export type PanelsContext = Pick<WindowStores, (typeof PANELS)[number]>;

const PARTS = { documents: DOCUMENTS, settings: SETTINGS, project: PROJECT, plugins: PLUGINS, panels: PANELS };
const KEYS = {
  documents: Symbol('documents'),
  settings: Symbol('settings'),
  project: Symbol('project'),
  plugins: Symbol('plugins'),
  panels: Symbol('panels'),
};

/**
 * The context the root is mounted with: the window's shared objects under
 * their key, and the narrower parts of them a component of one concern takes.
 */
export function windowContext(stores: WindowStores): Map<unknown, unknown> {
  const context = new Map<unknown, unknown>([[WINDOW_STORES, stores]]);
  for (const [name, keys] of Object.entries(PARTS)) context.set(KEYS[name as keyof typeof KEYS], partOf(stores, keys));
  return context;
}

function fromContext<T>(key: symbol): T {
  const found = getContext<T | undefined>(key);
  if (!found) throw new Error('the window stores are not in this component tree');
  return found;
}

/** The open documents' part of the window, from a component being built under the root. */
export function documentsContext(): DocumentsContext {
  return fromContext<DocumentsContext>(KEYS.documents);
}

/**
 * The open documents' part of the window where there is one: a part of the
 * page that is also mounted on its own (a dialog box in a test) does without.
 */
export function documentsContextIfAny(): DocumentsContext | undefined {
  return getContext<DocumentsContext | undefined>(KEYS.documents);
}

/** The settings' part of the window, from a component being built under the root. */
export function settingsContext(): SettingsContext {
  return fromContext<SettingsContext>(KEYS.settings);
}

/** The open project's part of the window, from a component being built under the root. */
export function projectContext(): ProjectContext {
  return fromContext<ProjectContext>(KEYS.project);
}

/** What the plug-in host is built from, from a component being built under the root. */
export function pluginsContext(): PluginsContext {
  return fromContext<PluginsContext>(KEYS.plugins);
}

/** The working layout's and side panels' part of the window, from a component being built under the root. */
export function panelsContext(): PanelsContext {
  return fromContext<PanelsContext>(KEYS.panels);
}

/**
 * The whole window, from a component being built under the root: for the
 * composition root alone, which wires the window's commands, menus and
 * start-up; every other component takes a part above.
 */
export function windowStores(): WindowStores {
  return fromContext<WindowStores>(WINDOW_STORES);
}
