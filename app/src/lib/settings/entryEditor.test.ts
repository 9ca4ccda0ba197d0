// @vitest-environment node
import { describe, expect, it } from 'vitest';

import type { HostConfig, ImageHostSettings, Result } from '../ipc/bindings';
import { newEntryId, SectionEditor } from './entryEditor.svelte';
import { completeImageHostSettings, newHost, saveHost, withAutoOnPaste } from './imageHosts';

/** A stored section the editor loads from and saves to; `fail` makes the next saves fail with that text. */
function storage(initial: Partial<ImageHostSettings>) {
  const stored = { section: initial as ImageHostSettings, saves: [] as ImageHostSettings[], fail: '' };
  return {
    stored,
    load: async (): Promise<Result<ImageHostSettings, string>> => ({ status: 'ok', data: stored.section }),
    save: async (section: ImageHostSettings): Promise<Result<null, string>> => {
      await Promise.resolve();
      if (stored.fail) return { status: 'error', error: stored.fail };
      stored.saves.push(section);
      stored.section = section;
      return { status: 'ok', data: null };
    },
  };
}

function editorOver(store: ReturnType<typeof storage>) {
  return new SectionEditor<ImageHostSettings, HostConfig>({
    storage: store,
    complete: completeImageHostSettings,
    saveFailed: (error) => `Failed to save: ${error}`,
  });
}

const imgur = { id: 'i', name: 'imgur', provider: 'imgur', client_id: 'c' } as HostConfig;

describe('SectionEditor', () => {
  it('loads the section with the values of keys it lacks', async () => {
    const editor = editorOver(storage({}));
    expect(editor.loaded).toBe(false);
    await editor.load();
    expect(editor.section).toEqual({ hosts: [], auto_on_paste: false });
    expect(editor.loaded).toBe(true);
  });

  it('edits a copy: Cancel stores nothing, Save stores the whole section and closes the form', async () => {
    const store = storage({ hosts: [imgur], active_host_id: 'i', auto_on_paste: true });
    const editor = editorOver(store);
    await editor.load();
    editor.edit(editor.section.hosts[0]);
    editor.setValue('name', 'Renamed');
    expect(editor.section.hosts[0].name).toBe('imgur');
    editor.cancel();
    expect(editor.editing).toBeNull();
    expect(store.stored.saves).toEqual([]);

    editor.edit(newHost('s3', 'n', 'Amazon S3'));
    editor.setValue('bucket', 'b');
    // An optional field typed into and cleared stays present, empty.
    editor.setValue('endpoint', 'x');
    editor.setValue('endpoint', '');
    expect(await editor.saveEditing(saveHost)).toBe(true);
    expect(editor.editing).toBeNull();
    expect(store.stored.section).toEqual({
      hosts: [
        imgur,
        {
          id: 'n',
          name: 'Amazon S3',
          provider: 's3',
          access_key_id: '',
          secret_access_key: '',
          bucket: 'b',
          region: 'us-east-1',
          endpoint: '',
        },
      ],
      active_host_id: 'i',
      auto_on_paste: true,
    });
  });

  it('a failed save says why and keeps the section and the form as they were', async () => {
    const store = storage({ hosts: [imgur] });
    const editor = editorOver(store);
    await editor.load();
    store.stored.fail = 'IO error: No space left on device (os error 28)';
    editor.edit(imgur);
    editor.setValue('client_id', 'other');
    expect(await editor.saveEditing(saveHost)).toBe(false);
    expect(editor.saveError).toBe('Failed to save: IO error: No space left on device (os error 28)');
    expect(editor.section.hosts).toEqual([imgur]);
    expect(editor.value('client_id')).toBe('other');

    store.stored.fail = '';
    expect(await editor.saveEditing(saveHost)).toBe(true);
    expect(editor.saveError).toBe('');
    expect(store.stored.section.hosts[0]).toEqual({ ...imgur, client_id: 'other' });
  });

  it('changes made at once are stored one after another, none lost', async () => {
    const store = storage({ hosts: [] });
    const editor = editorOver(store);
    await editor.load();
    const both = [editor.change((s) => withAutoOnPaste(s, true)), editor.change((s) => saveHost(s, imgur))];
    expect(await Promise.all(both)).toEqual([true, true]);
    expect(store.stored.saves.at(-1)).toEqual({ hosts: [imgur], active_host_id: 'i', auto_on_paste: true });
  });

  it('a load that fails shows the error and leaves an empty section', async () => {
    const editor = new SectionEditor<ImageHostSettings, HostConfig>({
      storage: {
        load: async () => ({ status: 'error', error: 'boom' }),
        save: async () => ({ status: 'ok', data: null }),
      },
      complete: completeImageHostSettings,
      saveFailed: (e) => e,
    });
    await editor.load();
    expect([editor.loadError, editor.section.hosts]).toEqual(['boom', []]);
  });

  it('makes random version-4 ids', () => {
    expect(newEntryId()).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(newEntryId()).not.toBe(newEntryId());
  });
});
