// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';

import { MemoryBackend, diskFile } from './stores/testing/memoryBackend';

// The window's back end: a project folder with one chapter.
const disk = vi.hoisted(() => ({ backend: null as MemoryBackend | null }));
vi.mock('./lib/ipc/bindings', async (original) => {
  const { MemoryBackend: Backend } = await import('./stores/testing/memoryBackend');
  disk.backend = new Backend({ '/p/a.md': 'old' });
  return { ...(await original<typeof import('./lib/ipc/bindings')>()), commands: disk.backend };
});

import { composeWindow } from './composition.svelte';

describe('the window as the composition builds it', () => {
  it('joins its stores at once: the view follows the project, and a save reaches the project and the naming', async () => {
    const page = composeWindow();
    page.projectStore.setProject('/p', null);
    expect([page.workspace.projectDir, page.workspace.projectName]).toEqual(['/p', 'p']);

    const renamed = vi.spyOn(page.newFileNaming, 'tryRenameAfterSave');
    const tab = page.tabsStore.openTab('/p/a.md', diskFile('old'));
    expect(page.workspace.activeTab?.filePath).toBe('/p/a.md');
    tab.doc.setText('# New\n\nnew');
    page.tabsStore.saver.recovery.note('/p/a.md');
    expect((await page.tabsStore.saver.save(tab.doc)).ok).toBe(true);
    const backend = disk.backend!;
    expect(backend.entries.get('/p/a.md')).toBe('# New\n\nnew');
    // The recovery copy is removed from the open project, and the naming is asked about the heading.
    expect(backend.calls).toContainEqual(['deleteDraftNote', '/p', '/p/a.md.~recovery']);
    expect(renamed).toHaveBeenCalledWith('/p/a.md', '# New\n\nnew');
    // The editors' own save path asks the naming through the tabs store.
    renamed.mockClear();
    await page.tabsStore.tryRenameAfterSave('/p/a.md', '# New\n\nnew');
    expect(renamed).toHaveBeenCalledWith('/p/a.md', '# New\n\nnew');
  });

  it('gives each window its own stores', () => {
    const [first, second] = [composeWindow(), composeWindow()];
    first.tabsStore.openTab('/p/a.md', diskFile('old'));
    expect([first.tabsStore.allTabs.length, second.tabsStore.allTabs.length]).toEqual([1, 0]);
    expect(first.lazy).not.toBe(second.lazy);
  });
});
