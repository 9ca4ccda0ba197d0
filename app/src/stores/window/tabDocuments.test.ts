// @vitest-environment node
import { describe, expect, it } from 'vitest';

import { NoticeStore } from '../notices/notices.svelte';
import { TabsStore } from '../documents/tabs.svelte';
import { MemoryBackend, diskFile } from '../testing/memoryBackend';
import { tabDocuments } from './window.svelte';
import type { ProjectStore } from '../project/projectStore.svelte';
import type { UiStore } from '../settings/uiStore.svelte';

// An untitled file holding text while the writer opens a folder: the real
// tabs store and save service over files in memory; the writer answers the
// Save dialog.
function windowWithUntitled(answer: (proposed: string, folder: string | undefined) => string | null) {
  const scratch = '/cache/kestrane_scratch_1700000000000.md';
  const backend = new MemoryBackend({ [scratch]: '', '/novel/ch1.md': '# One' });
  const asked: [string, string | undefined][] = [];
  let next = 0;
  const tabs = new TabsStore({
    backend,
    ask: async () => 'cancel',
    saveDialog: async (proposed, folder) => (asked.push([proposed, folder]), answer(proposed, folder)),
    newId: () => `t${++next}`,
  });
  const notices = new NoticeStore({ set: () => 0, clear: () => {} });
  const tab = tabs.openTab(scratch, diskFile(''))!;
  tabs.updateContent(tab.id, 'Untitled thoughts.');
  const documents = tabDocuments({ tabs, notices, ui: {} as UiStore, project: {} as ProjectStore });
  return { backend, tabs, notices, documents, asked, scratch };
}

describe('opening a folder while an untitled file holds text', () => {
  it('asks where to save it, starting in the folder being opened, and writes it there', async () => {
    const w = windowWithUntitled((proposed, folder) => `${folder}/${proposed}`);
    expect(await w.documents.saveAllDirty('/novel')).toBe(true);
    expect(w.asked).toEqual([['Untitled.md', '/novel']]);
    expect(w.backend.entries.get('/novel/Untitled.md')).toBe('Untitled thoughts.');
    // Nothing goes to the program's cache, and its empty file there goes.
    expect(w.backend.entries.has(w.scratch)).toBe(false);
    expect(w.notices.items.map((n) => n.params)).toContainEqual(
      expect.objectContaining({ path: '/novel/Untitled.md' }),
    );
  });

  it('keeps the untitled tab, with its text, when the writer cancels the question', async () => {
    const w = windowWithUntitled(() => null);
    expect(await w.documents.saveAllDirty('/novel')).toBe(false);
    expect(w.backend.entries.get(w.scratch)).toBe('');
    expect(w.tabs.dirtyTabs.map((tab) => [tab.filePath, tab.doc.text])).toEqual([[w.scratch, 'Untitled thoughts.']]);
    expect(w.notices.items.map((n) => n.key)).toContain('notice.untitledKeptOpen');
  });

  it('says so, with the reason, when the write where the writer chose fails; the tab keeps its text', async () => {
    const w = windowWithUntitled(() => '/novel/pipe.md');
    w.backend.failWrites.add('/novel/pipe.md');
    expect(await w.documents.saveAllDirty('/novel')).toBe(false);
    expect(w.tabs.dirtyTabs.map((tab) => [tab.filePath, tab.doc.text])).toEqual([[w.scratch, 'Untitled thoughts.']]);
    const [notice] = w.notices.items;
    expect([notice.key, notice.params.name]).toEqual(['notice.untitledNotSaved', 'Untitled']);
    expect(notice.detail).toContain('No space left on device');
  });
});

describe('opening a folder while a file of the shown one holds text', () => {
  it('names the file that could not be saved, with the reason, and keeps its text', async () => {
    const backend = new MemoryBackend({ '/novel/ch1.md': '# One', '/novel/ch2.md': '# Two' });
    let next = 0;
    const tabs = new TabsStore({
      backend,
      ask: async () => 'cancel',
      saveDialog: async () => null,
      newId: () => `t${++next}`,
    });
    const notices = new NoticeStore({ set: () => 0, clear: () => {} });
    for (const [path, text] of [
      ['/novel/ch1.md', '# One'],
      ['/novel/ch2.md', '# Two'],
    ]) {
      tabs.updateContent(tabs.openTab(path, diskFile(text))!.id, `${text}, rewritten`);
    }
    backend.failWrites.add('/novel/ch2.md');
    const documents = tabDocuments({ tabs, notices, ui: {} as UiStore, project: {} as ProjectStore });
    expect(await documents.saveAllDirty('/poems')).toBe(false);
    expect(backend.entries.get('/novel/ch1.md')).toBe('# One, rewritten');
    expect(tabs.dirtyTabs.map((tab) => [tab.fileName, tab.doc.text])).toEqual([['ch2.md', '# Two, rewritten']]);
    const notice = notices.items.find((n) => n.key === 'notice.saveFailed');
    expect([notice?.params.name, notice?.detail]).toEqual([
      'ch2.md',
      'IO error: write /novel/ch2.md.kestrane-tmp: No space left on device',
    ]);
  });
});
