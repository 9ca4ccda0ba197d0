// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { DEFAULT_VIEW, StoreViewSettings, type ViewSettingsSource } from './treeViewSettings.svelte';
import type { ResolvedView } from '../../lib/ipc/bindings';

function source(error: string | null = null) {
  const loads: (string | null)[] = [];
  const writes: Partial<ResolvedView>[] = [];
  const store: ViewSettingsSource & { effective: { view: ResolvedView } } = {
    dirPath: '/novel',
    effective: { view: { ...DEFAULT_VIEW, sort_mode: 'name-asc' } },
    load: async (dir) => void loads.push(dir),
    writeView: async (partial) => {
      writes.push(partial);
      return error;
    },
  };
  return { store, loads, writes };
}

describe('the tree reading the settings store', () => {
  it('shows the store’s values and loads only a folder the store does not hold', async () => {
    const { store, loads } = source();
    const settings = new StoreViewSettings(store);
    expect(settings.view.sort_mode).toBe('name-asc');
    await settings.load('/novel');
    await settings.load('/poems');
    expect(loads).toEqual(['/poems']);
  });

  it('writes through the store and throws its error text', async () => {
    const { store, writes } = source();
    await new StoreViewSettings(store).writeView({ show_hidden_files: true });
    expect(writes).toEqual([{ show_hidden_files: true }]);
    await expect(new StoreViewSettings(source('disk full').store).writeView({ wrap_file_names: true })).rejects.toThrow(
      'disk full',
    );
  });
});
