import type { FileEntry, ProjectConfig, Result } from '../ipc/bindings';
import { baseName, joinPath } from '../files/paths';
import type { OpenDocuments } from './openDocuments';

/** The commands opening a folder uses. */
export interface OpenProjectBackend {
  detectProject(dirPath: string): Promise<Result<ProjectConfig | null, string>>;
  listDirectory(
    path: string,
    showHidden?: boolean | null,
    inTree?: boolean | null,
  ): Promise<Result<FileEntry[], string>>;
  addRecentProject(path: string, name: string): Promise<Result<null, string>>;
}

export interface OpenProjectEnvironment {
  backend: OpenProjectBackend;
  project: {
    readonly isOpen: boolean;
    /** The folder the window shows (null: none). */
    readonly dirPath: string | null;
    /** `firstView`: the folder's top level as listed while opening it. */
    setProject(
      dirPath: string,
      config: ProjectConfig | null,
      firstView: { entries: readonly FileEntry[]; showHidden: boolean } | null,
    ): void;
  };
  settings: {
    load(dirPath: string | null): Promise<void>;
    /** The folder whose settings are loaded or loading (null: the global ones). */
    readonly dirPath: string | null;
    readonly effective: { view: { show_hidden_files: boolean } };
  };
  /** The project's words of the day, which the status bar shows with the layout. */
  stats: { ensure(dirPath: string): void };
  /** The window's recent list. */
  recent: { noteOpened(path: string, name: string, nowMs?: number): void };
  documents(): OpenDocuments;
  showSidebar(): void;
  /** The folder's configuration file is there but could not be read (`error`): it opens as a plain folder. */
  configUnreadable(configPath: string, error: string): void;
  now(): number;
}

/**
 * How an attempt to open a folder ended; a folder that cannot be read carries
 * the reason. 'replaced': another open began in the window meanwhile, and
 * this one stopped before it showed anything.
 */
export type OpenOutcome = 'opened' | 'missing' | 'unsaved' | 'replaced' | { unreadable: string };

/** Per window (its project), the number of the open begun last. */
const latestOpen = new WeakMap<object, number>();

const settle = <T>(call: () => Promise<Result<T, string>>): Promise<Result<T, string>> =>
  call().catch((error: unknown) => ({
    status: 'error',
    error: error instanceof Error ? error.message : String(error),
  }));

/**
 * Opens a folder in this window: saves what is unsaved (keeping the old
 * project when a save fails, and saving again what was typed meanwhile
 * before the tabs close), reads its configuration (one that cannot be
 * read is reported, and the folder opens as a plain folder), settings and
 * words of the day, shows it, closes the tabs and records it as a recent
 * project. The file tree follows the folder the window shows: it lists and
 * watches it (the listing made here to see that the folder is there is
 * handed to it).
 * A folder that no longer exists is not opened ('missing'), nor one that
 * cannot be read (it would show as an empty project).
 */
export async function openProject(path: string, env: OpenProjectEnvironment): Promise<OpenOutcome> {
  const { backend, project } = env;
  // The folder chosen last is the one the window shows, whichever open ends
  // first: an open that a later one overtook stops at its next step.
  const mine = (latestOpen.get(project) ?? 0) + 1;
  latestOpen.set(project, mine);
  const replaced = () => latestOpen.get(project) !== mine;
  const detect = () => settle(() => backend.detectProject(path));
  // This open, chosen last, ends with the window showing what it showed: an
  // open it overtook may have begun loading its own folder's settings, which
  // give way to the shown folder's.
  const notOpened = async (outcome: OpenOutcome): Promise<OpenOutcome> => {
    if (!replaced() && env.settings.dirPath !== project.dirPath) await env.settings.load(project.dirPath);
    return outcome;
  };
  // With no project open there is nothing to save first, so the configuration
  // (only read) is asked for beside the listing, a round trip sooner; with one
  // open it is read after the saves, which may have written it. The words of
  // the day go with it, so the status bar has them when the layout is drawn.
  const detecting = project.isOpen ? null : detect();
  if (!project.isOpen) env.stats.ensure(path);
  // The tree shows this listing of its root when its settings hide what it hides.
  const probe = await settle(() => backend.listDirectory(path, false, true));
  if (probe.status === 'error')
    return notOpened(probe.error.startsWith('Not a directory: ') ? 'missing' : { unreadable: probe.error });
  if (replaced()) return 'replaced';

  if (project.isOpen && !(await env.documents().saveAllDirty(path))) return notOpened('unsaved');
  if (replaced()) return 'replaced';
  if (project.isOpen) env.stats.ensure(path);
  // The settings load beside the configuration: neither reads the other.
  const [detected] = await Promise.all([detecting ?? detect(), env.settings.load(path)]);
  if (replaced()) return 'replaced';
  // Text typed while those were read is saved too before the tabs close:
  // closing lets unsaved text go. This save is the last wait before they
  // close, and it answers false when anything is unsaved at its end.
  if (project.isOpen && !(await env.documents().saveAllDirty(path))) return notOpened('unsaved');
  if (replaced()) return 'replaced';
  const config = detected.status === 'ok' ? detected.data : null;
  if (detected.status === 'error')
    env.configUnreadable(joinPath(joinPath(path, '.kestrane'), 'project.toml'), detected.error);
  project.setProject(path, config, probe.status === 'ok' ? { entries: probe.data, showHidden: false } : null);
  env.showSidebar();
  env.documents().closeAll();

  const name = config?.project.name || baseName(path) || 'Untitled';
  void settle(() => backend.addRecentProject(path, name));
  env.recent.noteOpened(path, name, env.now());
  return 'opened';
}
