// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';

import { NoticeStore } from '../notices/notices.svelte';
import { MemoryBackend, diskFile } from '../testing/memoryBackend';
import { quietTabs } from '../testing/quietTabs';
import { tabDocuments } from './window.svelte';
import { openProject } from '../../lib/project/openProject';
import type { ProjectStore } from '../project/projectStore.svelte';
import type { UiStore } from '../settings/uiStore.svelte';

// An untitled file holding text while the writer opens a folder: the real
// tabs store and save service over files in memory; the writer answers the
// Save dialog.
function windowWithUntitled(answer: (proposed: string, folder: string | undefined) => string | null) {
  const scratch = '/cache/kestrane_scratch_1700000000000.md';
  const backend = new MemoryBackend({ [scratch]: '', '/novel/ch1.md': '# One' });
  const asked: [string, string | undefined][] = [];
  const tabs = quietTabs(backend, {
    saveDialog: async (proposed, folder) => (asked.push([proposed, folder]), answer(proposed, folder)),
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
    const tabs = quietTabs(backend);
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
    // The failure says why the folder did not open; nothing more is said.
    expect(notices.items.map((n) => n.key)).not.toContain('tabs.folderWaitsForSaves');
  });

  it('says why the folder did not open when every write went through but text was typed meanwhile', async () => {
    const backend = new MemoryBackend({ '/novel/ch1.md': '# One' });
    const tabs = quietTabs(backend);
    const notices = new NoticeStore({ set: () => 0, clear: () => {} });
    const tab = tabs.openTab('/novel/ch1.md', diskFile('# One'))!;
    tabs.updateContent(tab.id, '# One, rewritten');
    const write = backend.writeFile;
    backend.writeFile = async (...args) => {
      tabs.updateContent(tab.id, '# One, rewritten, and typed on');
      return write(...args);
    };
    const documents = tabDocuments({ tabs, notices, ui: {} as UiStore, project: {} as ProjectStore });
    expect(await documents.saveAllDirty('/poems')).toBe(false);
    expect(backend.entries.get('/novel/ch1.md')).toBe('# One, rewritten');
    expect(tabs.dirtyTabs.map((kept) => kept.doc.text)).toEqual(['# One, rewritten, and typed on']);
    expect(notices.items.map((n) => n.key)).toEqual(['tabs.folderWaitsForSaves']);
  });
});

describe('opening another folder while the writer keeps typing', () => {
  // Typed while the next folder's configuration and settings are read, after
  // the saves and before the tabs close (a few round trips; a busy machine).
  it.each([
    ['is saved before the tabs close', false, 'opened'],
    ['keeps the window, the tab and its recovery copy when that save fails', true, 'unsaved'],
  ] as const)('text typed after the saves %s', async (_, writeFails, outcome) => {
    const backend = new MemoryBackend({ '/novel/ch1.md': '# One', '/poems/a.md': 'A' });
    const tabs = quietTabs(backend, { projectDir: () => '/novel' });
    const notices = new NoticeStore({ set: () => 0, clear: () => {} });
    const tab = tabs.openTab('/novel/ch1.md', diskFile('# One'))!;
    tabs.updateContent(tab.id, '# One, rewritten');
    const typed = '# One, rewritten, and typed on';
    const copy = () => backend.drafts.get('/novel/ch1.md.~recovery');
    const project = { isOpen: true, dirPath: '/novel', setProject: vi.fn() };
    const settings = {
      dirPath: '/novel' as string | null,
      effective: { view: { show_hidden_files: false } },
      load: async (dir: string | null) => {
        settings.dirPath = dir;
        if (dir !== '/poems') return;
        tabs.updateContent(tab.id, typed);
        if (writeFails) backend.failWrites.add('/novel/ch1.md');
        // The copy the editor writes a moment after the typing.
        await tabs.saver.recovery.write(tab.doc, () => true);
      },
    };
    const documents = tabDocuments({ tabs, notices, ui: {} as UiStore, project: {} as ProjectStore });
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const opened = await openProject('/poems', {
      backend: {
        detectProject: async () => ({ status: 'ok', data: null }),
        listDirectory: backend.listDirectory,
        addRecentProject: async () => ({ status: 'ok', data: null }),
      },
      project,
      settings,
      stats: { ensure: () => {} },
      recent: { noteOpened: () => {} },
      documents: () => documents,
      showSidebar: () => {},
      configUnreadable: () => {},
      now: () => 0,
    });
    await tabs.saver.recovery.settled();
    expect(opened).toBe(outcome);
    if (outcome === 'opened') {
      expect([backend.entries.get('/novel/ch1.md'), tabs.allTabs.length]).toEqual([typed, 0]);
      return;
    }
    expect(project.setProject).not.toHaveBeenCalled();
    expect(settings.dirPath).toBe('/novel');
    expect(tabs.dirtyTabs.map((kept) => kept.doc.text)).toEqual([typed]);
    expect(copy()).toBe(typed);
    expect(notices.items.map((n) => [n.key, n.params.name])).toContainEqual(['notice.saveFailed', 'ch1.md']);
  });
});
