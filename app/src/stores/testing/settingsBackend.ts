// An in-memory stand-in for the settings commands, for the stores' tests.
import type {
  EffectiveSettings,
  NewFileConfig,
  PluginsConfig,
  ProjectConfig,
  Result,
  ViewConfig,
} from '../../lib/ipc/bindings';
import { DEFAULT_EFFECTIVE_SETTINGS } from '../../lib/ipc/bindings';

type Sections = { view?: ViewConfig; new_file?: NewFileConfig; plugins?: PluginsConfig };

const ok = <T>(data: T): Result<T, string> => ({ status: 'ok', data });
const err = (error: string): Result<never, string> => ({ status: 'error', error });

// An in-memory back end: one global file and project.toml files by folder,
// merged field by field as the back end does.
export function fakeSettingsBackend() {
  const global: Sections = { view: {}, new_file: {}, plugins: { enabled: {} } };
  const projects = new Map<string, Sections>();
  const calls: string[] = [];
  let failWrites = false;

  const pick = <T>(key: string, ...layers: (Record<string, unknown> | undefined)[]): T | undefined => {
    for (const layer of layers) if (layer && layer[key] !== undefined && layer[key] !== null) return layer[key] as T;
    return undefined;
  };
  const apply = (
    target: Sections,
    view?: ViewConfig | null,
    newFile?: NewFileConfig | null,
    plugins?: PluginsConfig | null,
  ) => {
    if (view) target.view = { ...view };
    if (newFile) target.new_file = { ...newFile };
    if (plugins) target.plugins = { enabled: { ...plugins.enabled } };
  };

  const backend = {
    calls,
    global,
    projects,
    failWrites: (value: boolean) => (failWrites = value),
    async getEffectiveSettings(dirPath?: string | null): Promise<Result<EffectiveSettings, string>> {
      calls.push(`get_effective_settings ${dirPath}`);
      const project = dirPath ? projects.get(dirPath) : undefined;
      const v = (key: string, fallback: unknown) => pick(key, project?.view, global.view) ?? fallback;
      const n = (key: string, fallback: unknown) => pick(key, project?.new_file, global.new_file) ?? fallback;
      const { view, new_file } = DEFAULT_EFFECTIVE_SETTINGS;
      return ok({
        view: {
          sort_mode: v('sort_mode', view.sort_mode) as string,
          show_hidden_files: v('show_hidden_files', view.show_hidden_files) as boolean,
          wrap_file_names: v('wrap_file_names', view.wrap_file_names) as boolean,
          sidebar_font_size: Math.min(18, Math.max(12, v('sidebar_font_size', view.sidebar_font_size) as number)),
        },
        new_file: {
          template: n('template', new_file.template) as string,
          detect_from_folder: n('detect_from_folder', new_file.detect_from_folder) as boolean,
          auto_rename_from_h1: n('auto_rename_from_h1', new_file.auto_rename_from_h1) as boolean,
          default_dir: (n('default_dir', null) as string | null) ?? null,
          last_used_dir: (n('last_used_dir', null) as string | null) ?? null,
        },
        plugins: { enabled: { ...global.plugins?.enabled, ...project?.plugins?.enabled } },
        is_project_scoped: project !== undefined,
      });
    },
    async getGlobalSettings() {
      return ok({ ...global, image_hosts: {}, publish: {} } as never);
    },
    async readProjectConfig(dirPath: string): Promise<Result<ProjectConfig, string>> {
      const project = projects.get(dirPath);
      if (!project) return err(`File not found: ${dirPath}/.kestrane/project.toml`);
      return ok({
        project: { name: 'p', type: 'novel', version: '0.1.0' },
        outline: { order: [] },
        writing: { daily_goal: 2000, auto_save_minutes: 5 },
        ...project,
      } as ProjectConfig);
    },
    async writeGlobalSettings(
      view?: ViewConfig | null,
      newFile?: NewFileConfig | null,
      plugins?: PluginsConfig | null,
    ) {
      calls.push(`write_global_settings ${JSON.stringify({ view, newFile, plugins })}`);
      await Promise.resolve();
      if (failWrites) return err('IO error: No space left on device (os error 28)');
      apply(global, view, newFile, plugins);
      return ok(null);
    },
    async writeProjectSettings(
      dirPath: string,
      view?: ViewConfig | null,
      newFile?: NewFileConfig | null,
      plugins?: PluginsConfig | null,
    ) {
      calls.push(`write_project_settings ${dirPath} ${JSON.stringify({ view, newFile, plugins })}`);
      await Promise.resolve();
      const project = projects.get(dirPath);
      if (!project) return err(`File not found: ${dirPath}/.kestrane/project.toml`);
      if (failWrites) return err('IO error: No space left on device (os error 28)');
      apply(project, view, newFile, plugins);
      return ok(null);
    },
  };
  return backend;
}
