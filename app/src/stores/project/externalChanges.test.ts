// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';

import { dispatch, listen, resetListeners } from '../../lib/ipc/events';
import { ExternalChanges } from './externalChanges.svelte';
import { i18n } from '../../lib/i18n';
import { FileTreeStore } from './fileTree.svelte';
import { NoticeStore } from '../notices/notices.svelte';
import { TabsStore } from '../documents/tabs.svelte';
import { MemoryBackend, diskFile, versionOf } from '../testing/memoryBackend';
import { UnsavedChangesQueue } from './unsavedChanges.svelte';
import { followOtherWindowMove } from './followMoves';
import type { FileEntry } from '../../lib/ipc/bindings';

async function setup(
  files: Record<string, string | null>,
  written: (readonly string[] | null)[] = [],
  saveAs: string | null = null,
) {
  const backend = new MemoryBackend(files);
  let next = 0;
  const tabs = new TabsStore({
    backend,
    ask: async () => 'cancel',
    saveDialog: async () => saveAs,
    newId: () => `t${++next}`,
  });
  const tree = new FileTreeStore(backend, {
    view: { sort_mode: 'name-asc', show_hidden_files: false, wrap_file_names: false, sidebar_font_size: 14 },
    load: async () => undefined,
    writeView: async () => undefined,
  });
  const notices = new NoticeStore();
  const external = new ExternalChanges({
    backend,
    tabs,
    tree,
    notices,
    listen,
    now: () => new Date(2026, 0, 2, 3, 4, 5).getTime(),
    filesWritten: (paths) => void written.push(paths),
  });
  await tree.open('/p');
  tree.listeners = { listed: (folder, entries) => void external.checkOpenFiles(folder, entries) };
  return { backend, tabs, tree, notices, external };
}

describe('files a restore or a sync changed', () => {
  it('reach the open documents of those files once: a clean tab shows the new text, a dirty one asks', async () => {
    const { backend, tabs, external } = await setup({
      '/p/clean.md': 'old',
      '/p/dirty.md': 'old',
      '/p/same.md': 'same',
    });
    tabs.openTab('/p/clean.md', diskFile('old'));
    tabs.updateContent(tabs.openTab('/p/dirty.md', diskFile('old')).id, 'typed');
    tabs.openTab('/p/same.md', diskFile('same'));
    backend.put('/p/clean.md', 'from server');
    backend.put('/p/dirty.md', 'from server');
    backend.put('/p/closed.md', 'from server');
    backend.calls.length = 0;
    // Relative to the project, or absolute, as the back end's records say.
    await external.filesChanged('/p', ['clean.md', '/p/dirty.md', 'closed.md', '/p/clean.md']);
    expect(tabs.findByPath('/p/clean.md')?.content).toBe('from server');
    expect(tabs.findByPath('/p/dirty.md')?.content).toBe('typed');
    expect(external.conflicts).toEqual(['/p/dirty.md']);
    expect(backend.calls).toEqual([
      ['readFile', '/p/clean.md'],
      ['readFile', '/p/dirty.md'],
    ]);

    // Without a list (the command failed part-way) every open document is compared with its file.
    backend.put('/p/same.md', 'changed too');
    await external.filesChanged('/p', null);
    expect(tabs.findByPath('/p/same.md')?.content).toBe('changed too');
    expect(tabs.findByPath('/p/clean.md')?.version).toBe(1);
  });

  it('tell the editors which files were written, so the pictures among them show as they are now', async () => {
    const written: (readonly string[] | null)[] = [];
    const { external } = await setup({ '/p/a.md': 'a' }, written);
    await external.filesChanged('/p', ['a.md', '.kestrane/images/paste-1.png', '/p/图/灯塔.JPG', '/p/a.md']);
    await external.filesChanged('/p', null);
    expect(written).toEqual([['/p/a.md', '/p/.kestrane/images/paste-1.png', '/p/图/灯塔.JPG'], null]);
  });
});

describe('a file changed outside', () => {
  it('reloads every clean tab of the file, and lists its folder again', async () => {
    const { backend, tabs, external } = await setup({ '/p/a.md': 'old' });
    tabs.openTab('/p/a.md', diskFile('old'));
    tabs.toggleSplit();
    tabs.openTabInPane('pane-2', '/p/a.md', diskFile('old'));
    backend.put('/p/a.md', 'theirs');
    backend.calls.length = 0;
    await external.onFileChanged('/p/a.md', versionOf('theirs'));
    expect(tabs.findAllByPath('/p/a.md').map((tab) => [tab.content, tab.isDirty, tab.version])).toEqual([
      ['theirs', false, 1],
      ['theirs', false, 1],
    ]);
    expect(backend.calls.map(([name, path]) => `${name} ${path}`)).toEqual(['readFile /p/a.md', 'listDirectory /p']);
    expect(external.conflictPath).toBeNull();
  });

  it('takes a report of the version the document already holds as old news, whatever the text', async () => {
    const { backend, tabs, external } = await setup({ '/p/a.md': 'restored' });
    const tab = tabs.openTab('/p/a.md', diskFile('old'));
    backend.put('/p/a.md', 'restored');
    await external.onFileChanged('/p/a.md', versionOf('restored'));
    expect([tab.content, tab.version]).toEqual(['restored', 1]);
    // A second report of the same version: the view, its caret and its undo
    // history stay, nothing is read or rebuilt.
    backend.calls.length = 0;
    await external.onFileChanged('/p/a.md', versionOf('restored'));
    tabs.updateContent(tab.id, 'typed after the reload');
    await external.onFileChanged('/p/a.md', versionOf('restored'));
    expect([tab.content, tab.version, tab.isDirty]).toEqual(['typed after the reload', 1, true]);
    expect(external.conflicts).toEqual([]);
    expect(backend.count('readFile')).toBe(0);
  });

  it('keeps a clean tab as it is when the file holds the text it shows', async () => {
    const { backend, tabs, external } = await setup({ '/p/a.md': 'same' });
    const tab = tabs.openTab('/p/a.md', { text: 'same', encoding: 'UTF-8', version: 'before a touch' });
    await external.onFileChanged('/p/a.md', versionOf('same'));
    expect([tab.content, tab.version, tab.doc.diskVersion]).toEqual(['same', 0, versionOf('same')]);
    expect(backend.count('readFile')).toBe(1);
  });

  it('asks about dirty files one at a time, in arrival order, once per file', async () => {
    const { backend, tabs, external } = await setup({ '/p/a.md': '', '/p/b.md': '', '/p/c.md': '' });
    tabs.updateContent(tabs.openTab('/p/a.md', diskFile('')).id, 'mine a');
    tabs.updateContent(tabs.openTab('/p/b.md', diskFile('')).id, 'mine b');
    tabs.updateContent(tabs.openTab('/p/c.md', diskFile('')).id, 'mine c');
    backend.put('/p/a.md', 'theirs a');
    backend.put('/p/b.md', 'theirs b');
    await external.onFileChanged('/p/a.md', versionOf('theirs a'));
    await external.onFileChanged('/p/b.md', versionOf('theirs b'));
    await external.onFileChanged('/p/a.md', versionOf('theirs a'));
    // A late report of a version the document already holds asks nothing.
    await external.onFileChanged('/p/c.md', versionOf(''));
    expect(external.conflicts).toEqual(['/p/a.md', '/p/b.md']);
    expect(tabs.findByPath('/p/a.md')?.content).toBe('mine a');
  });

  it('"Load Theirs" replaces the text and cleans the tab; "Keep Mine" keeps theirs as a copy and writes mine', async () => {
    const { backend, tabs, external, notices } = await setup({ '/p/a.md': '', '/p/b.md': '' });
    tabs.updateContent(tabs.openTab('/p/a.md', diskFile('')).id, 'mine a');
    tabs.updateContent(tabs.openTab('/p/b.md', diskFile('')).id, 'mine b');
    backend.put('/p/a.md', 'theirs a');
    backend.put('/p/b.md', 'theirs b');
    await external.onFileChanged('/p/a.md', versionOf('theirs a'));
    await external.onFileChanged('/p/b.md', versionOf('theirs b'));
    await external.loadTheirs('/p/a.md');
    expect(external.conflictPath).toBe('/p/b.md');
    backend.calls.length = 0;
    await external.keepMine('/p/b.md');
    expect(external.conflictPath).toBeNull();
    expect(tabs.allTabs.map((tab) => [tab.content, tab.isDirty])).toEqual([
      ['theirs a', false],
      ['mine b', false],
    ]);
    // The outside version is kept beside the file before the writer's text goes over it.
    const copy = '/p/b (outside 2026-01-02 03-04-05).md';
    expect(backend.calls.filter(([name]) => name === 'writeFile')).toEqual([
      ['writeFile', copy, 'theirs b'],
      ['writeFile', '/p/b.md', 'mine b'],
    ]);
    expect(notices.items.map((notice) => notice.text)).toEqual([
      'The outside version of b.md was kept as “b (outside 2026-01-02 03-04-05).md” in the same folder.',
    ]);
  });

  it('keeps the outside version in the recovery copy with the unsaved text until the writer answers, then the text alone', async () => {
    const { backend, tabs, external } = await setup({ '/p/a.md': 'One.\n\nTwo.\n' });
    const tab = tabs.openTab('/p/a.md', diskFile('One.\n\nTwo.\n'));
    tabs.updateContent(tab.id, 'One.\n\nTwo.\n\nMine.\n');
    const copy = () => backend.drafts.get('/p/a.md.~recovery');
    // Another computer's change reaches the file while the typing is unsaved (a sync brought it).
    backend.put('/p/a.md', 'Theirs.\n\nOne.\n\nTwo.\n');
    await external.onFileChanged('/p/a.md', versionOf('Theirs.\n\nOne.\n\nTwo.\n'));
    expect(external.conflictPath).toBe('/p/a.md');
    // Written at once, not with the next typing: a crash before the answer keeps both.
    await vi.waitFor(() => expect(copy()).toBe('Theirs.\n\nOne.\n\nTwo.\n\nMine.\n'), { timeout: 10_000 });
    // A save refused meanwhile (the question still waits) and more typing keep it so.
    tabs.updateContent(tab.id, 'One.\n\nTwo.\n\nMine. More.\n');
    expect((await tabs.saver.save(tabs.findByPath('/p/a.md')!.doc)).ok).toBe(false);
    await tabs.saver.recovery.write(tabs.findByPath('/p/a.md')!.doc, () => true);
    expect(copy()).toBe('Theirs.\n\nOne.\n\nTwo.\n\nMine. More.\n');

    // Answered: the file's text is known again, and the copy holds the text alone.
    await external.loadTheirs('/p/a.md');
    const doc = tabs.findByPath('/p/a.md')!.doc;
    tabs.updateContent(tab.id, 'Theirs, then mine.\n');
    await tabs.saver.recovery.write(doc, () => true);
    expect(copy()).toBe('Theirs, then mine.\n');
    // So after a later change of the file's state that is no outside version (gone, say).
    tabs.markDirty(tab.id);
    await tabs.saver.recovery.write(doc, () => true);
    expect(copy()).toBe('Theirs, then mine.\n');
  });

  it.each([
    // Answered: the file holds the writer's text (theirs kept beside it), nothing is left to recover.
    ['Keep Mine', 'keep', undefined],
    // Answered: the file's text replaces the typing (one Ctrl+Z away while the tab is open).
    ['Load Theirs', 'theirs', undefined],
    // Still asked: the copy holds the newest outside text with the typing, over the text it was typed over.
    ['a second outside change', 'again', 'Second.\n\nOne.\n\nMine.\n'],
    // Let go by the writer: no copy is offered later.
    ['the tab closed without saving', 'discard', undefined],
  ] as const)(
    'before the answer, the copy holding both texts follows the writer’s next step: %s',
    async (_, step, left) => {
      const { backend, tabs, external } = await setup({ '/p/a.md': 'One.\n' });
      const tab = tabs.openTab('/p/a.md', diskFile('One.\n'));
      tabs.updateContent(tab.id, 'One.\n\nMine.\n');
      const copy = () => backend.drafts.get('/p/a.md.~recovery');
      const change = async (text: string) => {
        backend.put('/p/a.md', text);
        await external.onFileChanged('/p/a.md', versionOf(text));
      };
      await change('Theirs.\n\nOne.\n');
      await vi.waitFor(() => expect(copy()).toBe('Theirs.\n\nOne.\n\nMine.\n'), { timeout: 10_000 });
      if (step === 'keep') await external.keepMine('/p/a.md');
      else if (step === 'theirs') await external.loadTheirs('/p/a.md');
      else if (step === 'again') await change('Second.\n\nOne.\n');
      else tabs.discardTab(tab.id);
      await tabs.saver.recovery.settled();
      await vi.waitFor(() => expect(copy()).toBe(left), { timeout: 10_000 });
      if (step === 'keep') expect(backend.entries.get('/p/a.md')).toBe('One.\n\nMine.\n');
    },
  );

  it.each(['the tab closed', 'every tab closed', 'another tab saved as the file'] as const)(
    'a copy written while the text was unsaved goes when the typing is undone to the file’s text and then %s before the next copy',
    async (close) => {
      const { backend, tabs } = await setup({ '/p/a.md': 'One.\n', '/p/b.md': 'Bee.\n' }, [], '/p/a.md');
      const tab = tabs.openTab('/p/a.md', diskFile('One.\n'));
      tabs.updateContent(tab.id, 'One.\n\nMine.\n');
      const copy = () => backend.drafts.get('/p/a.md.~recovery');
      const doc = tabs.findByPath('/p/a.md')!.doc;
      await tabs.saver.recovery.write(doc, () => true);
      expect(copy()).toBe('One.\n\nMine.\n');
      // Undone in the editor back to the file's text.
      doc.edit(null, 'One.\n');
      expect(doc.dirty).toBe(false);
      // Else a later opening of the project offers the copy as text a crash left.
      if (close === 'the tab closed') expect(await tabs.closeTab(tab.id)).toBe(true);
      else if (close === 'every tab closed') tabs.closeAll();
      else {
        const other = tabs.openTab('/p/b.md', diskFile('Bee.\n'));
        expect((await tabs.saveTabAs(other.id))?.ok).toBe(true);
        expect([tabs.allTabs.length, backend.entries.get('/p/a.md')]).toEqual([1, 'Bee.\n']);
      }
      await tabs.saver.recovery.settled();
      await vi.waitFor(() => expect(copy()).toBeUndefined());
    },
  );

  it('"Keep Mine" twice in one second keeps both outside versions, each under a name of its own', async () => {
    const { backend, tabs, external, notices } = await setup({ '/p/b.md': '' });
    const tab = tabs.openTab('/p/b.md', diskFile(''));
    const copy = '/p/b (outside 2026-01-02 03-04-05).md';
    // A file of that name the writer has edited since is no copy to write over.
    backend.put('/p/b (outside 2026-01-02 03-04-05 2).md', 'the writer’s notes');
    for (const [mine, theirs] of [
      ['mine 1', 'theirs 1'],
      ['mine 2', 'theirs 2'],
    ]) {
      tabs.updateContent(tab.id, mine);
      backend.put('/p/b.md', theirs);
      await external.onFileChanged('/p/b.md', versionOf(theirs));
      await external.keepMine('/p/b.md');
      expect(backend.entries.get('/p/b.md')).toBe(mine);
    }
    expect(backend.entries.get(copy)).toBe('theirs 1');
    expect(backend.entries.get('/p/b (outside 2026-01-02 03-04-05 2).md')).toBe('the writer’s notes');
    expect(backend.entries.get('/p/b (outside 2026-01-02 03-04-05 3).md')).toBe('theirs 2');
    expect(notices.items.map((notice) => notice.text).at(-1)).toBe(
      'The outside version of b.md was kept as “b (outside 2026-01-02 03-04-05 3).md” in the same folder.',
    );
  });

  it('"Keep Mine" of a file whose name is as long as a name can be keeps the outside version under a shorter name', async () => {
    // 255 bytes: the most a file system takes for a name.
    const path = `/p/${'长'.repeat(84)}.md`;
    const { backend, tabs, external, notices } = await setup({ [path]: '' });
    const write = backend.writeFile;
    backend.writeFile = (file, ...rest) =>
      new TextEncoder().encode(file.slice(file.lastIndexOf('/') + 1)).length > 255
        ? Promise.resolve({ status: 'error', error: 'File name too long' })
        : write(file, ...rest);
    tabs.updateContent(tabs.openTab(path, diskFile('')).id, 'mine');
    backend.put(path, 'theirs');
    await external.onFileChanged(path, versionOf('theirs'));
    await external.keepMine(path);
    expect(backend.entries.get(path)).toBe('mine');
    const copies = [...backend.entries.keys()].filter((file) => file.includes(' (outside '));
    expect(copies).toEqual([`/p/${'长'.repeat(74)} (outside 2026-01-02 03-04-05).md`]);
    expect(backend.entries.get(copies[0])).toBe('theirs');
    expect(notices.items.map((notice) => notice.text).at(-1)).toContain('(outside 2026-01-02 03-04-05).md');
  });

  it('asks when a save finds the file changed on disk, and writes nothing until the writer chose', async () => {
    const { backend, tabs, external } = await setup({ '/p/a.md': 'old' });
    const tab = tabs.openTab('/p/a.md', diskFile('old'));
    tabs.updateContent(tab.id, 'mine');
    // Changed by another program; its report has not come yet.
    backend.put('/p/a.md', 'theirs');
    await tabs.saveTab(tab.id);
    expect(backend.entries.get('/p/a.md')).toBe('theirs');
    expect([tab.content, tab.isDirty]).toEqual(['mine', true]);
    expect(external.conflictPath).toBe('/p/a.md');
    // The report comes late: still one question.
    await external.onFileChanged('/p/a.md', versionOf('theirs'));
    expect(external.conflicts).toEqual(['/p/a.md']);
    // The file read for the recovery copy.
    await vi.waitFor(() => expect(tab.doc.outside?.text).toBe('theirs'));

    // Another change after the writer read the question: "Keep Mine" writes over what it saw only.
    const read = backend.readFile;
    backend.readFile = async (path) => {
      const answer = await read(path);
      backend.put('/p/a.md', 'theirs again');
      return answer;
    };
    await external.keepMine('/p/a.md');
    backend.readFile = read;
    expect(backend.entries.get('/p/a.md')).toBe('theirs again');
    expect([tab.content, tab.isDirty]).toEqual(['mine', true]);
    expect(external.conflictPath).toBe('/p/a.md');
  });

  it.each([
    ['its report comes after the refusal', true],
    // Written by another window's own save, say, whose word of it is lost.
    ['no report comes', false],
  ] as const)(
    'a save that finds the file changed before its report keeps both texts in the recovery copy: %s',
    async (_, reported) => {
      const { backend, tabs, external } = await setup({ '/p/a.md': 'One.\n' });
      const tab = tabs.openTab('/p/a.md', diskFile('One.\n'));
      tabs.updateContent(tab.id, 'One.\n\nMine.\n');
      const copy = () => backend.drafts.get('/p/a.md.~recovery');
      backend.put('/p/a.md', 'Theirs.\n\nOne.\n');
      // Ctrl+S, an autosave, an export or a snapshot: refused, and the question asked.
      await tabs.saveTab(tab.id);
      expect(external.conflicts).toEqual(['/p/a.md']);
      if (reported) await external.onFileChanged('/p/a.md', versionOf('Theirs.\n\nOne.\n'));
      // Else a crash before the answer brings back the typing alone, and its save goes over theirs.
      await vi.waitFor(() => expect(copy()).toBe('Theirs.\n\nOne.\n\nMine.\n'), { timeout: 10_000 });
      expect(external.conflicts).toEqual(['/p/a.md']);
      expect([tab.content, backend.entries.get('/p/a.md')]).toEqual(['One.\n\nMine.\n', 'Theirs.\n\nOne.\n']);

      // Answered: the copy holds the text alone again.
      await external.keepMine('/p/a.md');
      await tabs.saver.recovery.settled();
      await vi.waitFor(() => expect(copy()).toBeUndefined());
      expect(backend.entries.get('/p/a.md')).toBe('One.\n\nMine.\n');
    },
  );

  it('"Keep Mine" whose save fails leaves the outside version out of the recovery copy: it is kept beside the file', async () => {
    const { backend, tabs, external } = await setup({ '/p/a.md': 'One.\n' });
    const tab = tabs.openTab('/p/a.md', diskFile('One.\n'));
    tabs.updateContent(tab.id, 'One.\n\nMine.\n');
    const copy = () => backend.drafts.get('/p/a.md.~recovery');
    backend.put('/p/a.md', 'Theirs.\n\nOne.\n');
    await external.onFileChanged('/p/a.md', versionOf('Theirs.\n\nOne.\n'));
    await vi.waitFor(() => expect(copy()).toBe('Theirs.\n\nOne.\n\nMine.\n'), { timeout: 10_000 });
    backend.failWrites.add('/p/a.md');
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await external.keepMine('/p/a.md');
    await tabs.saver.recovery.settled();
    // A crash now brings back the text the writer chose, not theirs put into it again.
    await vi.waitFor(() => expect(copy()).toBe('One.\n\nMine.\n'));
    expect([tab.isDirty, backend.entries.get('/p/a (outside 2026-01-02 03-04-05).md')]).toEqual([
      true,
      'Theirs.\n\nOne.\n',
    ]);
    // A change made outside after the answer is kept in the copy with the writer's text until asked about.
    backend.put('/p/a.md', 'Theirs.\n\nOne.\n\nMore.\n');
    await external.onFileChanged('/p/a.md', versionOf('Theirs.\n\nOne.\n\nMore.\n'));
    await tabs.saver.recovery.settled();
    await vi.waitFor(() => expect(copy()).toContain('More.'));
    expect([copy()?.includes('Mine.'), copy()?.includes('Theirs.')]).toEqual([true, false]);
  });

  it('asks instead of dropping an outside change that arrives while the writer types during its read', async () => {
    const { backend, tabs, external } = await setup({ '/p/a.md': 'old' });
    const tab = tabs.openTab('/p/a.md', diskFile('old'));
    backend.put('/p/a.md', 'theirs');
    const read = backend.readFile;
    backend.readFile = async (path) => {
      const answer = await read(path);
      tabs.updateContent(tab.id, 'old and typed');
      return answer;
    };
    await external.onFileChanged('/p/a.md', versionOf('theirs'));
    expect(external.conflictPath).toBe('/p/a.md');
    expect([tab.content, tab.isDirty]).toEqual(['old and typed', true]);
    // A save now would overwrite the outside change unasked; the question comes first.
  });

  it("never asks about the window's own writes: two saves of one file at once, or a report read across a save", async () => {
    const { backend, tabs, external } = await setup({ '/p/a.md': 'old' });
    const tab = tabs.openTab('/p/a.md', diskFile('old'));
    tabs.updateContent(tab.id, 'mine');
    // The save before a close and an autosave of the same text, both asked
    // for before either answers: the second starts from the first's version.
    const [first, second] = await Promise.all([tabs.saver.save(tab.doc), tabs.saver.save(tab.doc)]);
    expect([first.ok, second.ok]).toEqual([true, true]);
    expect([backend.entries.get('/p/a.md'), tab.isDirty, tab.doc.diskVersion]).toEqual([
      'mine',
      false,
      versionOf('mine'),
    ]);
    expect(external.conflicts).toEqual([]);

    // A late report of an earlier version whose read crosses a save of typed
    // text: the read meets the file before the write and the save answers
    // first, or after it and the read answers first.
    const crossings: Record<
      string,
      (path: string, read: MemoryBackend['readFile']) => ReturnType<MemoryBackend['readFile']>
    > = {
      'read before the write': async (path, read) => {
        const answer = await read(path);
        await tabs.saver.save(tab.doc);
        return answer;
      },
      'read after the write': async (path, read) => {
        const write = backend.writeFile;
        let release = () => {};
        const held = new Promise<void>((resolve) => (release = resolve));
        backend.writeFile = async (...args) => {
          backend.writeFile = write;
          const answer = await write(...args);
          await held;
          return answer;
        };
        void tabs.saver.save(tab.doc);
        await vi.waitFor(() => expect(backend.entries.get(path)).toBe(tab.content));
        const answer = await read(path);
        setTimeout(release, 0);
        return answer;
      },
    };
    for (const [name, crossing] of Object.entries(crossings)) {
      tabs.updateContent(tab.id, `typed, ${name}`);
      const read = backend.readFile;
      backend.readFile = (path) => {
        backend.readFile = read;
        return crossing(path, read);
      };
      await external.onFileChanged('/p/a.md', versionOf('old'));
      await tabs.saver.settled(tab.doc);
      expect([name, tab.content, tab.isDirty, backend.entries.get('/p/a.md')]).toEqual([
        name,
        `typed, ${name}`,
        false,
        `typed, ${name}`,
      ]);
      expect(external.conflicts).toEqual([]);
    }

    // A real change outside is still asked about.
    tabs.updateContent(tab.id, 'mine again');
    backend.put('/p/a.md', 'theirs');
    await external.onFileChanged('/p/a.md', versionOf('theirs'));
    expect(external.conflicts).toEqual(['/p/a.md']);
  });

  it('shows a failed "Keep Mine" and leaves the tab dirty', async () => {
    const { backend, tabs, external, notices } = await setup({ '/p/a.md': '' });
    tabs.updateContent(tabs.openTab('/p/a.md', diskFile('')).id, 'mine');
    backend.failWrites.add('/p/a.md');
    vi.spyOn(console, 'error').mockImplementationOnce(() => undefined);
    await external.onFileChanged('/p/a.md', 'a version of someone else');
    await external.keepMine('/p/a.md');
    expect(tabs.findByPath('/p/a.md')?.isDirty).toBe(true);
    expect(notices.items.map((notice) => notice.text)).toEqual(['Could not save a.md; your changes are still open.']);
  });
});

describe('a folder moved in another window', () => {
  it('leaves the typing of a chapter open here and takes the links that window writes, with no question', async () => {
    const before = '# 一\n\n![灯塔](../images/灯塔.png)\n';
    const { backend, tabs, tree, external } = await setup({
      '/p/images/灯塔.png': 'png',
      '/p/第一卷/一.md': before,
      '/p/第二卷': null,
    });
    external.followRename = (from, to) => followOtherWindowMove({ backend, tree, tabs }, from, to);
    const tab = tabs.openTab('/p/第一卷/一.md', diskFile(before));
    tabs.updateContent(tab.id, `${before}新的一句。\n`);

    // The other window moves the volume, tells every window, and writes the chapter's links anew.
    await backend.moveItem('/p/第一卷', '/p/第二卷');
    const renamed = external.onFileRenamed({ old_path: '/p/第一卷', new_path: '/p/第二卷/第一卷' });
    const path = '/p/第二卷/第一卷/一.md';
    const relinked = '# 一\n\n![灯塔](../../images/灯塔.png)\n';
    await backend.writeFile(path, relinked, versionOf(before));
    await Promise.all([renamed, external.onFileChanged(path, versionOf(relinked))]);

    expect(external.conflicts).toEqual([]);
    const doc = tabs.documents.get(path)!;
    expect(doc).toMatchObject({ text: `${relinked}新的一句。\n`, dirty: true, diskVersion: versionOf(relinked) });
    // Saved, the file holds both, over the version the other window wrote.
    expect((await tabs.saver.save(doc)).ok).toBe(true);
    expect(backend.entries.get(path)).toBe(`${relinked}新的一句。\n`);
  });
});

describe('other changes', () => {
  it('lists again only folders listed before', async () => {
    const { backend, tree, external } = await setup({ '/p/notes/a.md': '', '/p/ideas/b.md': '' });
    await tree.expandFolder('/p/notes');
    backend.calls.length = 0;
    await external.onDirectoryChanged('/p/ideas');
    await external.onDirectoryChanged('/p/notes');
    expect(backend.calls.map(([, path]) => path)).toEqual(['/p/notes']);
  });

  it('follows a rename from another window, also for a folder and a queued question', async () => {
    const { backend, tabs, external } = await setup({ '/p/notes/a.md': '' });
    tabs.updateContent(tabs.openTab('/p/notes/a.md', diskFile('')).id, 'mine');
    backend.put('/p/notes/a.md', 'theirs');
    await external.onFileChanged('/p/notes/a.md', versionOf('theirs'));
    await external.onFileRenamed({ old_path: '/p/notes', new_path: '/p/ideas' });
    expect(tabs.allTabs.map((tab) => tab.filePath)).toEqual(['/p/ideas/a.md']);
    expect(external.conflictPath).toBe('/p/ideas/a.md');
  });

  it('takes a file another window renamed, found gone before the word of it came, for no file deleted', async () => {
    for (const [renamed, open, moved] of [
      ['/p/a.md', '/p/a.md', '/p/b.md'],
      ['/p/notes', '/p/notes/a.md', '/p/ideas/a.md'],
    ]) {
      const { backend, tabs, tree, notices, external } = await setup({ [open]: 'text' });
      tabs.openTab(open, diskFile('text'));
      backend.remove(open);
      backend.put(moved, 'text');
      backend.renamed.set(open, moved);
      await external.checkOpenFiles(tree.dirPath!, []);
      await external.onDirectoryChanged(open.slice(0, open.lastIndexOf('/')));
      expect(notices.items, renamed).toEqual([]);
      await external.onFileRenamed({ old_path: renamed, new_path: renamed === open ? moved : '/p/ideas' });
      expect(
        tabs.allTabs.map((tab) => [tab.filePath, tab.isDirty]),
        renamed,
      ).toEqual([[moved, false]]);
      expect(backend.drafts.size, renamed).toBe(0);
    }
  });

  it('keeps the text of a file deleted outside, marks it unsaved and says so once', async () => {
    const { backend, tabs, tree, notices, external } = await setup({ '/p/a.md': 'text' });
    tabs.openTab('/p/a.md', diskFile('text'));
    backend.remove('/p/a.md');
    await tree.refreshFolder('/p');
    await tree.refreshFolder('/p');
    await vi.waitFor(() => expect(notices.items).toHaveLength(1));
    expect(notices.items[0].text).toBe(
      'a.md was deleted outside Kestrane. Its text is still open here; save it to keep it.',
    );
    expect(tabs.findByPath('/p/a.md')).toMatchObject({ content: 'text', isDirty: true });
    // The file was the text's other copy: its recovery copy is written at once, not with the next typing.
    await vi.waitFor(() => expect(backend.drafts.get('/p/a.md.~recovery')).toBe('text'), { timeout: 10_000 });

    // Saved back, then deleted again before a listing showed it there (a
    // sync deleting it once more): the text saved is news, told of again.
    notices.reset();
    expect((await tabs.saver.save(tabs.findByPath('/p/a.md')!.doc)).ok).toBe(true);
    backend.remove('/p/a.md');
    await tree.refreshFolder('/p');
    await vi.waitFor(() => expect(notices.items).toHaveLength(1));
    expect(tabs.findByPath('/p/a.md')).toMatchObject({ content: 'text', isDirty: true });

    // Its tab closed without saving, the file made again outside and opened
    // anew: a second deletion is news of that text, in a listed folder or not.
    tabs.discardTab(tabs.findByPath('/p/a.md')!.id);
    for (const [path, folder] of [
      ['/p/a.md', '/p'],
      ['/p/part/b.md', '/p/part'],
    ]) {
      for (let round = 0; round < 2; round++) {
        notices.reset();
        backend.put(path, `text ${round}`);
        await external.onDirectoryChanged(folder);
        const tab = tabs.openTab(path, diskFile(`text ${round}`));
        backend.remove(path);
        await external.onDirectoryChanged(folder);
        await vi.waitFor(() => expect(tab.isDirty, `${path}, round ${round}`).toBe(true));
        expect(tab.content, `${path}, round ${round}`).toBe(`text ${round}`);
        expect(notices.items, `${path}, round ${round}`).toHaveLength(1);
        tabs.discardTab(tab.id);
      }
    }
  });

  it('closes a clean tab of a file another window deleted, heard of before or after the listing, and keeps typing', async () => {
    await i18n.loadParts(['layout']);
    const { backend, tabs, tree, notices, external } = await setup({
      '/p/clean.md': 'clean',
      '/p/listed first.md': 'listed',
      '/p/part/typed.md': 'typed',
      '/p/back.md': 'back',
    });
    tabs.openTab('/p/clean.md', diskFile('clean'));
    tabs.openTab('/p/listed first.md', diskFile('listed'));
    tabs.updateContent(tabs.openTab('/p/part/typed.md', diskFile('typed')).id, 'typed more');
    tabs.openTab('/p/back.md', diskFile('back'));
    for (const path of ['/p/clean.md', '/p/listed first.md', '/p/part/typed.md', '/p/back.md']) backend.remove(path);
    // The watcher's listing may come first: the clean tab is then kept, unsaved, until the deletion is heard of.
    await tree.refreshFolder('/p');
    await vi.waitFor(() => expect(tabs.findByPath('/p/listed first.md')?.isDirty).toBe(true));
    backend.put('/p/back.md', 'made again');
    for (const path of ['/p/clean.md', '/p/listed first.md', '/p/part', '/p/back.md'])
      await external.onFileDeleted(path);
    expect(tabs.findByPath('/p/clean.md')).toBeUndefined();
    expect(tabs.findByPath('/p/listed first.md')).toBeUndefined();
    expect(tabs.findByPath('/p/part/typed.md')).toMatchObject({ content: 'typed more', isDirty: true });
    expect(notices.items.map((item) => item.text)).toContain(
      'typed.md was deleted in another window. Your unsaved changes are still open here; save them to keep them.',
    );
    // A file there again by the time the deletion is heard of is left to the outside-change path.
    expect(tabs.findByPath('/p/back.md')).toBeDefined();
    // The tree no longer lists what is gone, without waiting for its own look.
    backend.put('/p/gone too.md', 'x');
    await tree.refreshFolder('/p');
    expect(tree.files.map((node) => node.name)).toContain('gone too.md');
    backend.remove('/p/gone too.md');
    await external.onFileDeleted('/p/gone too.md');
    expect(tree.files.map((node) => node.name)).not.toContain('gone too.md');
  });

  it('takes a chapter its own save renames after its heading for no file gone, listed before or after the rename', async () => {
    for (const listed of ['old name, old size', 'no longer listed']) {
      const backend = new MemoryBackend({ '/p/Untitled.md': '' });
      let renamed = () => {};
      const onDisk = new Promise<void>((done) => (renamed = done));
      let answer = () => {};
      const tabs: TabsStore = new TabsStore({
        backend,
        ask: async () => 'cancel',
        saveDialog: async () => null,
        newId: () => 't1',
        // The rename lands on disk before the document follows it.
        tryRenameAfterSave: async (path) => {
          backend.put('/p/Storm.md', backend.entries.get(path) as string);
          backend.remove(path);
          renamed();
          await new Promise<void>((go) => (answer = go));
          tabs.updatePath(path, '/p/Storm.md');
          return '/p/Storm.md';
        },
      });
      const tree = new FileTreeStore(backend, {
        view: { sort_mode: 'name-asc', show_hidden_files: false, wrap_file_names: false, sidebar_font_size: 14 },
        load: async () => undefined,
        writeView: async () => undefined,
      });
      const notices = new NoticeStore();
      const external = new ExternalChanges({ backend, tabs, tree, notices, listen });
      const tab = tabs.openTab('/p/Untitled.md', diskFile(''));
      tabs.updateContent(tab.id, '# Storm\n');
      const saving = tabs.saver.save(tab.doc);
      await onDisk;
      const entries: FileEntry[] =
        listed === 'no longer listed'
          ? []
          : [{ name: 'Untitled.md', path: '/p/Untitled.md', is_dir: false, size: 0, mtime: null, ctime: null }];
      const checked = external.checkOpenFiles('/p', entries);
      answer();
      await saving;
      await checked;
      expect(notices.items, listed).toEqual([]);
      expect(tabs.findByPath('/p/Storm.md'), listed).toMatchObject({ content: '# Storm\n', isDirty: false });
    }
  });

  it('keeps the text of a file a folder or a link out of the project took the place of, as of one deleted', async () => {
    const cases: [string, (backend: MemoryBackend, external: ExternalChanges, tree: FileTreeStore) => Promise<void>][] =
      [
        [
          'a folder, seen in the listing',
          async (backend, _external, tree) => {
            backend.remove('/p/a.md');
            backend.put('/p/a.md', null);
            await tree.refreshFolder('/p');
          },
        ],
        [
          'a link to nothing, listed as an entry of its own size',
          async (backend, _external, tree) => {
            backend.put('/p/a.md', '/elsewhere/gone.md');
            backend.readRefusals.set('/p/a.md', 'File not found: /p/a.md');
            await tree.refreshFolder('/p');
          },
        ],
        [
          'a named pipe, listed as an empty entry',
          async (backend, _external, tree) => {
            backend.put('/p/a.md', '');
            backend.readRefusals.set('/p/a.md', 'IO error: Not a regular file (named pipe): /p/a.md');
            await tree.refreshFolder('/p');
          },
        ],
        [
          'a link leading outside, reported as a change',
          async (backend, external) => {
            backend.readRefusals.set(
              '/p/a.md',
              'Path not allowed: /p/a.md leads outside the project; nothing there is read or written',
            );
            await external.onFileChanged('/p/a.md', 'v-elsewhere');
          },
        ],
      ];
    for (const [name, replace] of cases) {
      const { backend, tabs, tree, notices, external } = await setup({ '/p/a.md': 'text' });
      tabs.openTab('/p/a.md', diskFile('text'));
      await replace(backend, external, tree);
      await tree.refreshFolder('/p');
      await vi.waitFor(() => expect(notices.items, name).toHaveLength(1));
      expect(tabs.findByPath('/p/a.md'), name).toMatchObject({ content: 'text', isDirty: true });
    }
    // An entry at the size of the text last read is the file: a listing reads none.
    const { backend, tabs, tree, notices } = await setup({ '/p/a.md': 'text', '/p/灯塔.md': '灯塔\r\n' });
    tabs.openTab('/p/a.md', diskFile('text'));
    tabs.openTab('/p/灯塔.md', diskFile('灯塔\r\n'));
    await tree.refreshFolder('/p');
    expect([backend.count('readFile'), notices.items.length]).toEqual([0, 0]);
  });

  it('keeps the text of a chapter gone from a folder the tree does not list: never expanded, or gone whole', async () => {
    const cases: [string, (backend: MemoryBackend, tree: FileTreeStore) => Promise<string[]>][] = [
      ['deleted from a folder never listed', async (backend) => (backend.remove('/p/part/a.md'), ['/p/part'])],
      [
        'a folder in its place, in a folder never listed',
        async (backend) => (backend.remove('/p/part/a.md'), backend.put('/p/part/a.md', null), ['/p/part']),
      ],
      [
        'its listed folder removed whole, the folder told first',
        async (backend, tree) => (await tree.expandFolder('/p/part'), backend.remove('/p/part'), ['/p/part', '/p']),
      ],
      [
        'its listed folder removed whole, the project told first',
        async (backend, tree) => (await tree.expandFolder('/p/part'), backend.remove('/p/part'), ['/p', '/p/part']),
      ],
    ];
    for (const [name, change] of cases) {
      const { backend, tabs, tree, notices, external } = await setup({ '/p/part/a.md': 'text', '/p/b.md': 'b' });
      tabs.openTab('/p/part/a.md', diskFile('text'));
      for (const folder of await change(backend, tree)) await external.onDirectoryChanged(folder);
      await vi.waitFor(() => expect(notices.items, name).toHaveLength(1));
      expect(tabs.findByPath('/p/part/a.md'), name).toMatchObject({ content: 'text', isDirty: true });
    }
    // A folder the tree lists is not listed again for its open files.
    const { backend, tabs, tree, external } = await setup({ '/p/part/a.md': 'text' });
    await tree.expandFolder('/p/part');
    tabs.openTab('/p/part/a.md', diskFile('text'));
    const before = backend.count('listDirectory');
    await external.onDirectoryChanged('/p/part');
    expect(backend.count('listDirectory')).toBe(before + 1);
  });

  it('wires the events with guards, asks nothing while no event comes, and stops all of it', async () => {
    resetListeners();
    vi.useFakeTimers({ toFake: ['setInterval', 'setTimeout'] });
    const { backend, tree, external } = await setup({ '/p/notes/a.md': '' });
    await tree.expandFolder('/p/notes');
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const stop = external.wire();
    await Promise.resolve();
    backend.failListings.add('/p/missing');
    vi.spyOn(tree, 'refreshFolder').mockRejectedValueOnce(new Error('boom'));
    dispatch([{ event: 'directory-changed', payload: { path: '/p/notes' } }]);
    await vi.waitFor(() =>
      expect(errors).toHaveBeenCalledWith('[app-events] event:directory-changed failed:', new Error('boom')),
    );
    backend.calls.length = 0;
    // The back end looks at the listed folders: the window's own clock asks nothing.
    vi.advanceTimersByTime(60_000);
    expect(backend.calls).toEqual([]);
    expect(vi.getTimerCount()).toBe(0);
    vi.useRealTimers();
    stop();
    dispatch([{ event: 'directory-changed', payload: { path: '/p/notes' } }]);
    await Promise.resolve();
    expect(backend.calls).toEqual([]);
    errors.mockRestore();
  });
});

describe('the unsaved-changes queue', () => {
  it('shows questions one after the other and answers the first asker first', async () => {
    const queue = new UnsavedChangesQueue();
    const first = queue.ask({ fileNames: 'a.md', saveLabel: 'Save' });
    const second = queue.ask({ fileNames: 'b.md', saveLabel: 'Save' });
    expect(queue.pending?.fileNames).toBe('a.md');
    queue.resolve('discard');
    expect(queue.pending?.fileNames).toBe('b.md');
    queue.resolve('cancel');
    expect(await Promise.all([first, second])).toEqual(['discard', 'cancel']);
    queue.resolve('save');
    expect(queue.pending).toBeNull();
  });
});
