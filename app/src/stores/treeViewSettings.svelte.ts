import { commands, type ResolvedView } from '../lib/ipc/bindings';

/** The file tree's view preferences as the tree reads and writes them. */
export interface TreeViewSettings {
  readonly view: ResolvedView;
  /** Loads the effective settings of `dirPath` (or the global ones for null). */
  load(dirPath: string | null): Promise<void>;
  /** Writes some of the view fields where the folder's settings live, then takes them. */
  writeView(changes: Partial<ResolvedView>): Promise<void>;
}

export const DEFAULT_VIEW: ResolvedView = {
  sort_mode: 'numeric-asc',
  show_hidden_files: false,
  wrap_file_names: false,
  sidebar_font_size: 14,
};

/** Not a finite number: 14; otherwise rounded and kept within 12..18. */
export function clampSidebarFontSize(value: unknown): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return 14;
  return Math.min(18, Math.max(12, Math.round(value)));
}

type SettingsBackend = Pick<typeof commands, 'getEffectiveSettings' | 'writeGlobalSettings' | 'writeProjectSettings'>;

/**
 * The view section of the effective settings for the tree, until the window's
 * settings store takes this over: it writes to the project when the folder is
 * a project, else to the global settings.
 */
export class EffectiveViewSettings implements TreeViewSettings {
  #view = $state.raw<ResolvedView>(DEFAULT_VIEW);
  #dirPath: string | null = null;
  #projectScoped = false;
  readonly #backend: SettingsBackend;

  constructor(backend: SettingsBackend = commands) {
    this.#backend = backend;
  }

  get view(): ResolvedView {
    return this.#view;
  }

  async load(dirPath: string | null): Promise<void> {
    this.#dirPath = dirPath;
    try {
      const result = await this.#backend.getEffectiveSettings(dirPath);
      if (result.status === 'error') {
        console.error('[settings] load failed:', result.error);
        this.#apply(DEFAULT_VIEW, dirPath !== null);
        return;
      }
      this.#apply(result.data.view, result.data.is_project_scoped);
    } catch {
      this.#apply(DEFAULT_VIEW, dirPath !== null);
    }
  }

  async writeView(changes: Partial<ResolvedView>): Promise<void> {
    const view: ResolvedView = { ...this.#view, ...changes };
    view.sidebar_font_size = clampSidebarFontSize(view.sidebar_font_size);
    const result =
      this.#dirPath !== null && this.#projectScoped
        ? await this.#backend.writeProjectSettings(this.#dirPath, view, null, null)
        : await this.#backend.writeGlobalSettings(view, null, null);
    if (result.status === 'error') {
      console.error('[settings] writeView failed:', result.error);
      throw new Error(result.error);
    }
    this.#view = view;
  }

  #apply(view: ResolvedView, projectScoped: boolean): void {
    this.#projectScoped = projectScoped;
    this.#view = { ...view, sidebar_font_size: clampSidebarFontSize(view.sidebar_font_size) };
  }
}

/** The part of the window's settings store the tree uses. */
export interface ViewSettingsSource {
  readonly dirPath: string | null;
  readonly effective: { readonly view: ResolvedView };
  load(dirPath: string | null): Promise<void>;
  writeView(partial: Partial<ResolvedView>): Promise<string | null>;
}

/**
 * The tree's view settings taken from the window's settings store, so the
 * settings screen and the tree show and write the same values. Opening a
 * project loads the store already; the tree loads only a folder it does not hold.
 */
export class StoreViewSettings implements TreeViewSettings {
  readonly #store: ViewSettingsSource;

  constructor(store: ViewSettingsSource) {
    this.#store = store;
  }

  get view(): ResolvedView {
    return this.#store.effective.view;
  }

  async load(dirPath: string | null): Promise<void> {
    if (dirPath !== this.#store.dirPath) await this.#store.load(dirPath);
  }

  async writeView(changes: Partial<ResolvedView>): Promise<void> {
    const error = await this.#store.writeView(changes);
    if (error !== null) throw new Error(error);
  }
}
