// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';

import { TabsStore } from '../../stores/documents/tabs.svelte';
import { MemoryBackend, diskFile } from '../../stores/testing/memoryBackend';
import { UnsavedChangesQueue, type UnsavedAnswer } from '../../stores/project/unsavedChanges.svelte';
import { BEFORE_DESTROY_MS, WindowClose } from './windowClose';

// The real tabs store and question queue; the writer answers through the queue.
function makeWindow(
  files: Record<string, string>,
  workspaceState: { projectDir: string | null; singleFileMode: boolean },
  saveDialog: (name: string, folder?: string, of?: string) => Promise<string | null> = async () => null,
  beforeDestroy?: () => Promise<unknown>,
) {
  const backend = new MemoryBackend(files);
  const queue = new UnsavedChangesQueue();
  let next = 0;
  const tabs = new TabsStore({ backend, ask: queue.ask, saveDialog, newId: () => `t${++next}` });
  const log: string[] = [];
  const workspace = {
    ...workspaceState,
    closeProject() {
      log.push('closeProject');
      workspace.projectDir = null;
      workspace.singleFileMode = false;
    },
  };
  const errors: unknown[][] = [];
  const told: string[][] = [];
  const close = new WindowClose({
    tabs,
    workspace,
    ask: queue.ask,
    saveLabel: () => 'Save',
    destroyWindow: async () => log.push('destroy'),
    beforeDestroy,
    declineClose: async () => log.push('decline'),
    untitledNotSaved: (name, error) => told.push([name, error]),
    notSaved: (name, error) => told.push([name, error]),
    console: { error: (...args: unknown[]) => errors.push(args) },
  });
  const open = (path: string, pane: 'pane-1' | 'pane-2' = 'pane-1') => {
    if (pane === 'pane-2') tabs.ensureSplit();
    const tab = tabs.openTabInPane(pane, path, diskFile(files[path] ?? ''))!;
    tabs.setActivePane(pane);
    return tab;
  };
  const edit = (tabId: string, text: string) => tabs.updateContent(tabId, text);
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  return { backend, queue, tabs, workspace, close, log, errors, told, open, edit, settle };
}

describe('the window close request', () => {
  it('closes at once when nothing is unsaved', async () => {
    const w = makeWindow({ '/p/a.md': 'a' }, { projectDir: '/p', singleFileMode: false });
    w.open('/p/a.md');
    expect(await w.close.onCloseRequested()).toBe(true);
    expect(w.log).toEqual(['destroy']);
  });

  it('writes what the window keeps on its own (its draft note) before it goes, and goes when that write hangs', async () => {
    const write = (done: boolean) => async () => {
      w.log.push('draft written');
      if (!done) await new Promise(() => undefined);
    };
    let w = makeWindow({ '/p/a.md': 'a' }, { projectDir: '/p', singleFileMode: false }, undefined, () => write(true)());
    expect(await w.close.onCloseRequested()).toBe(true);
    expect(w.log).toEqual(['draft written', 'destroy']);
    vi.useFakeTimers();
    try {
      w = makeWindow({ '/p/a.md': 'a' }, { projectDir: '/p', singleFileMode: false }, undefined, () => write(false)());
      const closed = w.close.onCloseRequested();
      await vi.advanceTimersByTimeAsync(0);
      // Quit or a restart asked during the wait: the window goes once, and no restart is called off.
      const again = w.close.onCloseRequested();
      await vi.advanceTimersByTimeAsync(BEFORE_DESTROY_MS);
      expect([await closed, await again]).toEqual([true, true]);
      expect(w.log).toEqual(['draft written', 'destroy']);
    } finally {
      vi.useRealTimers();
    }
  });

  it('stays when its draft note could not be written (the writer told why), and goes at the next close', async () => {
    const written = [false, true];
    const w = makeWindow({ '/p/a.md': 'a' }, { projectDir: '/p', singleFileMode: false }, undefined, async () =>
      written.shift(),
    );
    w.open('/p/a.md');
    expect(await w.close.onCloseRequested()).toBe(false);
    expect([w.log, w.close.confirmed]).toEqual([['decline'], false]);
    expect(await w.close.onCloseRequested()).toBe(true);
    expect(w.log).toEqual(['decline', 'destroy']);
  });

  it.each<[UnsavedAnswer | null, boolean]>([
    [null, false],
    ['discard', false],
    ['save', false],
    ['discard', true],
  ])(
    'keeps in a recovery copy what is typed while the window waits for its draft note; question answered %s, write hangs %s',
    async (answer, hangs) => {
      let typeNow = () => {};
      const w = makeWindow(
        { '/p/a.md': 'a', '/p/b.md': 'b' },
        { projectDir: '/p', singleFileMode: false },
        undefined,
        () => {
          typeNow();
          return hangs ? new Promise(() => undefined) : Promise.resolve();
        },
      );
      const a = w.open('/p/a.md');
      const b = w.open('/p/b.md');
      if (answer) w.edit(b.id, 'b2');
      typeNow = () => w.edit(a.id, 'typed while closing');
      // Loaded with the first editor, before anything is typed.
      await import('../documents/recoveryRules');
      vi.useFakeTimers();
      try {
        const closing = w.close.onCloseRequested();
        await vi.advanceTimersByTimeAsync(0);
        if (answer) w.queue.resolve(answer);
        await vi.advanceTimersByTimeAsync(BEFORE_DESTROY_MS);
        expect(await closing).toBe(true);
      } finally {
        vi.useRealTimers();
      }
      expect(w.log).toEqual(['destroy']);
      // Written before the window went; text the writer let go gets no copy.
      expect([w.backend.drafts.get('/p/a.md.~recovery'), w.backend.drafts.has('/p/b.md.~recovery')]).toEqual([
        'typed while closing',
        false,
      ]);
    },
  );

  it.each<[UnsavedAnswer, boolean, string[]]>([
    ['cancel', false, ['a.md', 'b.md']],
    ['discard', true, ['a.md', 'b.md']],
    ['save', true, []],
  ])(
    'asks once about every pane’s dirty tabs, and keeps a recovery copy only while the text is kept; %s',
    async (answer, closes, stillDirty) => {
      const w = makeWindow(
        { '/p/a.md': 'a', '/p/b.md': 'b', '/p/c.md': 'c' },
        { projectDir: '/p', singleFileMode: false },
      );
      w.edit(w.open('/p/a.md').id, 'a2');
      w.open('/p/c.md');
      w.edit(w.open('/p/b.md', 'pane-2').id, 'b2');
      w.backend.drafts.set('/p/a.md.~recovery', 'a2');
      w.tabs.saver.recovery.note('/p/a.md', '/p');
      const closing = w.close.onCloseRequested();
      await w.settle();
      expect(w.queue.pending).toEqual({ fileNames: 'a.md, b.md', saveLabel: 'Save' });
      w.queue.resolve(answer);
      expect(await closing).toBe(closes);
      // A window kept open says so: a restart waiting for it is called off.
      expect(w.log).toEqual(closes ? ['destroy'] : ['decline']);
      expect(w.tabs.dirtyTabs.map((tab) => tab.fileName)).toEqual(stillDirty);
      expect(w.backend.entries.get('/p/a.md')).toBe(answer === 'save' ? 'a2' : 'a');
      // "Don't Save" lets the text go: the next opening offers nothing as left by a crash.
      await w.settle();
      expect(w.backend.drafts.has('/p/a.md.~recovery')).toBe(answer === 'cancel');
    },
  );

  it('names a file open in both panes once', async () => {
    const w = makeWindow({ '/p/a.md': 'a', '/p/b.md': 'b' }, { projectDir: '/p', singleFileMode: false });
    w.edit(w.open('/p/a.md').id, 'a2');
    w.open('/p/a.md', 'pane-2');
    w.edit(w.open('/p/b.md', 'pane-2').id, 'b2');
    expect(w.tabs.dirtyTabs.map((tab) => tab.fileName)).toEqual(['a.md', 'a.md', 'b.md']);
    const closing = w.close.onCloseRequested();
    await w.settle();
    expect(w.queue.pending?.fileNames).toBe('a.md, b.md');
    w.queue.resolve('cancel');
    expect(await closing).toBe(false);
  });

  it.each<[string, string | null, boolean]>([
    ['saved where the writer chose', '/home/w/letter.md', true],
    ['kept open when the Save dialog is cancelled', null, false],
    ['kept open, and the writer told, when the write there fails', '/home/w/pipe.md', false],
  ])(
    'asks where an untitled file goes rather than hide its text in the program’s cache: %s',
    async (what, chosen, closes) => {
      const scratch = '/c/kestrane_scratch_1.md';
      const asked: string[] = [];
      const w = makeWindow(
        { [scratch]: '', '/p/a.md': 'a' },
        { projectDir: '/p', singleFileMode: false },
        async (name, _folder, of) => {
          // The dialog names the tab it asks for, and that tab is shown behind it.
          asked.push(`${name} of ${of}, shown ${w.tabs.activeTab?.fileName}`);
          return chosen;
        },
      );
      w.backend.failWrites.add('/home/w/pipe.md');
      w.edit(w.open(scratch).id, 'Words never saved');
      w.edit(w.open('/p/a.md').id, 'a2');
      const closing = w.close.onCloseRequested();
      await w.settle();
      w.queue.resolve('save');
      expect(await closing).toBe(closes);
      expect(asked).toEqual(['Untitled.md of Untitled, shown Untitled']);
      // Saved elsewhere, its empty place in the program's cache goes.
      expect(w.backend.entries.get(scratch)).toBe(closes ? undefined : '');
      if (closes) expect(w.backend.entries.get(chosen as string)).toBe('Words never saved');
      expect(w.tabs.dirtyTabs.map((tab) => tab.fileName)).toEqual(closes ? [] : ['Untitled', 'a.md']);
      expect(w.told.map(([name]) => name)).toEqual(what.includes('fails') ? ['Untitled'] : []);
    },
  );

  it('stays open when one of the saves fails, with the other tab saved', async () => {
    const w = makeWindow({ '/p/a.md': 'a', '/p/b.md': 'b' }, { projectDir: '/p', singleFileMode: false });
    w.edit(w.open('/p/a.md').id, 'a2');
    w.edit(w.open('/p/b.md').id, 'b2');
    w.backend.failWrites.add('/p/b.md');
    const closing = w.close.onCloseRequested();
    await w.settle();
    w.queue.resolve('save');
    expect(await closing).toBe(false);
    expect(w.log).toEqual(['decline']);
    expect(w.tabs.dirtyTabs.map((tab) => tab.fileName)).toEqual(['b.md']);
    expect(w.backend.entries.get('/p/a.md')).toBe('a2');
    // The writer is told which file stayed unsaved, and why.
    expect(w.told).toEqual([['b.md', 'IO error: write /p/b.md.kestrane-tmp: No space left on device']]);
  });

  it.each([
    ['saved there, the window closes with nothing more asked', '/home/w/words.md', [], ['destroy']],
    ['cancelled, the window asks about the text, kept on Cancel', null, ['Untitled'], ['decline']],
  ])('a close request while a Save dialog is open waits for it: %s', async (_name, chosen, asked, after) => {
    const scratch = '/c/kestrane_scratch_1.md';
    let answer: (path: string | null) => void = () => {};
    let dialogs = 0;
    const w = makeWindow({ [scratch]: '' }, { projectDir: null, singleFileMode: true }, () => {
      dialogs++;
      return new Promise((resolve) => (answer = resolve));
    });
    const tab = w.open(scratch);
    w.edit(tab.id, 'Words');
    // The writer's own Save As is open when Quit comes, then Ctrl+W.
    const saving = w.tabs.saveTabAs(tab.id);
    const closing = w.close.onCloseRequested();
    await w.close.closeTab();
    await w.settle();
    expect([w.queue.pending, dialogs, w.log]).toEqual([null, 1, []]);
    answer(chosen);
    await saving;
    await w.settle();
    expect(w.queue.pending?.fileNames.split(', ') ?? []).toEqual(asked);
    w.queue.resolve('cancel');
    expect(await closing).toBe(chosen !== null);
    expect([dialogs, w.log]).toEqual([1, after]);
    expect(w.tabs.dirtyTabs.map((dirty) => dirty.doc.text)).toEqual(chosen ? [] : ['Words']);
    if (chosen) expect(w.backend.entries.get(chosen)).toBe('Words');
  });

  it('stays open when text was typed while the saves ran', async () => {
    const w = makeWindow({ '/p/a.md': 'a' }, { projectDir: '/p', singleFileMode: false });
    const tab = w.open('/p/a.md');
    w.edit(tab.id, 'a2');
    w.backend.duringWrite = () => w.edit(tab.id, 'a3');
    const closing = w.close.onCloseRequested();
    await w.settle();
    w.queue.resolve('save');
    expect(await closing).toBe(false);
    expect(w.tabs.find(tab.id)?.isDirty).toBe(true);
  });

  it('goes on with a close request that came while close-tab asked, and adds no question while one is on', async () => {
    const w = makeWindow({ '/p/a.md': 'a', '/p/b.md': 'b' }, { projectDir: '/p', singleFileMode: false });
    w.edit(w.open('/p/b.md').id, 'b2');
    w.edit(w.open('/p/a.md').id, 'a2');
    const closingTab = w.close.closeTab();
    await w.settle();
    // The tab's question is answered first; the window's close then asks about what is left.
    const closing = w.close.onCloseRequested();
    await w.settle();
    expect(w.queue.pending?.fileNames).toBe('a.md');
    w.queue.resolve('save');
    await closingTab;
    await w.settle();
    expect([w.backend.entries.get('/p/a.md'), w.queue.pending?.fileNames, w.log]).toEqual(['a2', 'b.md', []]);

    // A request while the window's own question is on is answered by that question.
    const again = w.close.onCloseRequested();
    await w.settle();
    expect(w.log).toEqual([]);
    w.queue.resolve('discard');
    expect([await closing, await again]).toEqual([true, true]);
    expect(w.log).toEqual(['destroy']);
  });

  it('stays open and says so when the handling fails, even when the shell cannot be told', async () => {
    const w = makeWindow({ '/p/a.md': 'a' }, { projectDir: '/p', singleFileMode: false });
    w.edit(w.open('/p/a.md').id, 'a2');
    const close = new WindowClose({
      tabs: w.tabs,
      workspace: w.workspace,
      ask: async () => {
        throw new Error('no dialog');
      },
      saveLabel: () => 'Save',
      destroyWindow: async () => w.log.push('destroy'),
      declineClose: async () => {
        w.log.push('decline');
        throw new Error('bridge gone');
      },
      console: { error: (...args: unknown[]) => w.errors.push(args) },
    });
    expect(await close.onCloseRequested()).toBe(false);
    expect(w.log).toEqual(['decline']);
    expect(w.errors.map(([text]) => text)).toEqual([
      '[lifecycle] close-request handling failed:',
      '[lifecycle] could not tell the shell the window stays:',
    ]);
  });
});

describe('the close-tab command', () => {
  it.each([
    ['a project window stays open with its project', { projectDir: '/p', singleFileMode: false }, []],
    ['single-file mode returns to the welcome screen', { projectDir: null, singleFileMode: true }, ['closeProject']],
    ['a window with neither closes', { projectDir: null, singleFileMode: false }, ['destroy']],
  ])('closing the last tab: %s', async (_name, state, expected) => {
    const w = makeWindow({ '/p/a.md': 'a' }, state);
    w.open('/p/a.md');
    await w.close.closeTab();
    expect(w.tabs.allTabs).toEqual([]);
    expect(w.log).toEqual(expected);
  });

  it('closes the window when the active pane has no tab and nothing is unsaved', async () => {
    const w = makeWindow({}, { projectDir: '/p', singleFileMode: false });
    await w.close.closeTab();
    expect(w.log).toEqual(['destroy']);
  });

  it('asks before closing the window over another pane’s unsaved text', async () => {
    const w = makeWindow({ '/p/a.md': 'a' }, { projectDir: '/p', singleFileMode: false });
    w.edit(w.open('/p/a.md', 'pane-2').id, 'a2');
    w.tabs.setActivePane('pane-1');
    const closing = w.close.closeTab();
    await w.settle();
    expect(w.queue.pending?.fileNames).toBe('a.md');
    w.queue.resolve('cancel');
    await closing;
    expect(w.log).toEqual([]);
    expect(w.tabs.dirtyTabs).toHaveLength(1);
  });

  it('asks before leaving single-file mode over another pane’s unsaved text', async () => {
    const w = makeWindow({ '/c/a.md': 'a', '/c/b.md': 'b' }, { projectDir: null, singleFileMode: true });
    w.edit(w.open('/c/b.md', 'pane-2').id, 'b2');
    w.open('/c/a.md');
    const closing = w.close.closeTab();
    await w.settle();
    expect(w.queue.pending?.fileNames).toBe('b.md');
    w.queue.resolve('cancel');
    await closing;
    expect(w.log).toEqual([]);
    expect(w.tabs.allTabs.map((tab) => tab.fileName)).toEqual(['b.md']);
  });

  it('keeps a dirty tab on Cancel, and a second close-tab meanwhile does nothing', async () => {
    const w = makeWindow({ '/p/a.md': 'a' }, { projectDir: null, singleFileMode: false });
    w.edit(w.open('/p/a.md').id, 'a2');
    const first = w.close.closeTab();
    await w.settle();
    await w.close.closeTab();
    expect(w.queue.pending).toEqual({ fileNames: 'a.md', saveLabel: 'Save' });
    w.queue.resolve('cancel');
    await first;
    expect(w.tabs.allTabs).toHaveLength(1);
    expect(w.log).toEqual([]);
  });
});
