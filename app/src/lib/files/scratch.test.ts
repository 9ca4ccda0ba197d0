// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { isScratchPath, knowScratchFolder } from './scratch';
import { TabsStore } from '../../stores/documents/tabs.svelte';
import { MemoryBackend } from '../../stores/testing/memoryBackend';

const CACHE = '/home/w/.cache/kestrane';

describe('untitled files', () => {
  it('are the files of a scratch name in the program’s own folder, once the back end told it', () => {
    const cases: [string, boolean][] = [
      [`${CACHE}/kestrane_scratch_1700000000000.md`, true],
      ['/home/w/Novel/kestrane_scratch_1700000000000.md', false],
      [`${CACHE}/old/kestrane_scratch_1.md`, false],
      [`${CACHE}/notes.md`, false],
      [`${CACHE}/kestrane_scratch_.md`, false],
    ];
    // Until it is known, the name alone tells.
    expect(isScratchPath('/home/w/Novel/kestrane_scratch_1.md')).toBe(true);
    knowScratchFolder(CACHE);
    for (const [path, untitled] of cases) expect([path, isScratchPath(path)]).toEqual([path, untitled]);
    knowScratchFolder(null);
    expect(isScratchPath(`${CACHE}/kestrane_scratch_1.md`)).toBe(false);
    knowScratchFolder(CACHE);
  });

  it('leave a writer’s own file of such a name its name, and its closing asks to save it in place', async () => {
    knowScratchFolder(CACHE);
    const own = '/home/w/Novel/kestrane_scratch_1.md';
    const backend = new MemoryBackend({ [own]: 'Mine.' });
    const asked: string[] = [];
    const tabs = new TabsStore({
      backend,
      ask: async ({ fileNames, saveLabel }) => {
        asked.push(`${fileNames}: ${saveLabel}`);
        return 'save';
      },
      saveDialog: async () => null,
      newId: () => 't1',
    });
    await tabs.openFileInPane('pane-1', own);
    const tab = tabs.activeTab!;
    tab.doc.setText('Mine. More.');
    expect(await tabs.closeTab(tab.id)).toBe(true);
    expect(asked).toEqual(['kestrane_scratch_1.md: Save']);
    expect(backend.entries.get(own)).toBe('Mine. More.');
  });
});
