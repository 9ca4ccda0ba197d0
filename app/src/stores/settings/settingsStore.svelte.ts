import type {
  EffectiveSettings,
  GlobalSettings,
  NewFileConfig,
  ProjectConfig,
  PluginsConfig,
  ResolvedNewFile,
  ResolvedView,
  Result,
  ViewConfig,
} from '../../lib/ipc/bindings';
import { DEFAULT_EFFECTIVE_SETTINGS } from '../../lib/ipc/bindings';
import { isInsidePath } from '../../lib/files/paths';

/** The settings commands the store uses; tests pass an in-memory back end. */
export interface SettingsBackend {
  getEffectiveSettings(dirPath?: string | null): Promise<Result<EffectiveSettings, string>>;
  getGlobalSettings(): Promise<Result<GlobalSettings, string>>;
  readProjectConfig(dirPath: string): Promise<Result<ProjectConfig, string>>;
  writeGlobalSettings(
    view?: ViewConfig | null,
    newFile?: NewFileConfig | null,
    plugins?: PluginsConfig | null,
  ): Promise<Result<null, string>>;
  writeProjectSettings(
    dirPath: string,
    view?: ViewConfig | null,
    newFile?: NewFileConfig | null,
    plugins?: PluginsConfig | null,
  ): Promise<Result<null, string>>;
}

/** Which settings file a write changed. */
export type SettingsChange = { scope: 'global' } | { scope: 'project'; dirPath: string };

export interface SettingsStoreEnvironment {
  backend: SettingsBackend;
  /** The page's local storage, or null where there is none; may throw. */
  storage(): Pick<Storage, 'getItem' | 'setItem' | 'removeItem'> | null;
  console: Pick<Console, 'error'>;
  /** Told after every write the back end accepted, so other windows can load again. */
  announce(change: SettingsChange): void;
}

export const SORT_MODE_KEY_PREFIX = 'kestrane.sortMode.';
export const NEW_FILE_SETTINGS_KEY = 'kestrane.newFileSettings.v1';
/**
 * The last used folder of an open folder that is no project, one key per
 * open folder (followed by its path): such a folder has no settings file of
 * its own, and the global settings are shared by every folder.
 */
export const LAST_USED_DIR_KEY_PREFIX = 'kestrane.lastUsedDir.';

/** Whether `path` is `folder` or lies inside it. */
function isWithin(path: string, folder: string): boolean {
  return path === folder || isInsidePath(path, folder);
}

const DEFAULT_NEW_FILE: ResolvedNewFile = DEFAULT_EFFECTIVE_SETTINGS.new_file;

/** The effective settings before the first load and after a failed one: the back end's built-in values. */
export const DEFAULT_SETTINGS: Readonly<EffectiveSettings> = Object.freeze(DEFAULT_EFFECTIVE_SETTINGS);

export const SIDEBAR_FONT_SIZE = {
  min: 12,
  max: 18,
  fallback: DEFAULT_EFFECTIVE_SETTINGS.view.sidebar_font_size,
} as const;

/** A sidebar font size the tree can use: rounded and kept in 12..18; 14 for anything that is no finite number. */
export function clampSidebarFontSize(value: unknown): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return SIDEBAR_FONT_SIZE.fallback;
  return Math.min(SIDEBAR_FONT_SIZE.max, Math.max(SIDEBAR_FONT_SIZE.min, Math.round(value)));
}

function withClampedView(settings: EffectiveSettings): EffectiveSettings {
  return {
    ...settings,
    view: { ...settings.view, sidebar_font_size: clampSidebarFontSize(settings.view.sidebar_font_size) },
  };
}

const hasKeys = (section: object | undefined): boolean => section !== undefined && Object.keys(section).length > 0;

/**
 * The effective settings of the folder this window has open (view of the
 * tree, new-file preferences, plug-in switches), merged by the back end from
 * the global settings and the project's configuration. Writes go to the
 * project when it is one, else to the global settings; they run one at a
 * time, each built from what the one before left, so quick successive
 * changes never undo each other. A write goes to the folder the window had
 * when it was asked for, even when the window has moved on by the time it
 * runs.
 */
export class SettingsStore {
  #effective = $state.raw<EffectiveSettings>(DEFAULT_SETTINGS);
  #dirPath = $state<string | null>(null);
  // The folder whose settings `effective` holds: `dirPath` moves on as soon
  // as a load starts, this one when it has finished.
  #effectiveDir = $state<string | null>(null);
  #writes: Promise<unknown> = Promise.resolve();
  #loads = 0;
  readonly #env: SettingsStoreEnvironment;

  constructor(env: SettingsStoreEnvironment) {
    this.#env = env;
  }

  get effective(): EffectiveSettings {
    return this.#effective;
  }
  get dirPath(): string | null {
    return this.#dirPath;
  }
  /** The folder whose settings `effective` holds (null for the global ones). */
  get effectiveDir(): string | null {
    return this.#effectiveDir;
  }
  get isProjectScoped(): boolean {
    return this.#effective.is_project_scoped;
  }
  get canWriteProjectSettings(): boolean {
    return this.#dirPath !== null && this.isProjectScoped;
  }

  /** Back to the defaults with no folder; for tests. */
  reset(): void {
    this.#effective = DEFAULT_SETTINGS;
    this.#dirPath = null;
    this.#effectiveDir = null;
    this.#writes = Promise.resolve();
  }

  /** Loads the effective settings of `dirPath` (the global ones for null), moving old per-device values into a project first. */
  load = async (dirPath: string | null): Promise<void> => {
    const ticket = ++this.#loads;
    this.#dirPath = dirPath;
    if (dirPath !== null) await this.#serial(() => this.#migrateFromLocalStorage(dirPath));
    let next: EffectiveSettings;
    try {
      const result = await this.#env.backend.getEffectiveSettings(dirPath);
      if (result.status === 'ok') {
        next = withClampedView(result.data);
      } else {
        this.#env.console.error('[settings] load failed:', result.error);
        next = { ...DEFAULT_SETTINGS, is_project_scoped: dirPath !== null };
      }
    } catch {
      next = { ...DEFAULT_SETTINGS, is_project_scoped: dirPath !== null };
    }
    // A load that a later one overtook must not put back another folder's settings.
    if (ticket === this.#loads) {
      this.#effective = next;
      this.#effectiveDir = dirPath;
    }
  };

  /**
   * Loads the global settings unless a load has begun already: a window
   * whose launch opened a folder holds that folder's settings, which are
   * the ones in force.
   */
  loadGlobalUnlessLoaded = (): Promise<void> => (this.#loads === 0 ? this.load(null) : Promise.resolve());

  /** Stores the view section with the given fields changed. Resolves to the error text, or null once written. */
  writeView = (partial: ViewConfig): Promise<string | null> => {
    const dirPath = this.#dirPath;
    return this.#serial(async () => {
      const base = await this.#settingsOf(dirPath);
      if (typeof base === 'string') return this.#failed('[settings] writeView failed:', base);
      const current = base.view;
      const section: ResolvedView = {
        sort_mode: partial.sort_mode ?? current.sort_mode,
        show_hidden_files: partial.show_hidden_files ?? current.show_hidden_files,
        wrap_file_names: partial.wrap_file_names ?? current.wrap_file_names,
        sidebar_font_size: clampSidebarFontSize(partial.sidebar_font_size ?? current.sidebar_font_size),
      };
      const error = await this.#writeTo(dirPath, base.is_project_scoped, { view: section });
      if (error !== null) return this.#failed('[settings] writeView failed:', error);
      this.#change(dirPath, (settings) => ({ ...settings, view: section }));
      return null;
    });
  };

  /** Stores the new-file section with the given fields changed (null clears a folder). Resolves to the error text, or null. */
  writeNewFile = (partial: NewFileConfig): Promise<string | null> => {
    const dirPath = this.#dirPath;
    return this.#serial(async () => {
      const base = await this.#settingsOf(dirPath);
      if (typeof base === 'string') return this.#failed('[settings] writeNewFile failed:', base);
      return this.#writeNewFileIn(dirPath, base, partial);
    });
  };

  async #writeNewFileIn(
    dirPath: string | null,
    base: EffectiveSettings,
    partial: NewFileConfig,
  ): Promise<string | null> {
    const current = { ...base.new_file };
    // A project keeps only a last used folder of its own: one that the
    // global settings lent it points into another folder.
    if (
      base.is_project_scoped &&
      dirPath !== null &&
      current.last_used_dir &&
      !isWithin(current.last_used_dir, dirPath)
    ) {
      current.last_used_dir = null;
    }
    const pick = <K extends keyof ResolvedNewFile>(key: K): ResolvedNewFile[K] =>
      key in partial ? ((partial[key] ?? null) as ResolvedNewFile[K]) : current[key];
    const section = {
      template: pick('template'),
      detect_from_folder: pick('detect_from_folder'),
      auto_rename_from_h1: pick('auto_rename_from_h1'),
      default_dir: pick('default_dir'),
      last_used_dir: pick('last_used_dir'),
    };
    const error = await this.#writeTo(dirPath, base.is_project_scoped, { newFile: section });
    if (error !== null) return this.#failed('[settings] writeNewFile failed:', error);
    this.#change(dirPath, (settings) => ({
      ...settings,
      new_file: {
        template: section.template ?? DEFAULT_NEW_FILE.template,
        detect_from_folder: section.detect_from_folder ?? DEFAULT_NEW_FILE.detect_from_folder,
        auto_rename_from_h1: section.auto_rename_from_h1 ?? DEFAULT_NEW_FILE.auto_rename_from_h1,
        default_dir: section.default_dir,
        last_used_dir: section.last_used_dir,
      },
    }));
    return null;
  }

  /**
   * The last used folder of the open folder: where its latest new file was
   * made, kept in the project's settings for a project and per folder in the
   * page's storage otherwise. Null when there is none, or when what is stored
   * lies outside the open folder.
   */
  get lastUsedDir(): string | null {
    const dirPath = this.#dirPath;
    if (dirPath === null || this.#effectiveDir !== dirPath) return null;
    return this.#lastUsedIn(dirPath, this.#effective);
  }

  #lastUsedIn(dirPath: string, settings: EffectiveSettings): string | null {
    let recorded: string | null = null;
    if (settings.is_project_scoped) recorded = settings.new_file.last_used_dir;
    else {
      try {
        recorded = this.#env.storage()?.getItem(LAST_USED_DIR_KEY_PREFIX + dirPath) ?? null;
      } catch {
        recorded = null;
      }
    }
    return recorded && isWithin(recorded, dirPath) ? recorded : null;
  }

  /**
   * Remembers `folder` as the open folder's last used one, unless a default
   * folder is set, nothing changes, or it lies outside the open folder.
   */
  recordLastUsedDir = (folder: string): Promise<void> => {
    const dirPath = this.#dirPath;
    if (dirPath === null || !isWithin(folder, dirPath)) return Promise.resolve();
    return this.#serial(async () => {
      const base = await this.#settingsOf(dirPath);
      if (typeof base === 'string' || base.new_file.default_dir || this.#lastUsedIn(dirPath, base) === folder) return;
      if (base.is_project_scoped) {
        await this.#writeNewFileIn(dirPath, base, { last_used_dir: folder });
        return;
      }
      try {
        this.#env.storage()?.setItem(LAST_USED_DIR_KEY_PREFIX + dirPath, folder);
      } catch {
        // no storage: new files follow the default folder or the root
      }
    });
  };

  /** Sets the folder new files go to; null goes back to following the last-used folder. */
  setDefaultDir = (folder: string | null): Promise<string | null> => this.writeNewFile({ default_dir: folder });

  /** Where a new file goes: the default folder, else the open folder's last used one, else `fallback`. */
  resolveNewFileDir = (fallback: string): string =>
    this.#effective.new_file.default_dir || this.lastUsedDir || fallback;

  /**
   * Turns a plug-in on or off: in the global map, or in a project as a
   * difference from the global value (an absent global entry counts as on).
   */
  writePluginEnabled = (id: string, enabled: boolean): Promise<string | null> => {
    const dirPath = this.#dirPath;
    return this.#serial(async () => {
      const { backend } = this.#env;
      const base = await this.#settingsOf(dirPath);
      if (typeof base === 'string') return this.#failed('[settings] writePluginEnabled failed:', base);
      if (dirPath === null || !base.is_project_scoped) {
        const map = { ...base.plugins.enabled, [id]: enabled };
        const error = await this.#writeTo(dirPath, false, { plugins: { enabled: map } });
        if (error !== null) return this.#failed('[settings] writePluginEnabled (global) failed:', error);
        this.#change(dirPath, (settings) => ({ ...settings, plugins: { enabled: map } }));
        return null;
      }
      const global = await backend.getGlobalSettings().catch(() => undefined);
      const project = await backend.readProjectConfig(dirPath).catch(() => undefined);
      const globalMap = global?.status === 'ok' ? global.data.plugins.enabled : {};
      const projectMap = { ...(project?.status === 'ok' ? (project.data.plugins?.enabled ?? {}) : {}) };
      if (enabled === (globalMap[id] ?? true)) delete projectMap[id];
      else projectMap[id] = enabled;
      const error = await this.#writeTo(dirPath, true, { plugins: { enabled: projectMap } });
      if (error !== null) return this.#failed('[settings] writePluginEnabled (project) failed:', error);
      this.#change(dirPath, (settings) => ({
        ...settings,
        plugins: { enabled: { ...settings.plugins.enabled, [id]: enabled } },
      }));
      return null;
    });
  };

  // Runs `task` after every write queued before it, whatever their outcome.
  #serial<T>(task: () => Promise<T>): Promise<T> {
    const run = this.#writes.then(task, task);
    this.#writes = run.catch(() => undefined);
    return run;
  }

  // What a write asked for in `dirPath` builds on: the settings shown when
  // they are that folder's, else that folder's as stored now; the error text
  // when they cannot be read.
  async #settingsOf(dirPath: string | null): Promise<EffectiveSettings | string> {
    if (this.#effectiveDir === dirPath) return this.#effective;
    try {
      const result = await this.#env.backend.getEffectiveSettings(dirPath);
      return result.status === 'ok' ? withClampedView(result.data) : result.error;
    } catch (error) {
      return error instanceof Error ? error.message : String(error);
    }
  }

  // A written change shows only while the store still holds that folder's settings.
  #change(dirPath: string | null, update: (settings: EffectiveSettings) => EffectiveSettings): void {
    if (this.#effectiveDir === dirPath) this.#effective = update(this.#effective);
  }

  #failed(prefix: string, error: string): string {
    this.#env.console.error(prefix, error);
    return error;
  }

  // One section write to the project of `dirPath` or to the global
  // settings; the error text, or null on success.
  async #writeTo(
    dirPath: string | null,
    projectScoped: boolean,
    sections: { view?: ViewConfig; newFile?: NewFileConfig; plugins?: PluginsConfig },
  ): Promise<string | null> {
    const { backend } = this.#env;
    const project = projectScoped && dirPath !== null;
    let result: Result<null, string>;
    try {
      result = project
        ? await backend.writeProjectSettings(dirPath, sections.view, sections.newFile, sections.plugins)
        : await backend.writeGlobalSettings(sections.view, sections.newFile, sections.plugins);
    } catch (error) {
      return error instanceof Error ? error.message : String(error);
    }
    if (result.status === 'error') return result.error;
    this.#env.announce(project ? { scope: 'project', dirPath } : { scope: 'global' });
    return null;
  }

  // Moves the old per-device sort mode and new-file preferences into the
  // project once; keys stay where a write failed, so the next load retries.
  async #migrateFromLocalStorage(dirPath: string): Promise<void> {
    let storage: Pick<Storage, 'getItem' | 'setItem' | 'removeItem'> | null;
    let sortMode: string | null;
    let newFile: string | null;
    const sortKey = SORT_MODE_KEY_PREFIX + dirPath;
    try {
      storage = this.#env.storage();
      if (!storage) return;
      sortMode = storage.getItem(sortKey);
      newFile = storage.getItem(NEW_FILE_SETTINGS_KEY);
    } catch {
      return;
    }
    if (sortMode === null && newFile === null) return;
    const config = await this.#env.backend.readProjectConfig(dirPath).catch(() => undefined);
    if (config?.status !== 'ok') return;
    const migrated: string[] = [];
    const write = (sections: { view?: ViewConfig; newFile?: NewFileConfig }) =>
      this.#env.backend.writeProjectSettings(dirPath, sections.view, sections.newFile).then(
        (result) => result.status === 'ok',
        () => false,
      );

    if (sortMode !== null && !hasKeys(config.data.view)) {
      const view = { sort_mode: sortMode, show_hidden_files: null, wrap_file_names: null, sidebar_font_size: null };
      if (await write({ view })) migrated.push(sortKey);
    }
    if (newFile !== null && !hasKeys(config.data.new_file)) {
      let parsed: unknown;
      try {
        parsed = JSON.parse(newFile);
      } catch {
        migrated.push(NEW_FILE_SETTINGS_KEY);
      }
      if (parsed !== undefined) {
        const old = (typeof parsed === 'object' && parsed !== null ? parsed : {}) as Record<string, unknown>;
        const section: NewFileConfig = {
          template: typeof old.template === 'string' ? old.template : null,
          detect_from_folder: typeof old.detectFromFolder === 'boolean' ? old.detectFromFolder : null,
          auto_rename_from_h1: typeof old.autoRenameFromH1 === 'boolean' ? old.autoRenameFromH1 : null,
        };
        if (await write({ newFile: section })) migrated.push(NEW_FILE_SETTINGS_KEY);
      }
    }
    for (const key of migrated) {
      try {
        storage.removeItem(key);
      } catch {
        // left for the next load
      }
    }
  }
}
