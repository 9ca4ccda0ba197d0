// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';

import { TabsStore, UNSAVED_THERE, type Tab, type TabsEnvironment } from './tabs.svelte';
import { MemoryBackend, diskFile } from '../testing/memoryBackend';
import type { UnsavedAnswer, UnsavedPrompt } from '../project/unsavedChanges.svelte';

function makeTabs(files: Record<string, string> = {}, answers: UnsavedAnswer[] = [], savePath: string | null = null) {
  const backend = new MemoryBackend(files);
  const asked: UnsavedPrompt[] = [];
  const proposed: string[] = [];
  let next = 0;
  const env: TabsEnvironment = {
    backend,
    ask: async (prompt) => {
      asked.push(prompt);
      return answers.shift() ?? 'cancel';
    },
    saveDialog: async (name) => {
      proposed.push(name);
      return savePath;
    },
    newId: () => `t${++next}`,
  };
  return { tabs: new TabsStore(env), backend, asked, proposed };
}

const textOf = (tab: { content: string; isDirty: boolean } | undefined) =>
  tab && { content: tab.content, isDirty: tab.isDirty };
const names = (tabs: TabsStore, pane = 'pane-1') =>
  tabs.getPaneTabs(pane).map((tab) => `${tab.fileName}${tab.isDirty ? '*' : ''}`);

describe('opening and closing', () => {
  it('activates a tab already open in the pane, and opens a second one in the other pane', () => {
    const { tabs } = makeTabs();
    const first = tabs.openTab('/p/a.md', diskFile('a'));
    tabs.openTab('/p/b.md', diskFile('b'));
    expect(tabs.openTab('/p/a.md', diskFile('ignored'))).toBe(tabs.activeTab);
    expect(tabs.activeTab?.content).toBe('a');
    tabs.toggleSplit();
    tabs.openTabInPane('pane-2', '/p/a.md', diskFile('a'));
    expect(tabs.findAllByPath('/p/a.md').map((tab) => tab.id)).toEqual([first.id, 't3']);
    expect(tabs.activePaneId).toBe('pane-1');
  });

  it('names scratch files Untitled, Untitled 2, … with a counter that is never reused, however they are opened', async () => {
    const { tabs } = makeTabs({ '/c/kestrane_scratch_3.md': 'kept' });
    const one = tabs.openTab('/c/kestrane_scratch_1.md', diskFile(''));
    await tabs.closeTab(one.id);
    tabs.openTab('/c/kestrane_scratch_2.md', diskFile(''));
    tabs.openTab('/c/notes.md', diskFile(''));
    // One opened again by its path (its unsaved text offered at the next start); a second tab of it keeps its name.
    await tabs.openFileInPane('pane-1', '/c/kestrane_scratch_3.md');
    tabs.toggleSplit();
    await tabs.openFileInPane('pane-2', '/c/kestrane_scratch_3.md');
    expect([names(tabs), names(tabs, 'pane-2')]).toEqual([['Untitled 2', 'notes.md', 'Untitled 3'], ['Untitled 3']]);
  });

  it('activates the neighbour now at the closed index, else the last, else none', async () => {
    const { tabs, backend } = makeTabs();
    const [a, b] = ['/p/a.md', '/p/b.md', '/p/c.md'].map((path) => tabs.openTab(path, diskFile('')));
    tabs.activateTab(b.id);
    await tabs.closeTab(b.id);
    expect(tabs.activeTab?.fileName).toBe('c.md');
    await tabs.closeTab(tabs.activeTabId!);
    expect(tabs.activeTab?.id).toBe(a.id);
    await tabs.closeTab(a.id);
    expect(tabs.activeTab).toBeNull();
    expect(backend.calls.filter(([name]) => name === 'unregisterOpenFile').map(([, path]) => path)).toEqual([
      '/p/b.md',
      '/p/c.md',
      '/p/a.md',
    ]);
  });

  it('unregisters a file only when its last tab closes: the other pane still hears of its changes', async () => {
    const { tabs, backend } = makeTabs();
    const first = tabs.openTab('/p/a.md', diskFile('a'));
    tabs.toggleSplit();
    const second = tabs.openTabInPane('pane-2', '/p/a.md', diskFile('a'))!;
    const unregistered = () => backend.calls.filter(([name]) => name === 'unregisterOpenFile').map(([, path]) => path);
    await tabs.closeTab(first.id);
    expect(unregistered()).toEqual([]);
    await tabs.closeTab(second.id);
    expect(unregistered()).toEqual(['/p/a.md']);
  });

  it('cycles through the active pane’s tabs in both directions', () => {
    const { tabs } = makeTabs();
    for (const path of ['/a.md', '/b.md', '/c.md']) tabs.openTab(path, diskFile(''));
    tabs.cycleActiveTab(1);
    expect(tabs.activeTab?.fileName).toBe('a.md');
    tabs.cycleActiveTab(-1);
    tabs.cycleActiveTab(-1);
    expect(tabs.activeTab?.fileName).toBe('b.md');
  });

  it('opens a dropped file only when it is a text file, read as one the watcher follows', async () => {
    const { tabs, backend } = makeTabs({ '/p/a.md': 'A', '/p/pic.png': 'x' });
    tabs.toggleSplit();
    expect(await tabs.openFileInPane('pane-2', '/p/pic.png')).toBe(false);
    expect(await tabs.openFileInPane('pane-2', '/p/a.md')).toBe(true);
    expect(tabs.activePaneId).toBe('pane-2');
    expect(backend.calls.filter(([name]) => name === 'readFile' || name === 'registerOpenFile')).toEqual([
      ['readFile', '/p/a.md', 'open'],
    ]);
  });
});

describe('panes', () => {
  it('ends the split by merging the second pane into the first, dropping files open in both', () => {
    const { tabs } = makeTabs();
    tabs.openTab('/p/a.md', diskFile(''));
    tabs.toggleSplit();
    tabs.openTabInPane('pane-2', '/p/a.md', diskFile(''));
    tabs.openTabInPane('pane-2', '/p/b.md', diskFile(''));
    tabs.setActivePane('pane-2');
    tabs.toggleSplit();
    expect(tabs.panes.map((pane) => pane.id)).toEqual(['pane-1']);
    expect(names(tabs)).toEqual(['a.md', 'b.md']);
    expect(tabs.activePaneId).toBe('pane-1');
    expect(tabs.splitActive).toBe(false);
  });

  it('lets the watcher go of a file read for a pane closed meanwhile, unless another tab shows it', async () => {
    const { tabs, backend } = makeTabs({ '/p/a.md': 'A', '/p/b.md': 'B' });
    const unregistered = () => backend.calls.filter(([name]) => name === 'unregisterOpenFile').map(([, path]) => path);
    tabs.openTab('/p/a.md', diskFile('A'));
    for (const path of ['/p/a.md', '/p/b.md']) {
      tabs.toggleSplit();
      const opening = tabs.openFileInPane('pane-2', path);
      tabs.toggleSplit(); // the second pane closes before the read answers
      expect(await opening).toBe(false);
    }
    expect(unregistered()).toEqual(['/p/b.md']);
    expect(tabs.findAllByPath('/p/a.md')).toHaveLength(1);
  });

  it('moves a tab to the other pane and activates it there', () => {
    const { tabs } = makeTabs();
    const a = tabs.openTab('/p/a.md', diskFile(''));
    tabs.openTab('/p/b.md', diskFile(''));
    tabs.activateTab(a.id);
    tabs.toggleSplit();
    tabs.moveTabToPane(a.id, 'pane-2');
    tabs.moveTabToPane(a.id, 'pane-2');
    expect(names(tabs, 'pane-1')).toEqual(['b.md']);
    expect(tabs.getPaneActiveTab('pane-1')?.fileName).toBe('b.md');
    expect(tabs.getPaneActiveTab('pane-2')?.id).toBe(a.id);
    expect(tabs.activePaneId).toBe('pane-2');
  });
});

describe('unsaved changes', () => {
  it('keeps the tab on cancel, drops its edits on discard', async () => {
    const { tabs, asked, backend } = makeTabs({}, ['cancel', 'discard']);
    const tab = tabs.openTab('/p/a.md', diskFile('a'));
    tabs.updateContent(tab.id, 'edited');
    expect(await tabs.closeTab(tab.id)).toBe(false);
    expect(await tabs.closeTab(tab.id)).toBe(true);
    expect(asked).toEqual([
      { fileNames: 'a.md', saveLabel: 'Save' },
      { fileNames: 'a.md', saveLabel: 'Save' },
    ]);
    expect(backend.count('writeFile')).toBe(0);
  });

  it('saves before closing; a failed write keeps the tab open and dirty', async () => {
    const { tabs, backend } = makeTabs({ '/p/a.md': 'a', '/p/b.md': 'b' }, ['save', 'save']);
    const a = tabs.openTab('/p/a.md', diskFile('a'));
    const b = tabs.openTab('/p/b.md', diskFile('b'));
    tabs.updateContent(a.id, 'A2');
    tabs.updateContent(b.id, 'B2');
    backend.failWrites.add('/p/b.md');
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect(await tabs.closeTab(a.id)).toBe(true);
    expect(await tabs.closeTab(b.id)).toBe(false);
    expect(backend.entries.get('/p/a.md')).toBe('A2');
    expect(backend.calls.slice(0, 1)).toEqual([['writeFile', '/p/a.md', 'A2']]);
    expect(names(tabs)).toEqual(['b.md*']);
    expect(errors).toHaveBeenCalledWith('[tabs] save before close failed:', expect.stringContaining('No space left'));
    errors.mockRestore();
  });

  it('asks "Save As..." for a scratch file and keeps the tab when the save dialog is cancelled', async () => {
    const { tabs, asked, backend } = makeTabs({}, ['save'], null);
    const tab = tabs.openTab('/c/kestrane_scratch_5.md', diskFile(''));
    tabs.updateContent(tab.id, 'draft');
    expect(await tabs.closeTab(tab.id)).toBe(false);
    expect(asked[0]).toEqual({ fileNames: 'Untitled', saveLabel: 'Save As...' });
    expect(backend.count('writeFile')).toBe(0);
  });

  it('saves a scratch file where the writer chose as it closes, proposing its name as a Markdown file, and leaves neither file watched', async () => {
    const { tabs, backend, proposed } = makeTabs({ '/c/kestrane_scratch_6.md': '' }, ['save'], '/novel/Notes.md');
    const tab = tabs.openTab('/c/kestrane_scratch_6.md', diskFile(''));
    tabs.updateContent(tab.id, 'draft');
    expect(await tabs.closeTab(tab.id)).toBe(true);
    expect(proposed).toEqual(['Untitled.md']);
    expect(backend.entries.get('/novel/Notes.md')).toBe('draft');
    const watched = new Set<string>();
    for (const [name, path] of backend.calls) {
      if (name === 'registerOpenFile') watched.add(path as string);
      if (name === 'unregisterOpenFile') watched.delete(path as string);
    }
    expect([...watched]).toEqual([]);
  });

  it('saving an untitled file over a file open in both panes leaves each pane one tab of it, from the saved text', async () => {
    const files = { '/p/ch.md': 'old', '/p/b.md': 'b', '/c/kestrane_scratch_7.md': '' };
    // The untitled tab is shown, or hidden behind the chapter's tab as at quitting.
    for (const shown of ['untitled', 'chapter']) {
      const { tabs, backend } = makeTabs(files, [], '/p/ch.md');
      const chapter = tabs.openTab('/p/ch.md', diskFile('old'));
      const untitled = tabs.openTab('/c/kestrane_scratch_7.md', diskFile(''));
      tabs.updateContent(untitled.id, 'new words');
      if (shown === 'chapter') tabs.activateTab(chapter.id);
      tabs.toggleSplit();
      const other = tabs.openTabInPane('pane-2', '/p/ch.md', diskFile('old')) as Tab;
      tabs.openTabInPane('pane-2', '/p/b.md', diskFile('b'));
      tabs.saveEditorState(other.id, 'state of the old text');

      expect(await tabs.saveUntitledAs()).toBe(true);
      expect(backend.entries.get('/p/ch.md')).toBe('new words');
      expect(names(tabs)).toEqual(['ch.md']);
      expect(tabs.getPaneActiveTabId('pane-1')).toBe(untitled.id);
      expect(names(tabs, 'pane-2')).toEqual(['ch.md', 'b.md']);
      expect(other.doc).toBe(untitled.doc);
      // Its editor starts from the saved text, not from a state kept of the replaced one.
      expect(tabs.getEditorState(other.id)).toBeUndefined();
    }
  });

  it('writes nothing over a file whose open tab holds unsaved text, and keeps both texts', async () => {
    const { tabs, backend } = makeTabs({ '/p/ch.md': 'old', '/c/kestrane_scratch_7.md': '' }, [], '/p/ch.md');
    const chapter = tabs.openTab('/p/ch.md', diskFile('old'));
    tabs.updateContent(chapter.id, 'old typed');
    const untitled = tabs.openTab('/c/kestrane_scratch_7.md', diskFile(''));
    tabs.updateContent(untitled.id, 'new words');
    const saved = await tabs.saveTabAs(untitled.id);
    expect(saved).toEqual({ ok: false, error: `${UNSAVED_THERE}/p/ch.md` });
    expect(backend.entries.get('/p/ch.md')).toBe('old');
    expect(backend.entries.get('/c/kestrane_scratch_7.md')).toBe('');
    expect([textOf(tabs.find(chapter.id)), textOf(tabs.find(untitled.id))]).toEqual([
      { content: 'old typed', isDirty: true },
      { content: 'new words', isDirty: true },
    ]);
  });

  it.each([
    ['an untitled file leaves no empty file in the program’s cache', '/c/kestrane_scratch_7.md', false],
    ['a named file stays where it was', '/p/ch.md', true],
  ])('Save As: %s', async (_what, path, kept) => {
    const { tabs, backend } = makeTabs({ [path]: '' }, [], '/p/new.md');
    const tab = tabs.openTab(path, diskFile(''));
    tabs.updateContent(tab.id, 'words');
    expect((await tabs.saveTabAs(tab.id))?.ok).toBe(true);
    expect(backend.entries.get('/p/new.md')).toBe('words');
    expect(backend.entries.has(path)).toBe(kept);
  });

  it('shows one Save dialog at a time: a second Save As meanwhile asks nothing and writes nothing', async () => {
    const { backend } = makeTabs({ '/p/a.md': 'a' });
    let answer: (path: string | null) => void = () => {};
    const asked: (string | undefined)[] = [];
    const store = new TabsStore({
      backend,
      ask: async () => 'cancel',
      saveDialog: (_name, _folder, of) => (asked.push(of), new Promise((resolve) => (answer = resolve))),
      newId: () => 't1',
    });
    const tab = store.openTab('/p/a.md', diskFile('a'));
    store.updateContent(tab.id, 'a2');
    const first = store.saveTabAs(tab.id);
    expect(store.saveDialogOpen).toBe(true);
    expect(await store.saveTabAs(tab.id)).toBeNull();
    // The dialog's title names the tab it asks for.
    expect(asked).toEqual(['a.md']);
    answer('/p/b.md');
    expect((await first)?.ok).toBe(true);
    expect(store.saveDialogOpen).toBe(false);
    expect(backend.count('writeFile')).toBe(1);
  });

  it('marks a tab clean only when its text still equals what was written', async () => {
    const { tabs, backend } = makeTabs({ '/p/a.md': 'a' });
    const tab = tabs.openTab('/p/a.md', diskFile('a'));
    let live = 'first';
    tabs.registerView(tab.id, { text: () => live });
    // The writer types on while the save is under way.
    backend.duringWrite = () => (live = 'first and more');
    await tabs.saveTab(tab.id);
    expect(backend.entries.get('/p/a.md')).toBe('first');
    expect(textOf(tabs.find(tab.id))).toEqual({ content: 'first and more', isDirty: true });
    backend.duringWrite = null;
    await tabs.saveTab(tab.id);
    expect(textOf(tabs.find(tab.id))).toEqual({ content: 'first and more', isDirty: false });
  });

  it('saves every dirty tab, goes on past a failure and reports it', async () => {
    const { tabs, backend } = makeTabs({ '/p/a.md': '', '/p/b.md': '', '/p/c.md': '' });
    for (const path of ['/p/a.md', '/p/b.md', '/p/c.md'])
      tabs.updateContent(tabs.openTab(path, diskFile('')).id, `new ${path}`);
    backend.failWrites.add('/p/b.md');
    vi.spyOn(console, 'error').mockImplementationOnce(() => undefined);
    expect(await tabs.saveAllDirty()).toBe(false);
    expect(names(tabs)).toEqual(['a.md', 'b.md*', 'c.md']);
    expect(backend.entries.get('/p/c.md')).toBe('new /p/c.md');
  });

  it('does not call the saves done while text typed during them is unsaved', async () => {
    const { tabs, backend } = makeTabs({ '/p/a.md': '' });
    const tab = tabs.openTab('/p/a.md', diskFile(''));
    let live = 'draft';
    tabs.registerView(tab.id, { text: () => live });
    tabs.markDirty(tab.id);
    backend.duringWrite = () => (live = 'draft and more');
    expect(await tabs.saveAllDirty()).toBe(false);
    expect(textOf(tabs.find(tab.id))).toEqual({ content: 'draft and more', isDirty: true });
    backend.duringWrite = null;
    expect(await tabs.saveAllDirty()).toBe(true);
  });

  it('gives an edit to every tab of the same file', () => {
    const { tabs } = makeTabs();
    const a = tabs.openTab('/p/a.md', diskFile('a'));
    tabs.toggleSplit();
    tabs.openTabInPane('pane-2', '/p/a.md', diskFile('a'));
    tabs.updateContent(a.id, 'both');
    expect(tabs.findAllByPath('/p/a.md').map((tab) => [tab.content, tab.isDirty])).toEqual([
      ['both', true],
      ['both', true],
    ]);
  });

  it('reloads a tab clean, raises its version and takes the new first heading', () => {
    const { tabs } = makeTabs();
    const tab = tabs.openTab('/p/a.md', diskFile('# Old'));
    tabs.updateContent(tab.id, 'mine');
    tabs.reloadContent(tab.id, diskFile('# New\n'));
    expect(tabs.find(tab.id)).toMatchObject({ content: '# New\n', isDirty: false, version: 1, lastSyncedH1: 'New' });
  });
});

describe('paths that change', () => {
  it('follows a rename of the file or of a folder holding it, and registers the new paths', () => {
    const { tabs, backend } = makeTabs();
    tabs.openTab('/p/notes/a.md', diskFile(''));
    tabs.openTab('/p/notes-old/b.md', diskFile(''));
    tabs.openTab('/p/c.md', diskFile(''));
    tabs.updatePath('/p/notes', '/p/ideas');
    tabs.updatePath('/p/c.md', '/p/d.md');
    expect(tabs.allTabs.map((tab) => tab.filePath)).toEqual(['/p/ideas/a.md', '/p/notes-old/b.md', '/p/d.md']);
    expect(names(tabs)).toEqual(['a.md', 'b.md', 'd.md']);
    expect(backend.calls.filter(([name]) => name === 'registerOpenFile').map(([, path]) => path)).toEqual([
      '/p/ideas/a.md',
      '/p/d.md',
    ]);
  });

  it('closes the tabs of a deleted entry without saving or asking', () => {
    const { tabs, backend, asked } = makeTabs();
    const a = tabs.openTab('/p/notes/a.md', diskFile(''));
    tabs.updateContent(a.id, 'unsaved');
    tabs.openTab('/p/notes.md', diskFile(''));
    expect(tabs.discardTabsUnder('/p/notes')).toBe(1);
    expect(names(tabs)).toEqual(['notes.md']);
    expect(asked).toEqual([]);
    expect(backend.count('writeFile')).toBe(0);
  });
});
