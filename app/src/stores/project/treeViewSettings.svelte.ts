import type { ResolvedView } from '../../lib/ipc/bindings';
import { DEFAULT_SETTINGS } from '../settings/settingsStore.svelte';

/** The file tree's view preferences as the tree reads and writes them. */
export interface TreeViewSettings {
  readonly view: ResolvedView;
  /** Loads the effective settings of `dirPath` (or the global ones for null). */
  load(dirPath: string | null): Promise<void>;
  /** Writes some of the view fields where the folder's settings live, then takes them. */
  writeView(changes: Partial<ResolvedView>): Promise<void>;
}

/** The view settings of a folder that has none of its own (the settings store's defaults). */
export const DEFAULT_VIEW: ResolvedView = DEFAULT_SETTINGS.view;

/** View settings before the window's settings store is joined: the defaults, nothing written. */
export const defaultViewSettings: TreeViewSettings = {
  view: DEFAULT_VIEW,
  load: async () => undefined,
  writeView: async () => undefined,
};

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
