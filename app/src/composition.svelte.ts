// The window's composition: the one place where its shared objects are built,
// each handed what it depends on. `main.ts` calls it once (through
// `startPage`); the root hands the result to the interface through Svelte's
// context (see stores/window/context.ts), and the page handle exposes it.
import type { AskText } from './lib/dialogs';
import { withStrings } from './lib/i18n';
import { commands, type RecentProject } from './lib/ipc/bindings';
import { knowScratchFolder } from './lib/files/scratch';
import { lazyNewFileNaming, type NewFileNamingFlow } from './lib/naming/lazyNaming';
import type { AboutRequest } from './lib/about/licenceNotices';
import type { ExportRequest } from './lib/export/exportDialog.svelte';
import type { OpenDocuments } from './lib/project/openDocuments';
import { announceSettingsChange } from './lib/settingsBroadcast';
import { LazyStores, type WindowStores } from './stores/window/context';
import { DocumentStore } from './stores/documents/documents.svelte';
import { EditorMenu } from './stores/documents/editorMenu.svelte';
import { EditorPanes } from './stores/documents/editorPanes.svelte';
import { ExternalChanges, pageExternalChangesEnvironment } from './stores/project/externalChanges.svelte';
import { createFeatureCommands } from './stores/window/featureCommands';
import { FileOperations, pageFileOperationsEnvironment } from './stores/project/fileOperations';
import { FileTreeStore } from './stores/project/fileTree.svelte';
import { FileOverlays, startFileWorkspace } from './stores/project/fileWorkspace.svelte';
import { ImageUploads } from './stores/documents/imageUploads.svelte';
import { createMindmapLink } from './stores/documents/mindmapLink';
import { NoticeStore } from './stores/notices/notices.svelte';
import { opensInThisWindow } from './stores/plugins/openableFiles';
import { pageProjectSearchEnvironment, ProjectSearch } from './stores/panels/projectSearch.svelte';
import { ProjectStore } from './stores/project/projectStore.svelte';
import { RecentProjectsList } from './stores/project/recentProjects.svelte';
import { SettingsStore } from './stores/settings/settingsStore.svelte';
import { pageTabsEnvironment, TabsStore } from './stores/documents/tabs.svelte';
import { createTemplateActions, type TemplateRequests } from './stores/panels/templates.svelte';
import { createTextCommands } from './stores/documents/textCommands';
import { StoreViewSettings } from './stores/project/treeViewSettings.svelte';
import { UiStore } from './stores/settings/uiStore.svelte';
import { UnsavedChangesQueue } from './stores/project/unsavedChanges.svelte';
import { UpdaterStore } from './stores/window/updater.svelte';
import { checkForUpdatesCommand, scheduleSilentUpdateCheck } from './stores/window/updateSchedule';
import {
  createProjectActions,
  tabDocuments,
  type Recoverable,
  type WindowRequests,
} from './stores/window/window.svelte';
import { createWindowCommands } from './stores/window/windowCommands';
import { createWindowOutside } from './stores/window/windowOutside.svelte';
import { WorkspaceView } from './stores/documents/workspace.svelte';

/** The page's box for a line of text, loaded with its texts when first asked for. */
const askInPage: AskText = (question) =>
  withStrings(['layout'], () => import('./components/question/askText'))().then(({ askText }) => askText(question));

/** Builds the window's shared objects, each with what it depends on. */
export function composeWindow(): WindowStores {
  const uiStore = new UiStore();
  const notices = new NoticeStore();
  const unsavedChanges = new UnsavedChangesQueue();
  const editorPanes = new EditorPanes();
  const editorMenu = new EditorMenu(editorPanes, uiStore);
  const updaterStore = new UpdaterStore();
  const { settingsStore, fileTree, projectStore } = settingsAndProject();

  // Every save goes through the tabs store's one save service: recovery
  // copies live in the open project, and a save renames the file after its
  // first heading.
  const tabsStore: TabsStore = new TabsStore({
    // A file opens in a tab by its name, a plug-in's file handler or its first bytes.
    ...pageTabsEnvironment(unsavedChanges.ask, (path) => opensInThisWindow(stores, path)),
    documents: new DocumentStore(),
    projectDir: () => projectStore.dirPath,
    tryRenameAfterSave: (path, content) => newFileNaming.tryRenameAfterSave(path, content),
  });

  // Only a file in the program's own folder of untitled files is one.
  void commands.scratchFolder().then(knowScratchFolder, () => undefined);

  // A copy that could not be written leaves unsaved text unprotected: the writer is told, without a question.
  tabsStore.saver.recovery.unwritten = (path, error) =>
    notices.show('notice.recoveryUnwritten', { name: tabsStore.findByPath(path)?.fileName ?? path }, error, {
      lasting: true,
    });

  // The layout's view of what is open reads the project, the tabs and the tree.
  const workspace = new WorkspaceView({ project: projectStore, tabs: tabsStore, tree: fileTree });
  const externalChanges = new ExternalChanges(
    pageExternalChangesEnvironment({ tabs: tabsStore, tree: fileTree, notices }),
  );
  const fileOverlays = new FileOverlays(tabsStore, fileTree);
  const fileOperations = new FileOperations(
    pageFileOperationsEnvironment({ tree: fileTree, tabs: tabsStore, notices, settings: settingsStore }),
  );
  // A question about a chapter the writer deleted while it came goes with its tab.
  fileOperations.discarded = (path) => externalChanges.forgetUnder(path);
  // Picture uploads use the project's preferred host and speak through the notices.
  const imageUploads = new ImageUploads({ notices, tabs: tabsStore, project: projectStore });
  const projectSearch = new ProjectSearch(pageProjectSearchEnvironment({ workspace, tabs: tabsStore, notices }));
  const { recentProjects, welcomeRecent } = recentLists((dropped) => projectActions.notePrunedProjects(dropped));
  const requests = requestStates();

  const documents: { current: OpenDocuments } = {
    current: tabDocuments({ tabs: tabsStore, notices, ui: uiStore, project: projectStore }),
  };
  const newFileNaming: NewFileNamingFlow = lazyNewFileNaming({
    backend: commands,
    settings: settingsStore,
    project: projectStore,
    documents: () => documents.current,
    console,
    now: () => Date.now(),
  });
  const lazy = new LazyStores();
  const projectActions = createProjectActions({
    ui: uiStore,
    notices,
    settings: settingsStore,
    project: projectStore,
    tabs: tabsStore,
    recent: recentProjects,
    welcomeRecent,
    naming: newFileNaming,
    recoverable: requests.recoverable,
    documents,
    lazy,
  });

  const stores = {
    uiStore,
    notices,
    unsavedChanges,
    editorPanes,
    editorMenu,
    settingsStore,
    fileTree,
    tabsStore,
    projectStore,
    workspace,
    externalChanges,
    fileOverlays,
    fileOperations,
    recentProjects,
    welcomeRecent,
    ...requests,
    newFileNaming,
    documents,
    projectSearch,
    updaterStore,
    imageUploads,
    lazy,
    ...projectActions,
  };
  const withActions = {
    ...stores,
    ...createTemplateActions(stores),
    ...createTextCommands(stores),
    ...createMindmapLink(stores),
    ...createWindowOutside(stores),
  };
  const page: WindowStores = {
    ...withActions,
    ...createWindowCommands({ ...withActions, askText: askInPage }),
    featureCommands: {},
    startFileWorkspace: () =>
      startFileWorkspace({ workspace, tabs: tabsStore, tree: fileTree, external: externalChanges, notices }),
    scheduleSilentUpdateCheck: () => scheduleSilentUpdateCheck(page),
    checkForUpdatesCommand: () => checkForUpdatesCommand(page),
  };
  page.featureCommands = createFeatureCommands(page);
  return page;
}

/** The stored settings, and the project with its tree, which shows the settings' view values. */
function settingsAndProject(): { settingsStore: SettingsStore; fileTree: FileTreeStore; projectStore: ProjectStore } {
  const settingsStore = new SettingsStore({
    backend: commands,
    storage: () => (typeof localStorage === 'undefined' ? null : localStorage),
    console,
    announce: announceSettingsChange,
  });
  const fileTree = new FileTreeStore(commands, new StoreViewSettings(settingsStore));
  const projectStore = new ProjectStore({
    backend: commands,
    tree: fileTree,
    loadSettings: settingsStore.load,
    settingsDir: () => settingsStore.dirPath,
    showHiddenFiles: () => settingsStore.effective.view.show_hidden_files,
  });
  return { settingsStore, fileTree, projectStore };
}

/** The window's recent projects, and the welcome screen's own copy of them. */
function recentLists(onPruned: (dropped: RecentProject[]) => void): {
  recentProjects: RecentProjectsList;
  welcomeRecent: RecentProjectsList;
} {
  const recentProjects = new RecentProjectsList(commands, { onPruned });
  // The welcome screen's pins, removals and moves reload the window's list,
  // so the switcher and the native menu show them too.
  const welcomeRecent = new RecentProjectsList(commands, {
    followsUpdates: false,
    afterChange: () => void recentProjects.load(),
    onPruned,
  });
  return { recentProjects, welcomeRecent };
}

/** What the window's parts ask of each other through shared state: dialogs to open, files to recover. */
function requestStates() {
  const recoverable = $state<Recoverable>({ paths: [] });
  const windowRequests = $state<WindowRequests>({ switcher: 0, newProject: 0 });
  const templateRequests = $state<TemplateRequests>({ dialog: null });
  const exportRequest = $state<ExportRequest>({ open: false });
  const aboutRequest = $state<AboutRequest>({ open: false });
  return { recoverable, windowRequests, templateRequests, exportRequest, aboutRequest };
}
