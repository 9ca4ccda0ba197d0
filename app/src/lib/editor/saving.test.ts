import { beforeEach, describe, expect, it, vi } from 'vitest';
import {
  EditorSaving,
  englishSaveTexts,
  type DialogsPort,
  type SaveTab,
  type SaveTexts,
  type TabsPort,
} from './saving';
import { loadDescriber } from '../errors/loadDescriber';
import { SaveFolders } from '../documents/saveFolder';
import { i18n } from '../i18n';
import { saveDialogWith, TabsStore } from '../../stores/documents/tabs.svelte';
import { MemoryBackend, diskFile, versionOf } from '../../stores/testing/memoryBackend';
import { ExternalChanges } from '../../stores/project/externalChanges.svelte';
import { FileTreeStore } from '../../stores/project/fileTree.svelte';
import { NoticeStore } from '../../stores/notices/notices.svelte';

// One pane's saving over the window's real tabs store and save service, with
// files in memory; the writer answers the native dialogs.
function setup(
  options: { path?: string; scratch?: boolean; dirty?: boolean; project?: string | null; texts?: SaveTexts } = {},
) {
  const path = options.path ?? '/p/ch.md';
  const backend = new MemoryBackend({ [path]: 'old', '/p/other.md': '' });
  const calls: string[] = [];
  const filters: string[] = [];
  const titles: (string | null | undefined)[] = [];
  const state = { saveTo: '/p/other.md' as string | null, confirm: true, view: true };
  const project = options.project === undefined ? '/p' : options.project;
  const stored = new Map<string, string>();
  const folders = new SaveFolders(() => ({
    getItem: (k) => stored.get(k) ?? null,
    setItem: (k, v) => void stored.set(k, v),
  }));
  const tabs = new TabsStore({
    backend,
    ask: async () => 'cancel',
    saveDialog: saveDialogWith(folders, async (dialog) => {
      calls.push(`dialog:${dialog.defaultPath}`);
      filters.push(...(dialog.filters ?? []).map((filter) => filter.name));
      titles.push(dialog.title);
      return state.saveTo;
    }),
    newId: () => 't1',
    projectDir: () => '/p',
    tryRenameAfterSave: async (at) => (calls.push(`rename:${at}`), at),
  });
  const opened = tabs.openTab(path, diskFile('old'));
  const doc = opened.doc;
  if (options.dirty !== false) doc.setText('new text');
  const tab = (): SaveTab => ({ id: 't1', path: doc.path, dirty: doc.dirty, scratch: options.scratch ?? false, doc });
  const port: TabsPort = {
    projectDir: () => project,
    activeTab: tab,
    paneTabs: () => [tab(), tab()],
    hasView: () => state.view,
    showsDocument: (shown) => tabs.allTabs.some((open) => open.doc === shown),
    saveAs: (id, proposal) => tabs.saveTabAs(id, proposal),
    tryRenameAfterSave: (at, text) => tabs.tryRenameAfterSave(at, text),
    updateFiles: () => calls.push('updateFiles'),
  };
  const dialogs: DialogsPort = {
    confirm: async (msg, o) => (calls.push(`confirm:${o.title}:${msg}`), state.confirm),
    message: async (msg, o) => void calls.push(`message:${o.title}:${msg}`),
  };
  const saver = tabs.saver;
  const ended = vi.fn();
  saver.onSaved(ended);
  const saving = new EditorSaving(port, dialogs, saver, backend, options.texts ?? englishSaveTexts);
  const backendCalls = () =>
    backend.calls
      .filter(([name]) => name !== 'getFileEncoding')
      .map(([name, ...args]) => `${name}:${args.filter((a) => a !== '/p').join(',')}`);
  return { saving, saver, tabs, calls, filters, titles, state, doc, backend, backendCalls, ended };
}

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

describe('Save', () => {
  it('is one call that writes the document over the version it was read at; the back end names the new version', async () => {
    const { saving, doc, backend, backendCalls, ended, calls } = setup();
    const write = vi.spyOn(backend, 'writeFile');
    await saving.save();
    expect(backend.entries.get('/p/ch.md')).toBe('new text');
    expect(write).toHaveBeenCalledWith('/p/ch.md', 'new text', versionOf('old'));
    expect(doc.dirty).toBe(false);
    expect(doc.diskVersion).toBe(versionOf('new text'));
    expect(ended).toHaveBeenCalledOnce();
    expect(calls).toEqual(['rename:/p/ch.md']);
    expect(backendCalls()).toEqual(['writeFile:/p/ch.md,new text']);
  });

  it('removes the recovery copy written while the text was unsaved, also when the text was undone to the file’s first', async () => {
    const { saving, doc, backend } = setup();
    await saving.writeRecoveryCopy();
    expect(backend.drafts.get('/p/ch.md.~recovery')).toBe('new text');
    await saving.save();
    expect(backend.drafts.size).toBe(0);

    doc.setText('newer text');
    await saving.writeRecoveryCopy();
    // Undone back to the saved text, then Ctrl+S on the clean tab.
    doc.setText('new text');
    expect(doc.dirty).toBe(false);
    await saving.save();
    await vi.waitFor(() => expect(backend.drafts.size).toBe(0));
  });

  it('writes nothing over a file changed on disk since: the text stays unsaved and the question is asked, not a failure', async () => {
    const { saving, saver, doc, backend, calls } = setup();
    const conflicts: string[] = [];
    // The window's outside-change handling listens for these.
    saver.onConflict((path) => void conflicts.push(path));
    backend.put('/p/ch.md', 'changed by another program');
    await saving.save();
    expect(backend.entries.get('/p/ch.md')).toBe('changed by another program');
    expect([doc.text, doc.dirty, doc.diskVersion]).toEqual(['new text', true, versionOf('old')]);
    expect(conflicts).toEqual(['/p/ch.md']);
    expect(calls.filter((call) => call.startsWith('message:'))).toEqual([]);
  });

  it('only offers a rename for a clean document, and does nothing without a view', async () => {
    const { saving, calls, state, backend } = setup({ dirty: false });
    await saving.save();
    expect(calls).toEqual(['rename:/p/ch.md']);
    state.view = false;
    await saving.save();
    expect(calls).toHaveLength(1);
    expect(backend.count('writeFile')).toBe(0);
  });

  // Save on a clean chapter renames it after its heading: a look at its folder while the new name is on its way
  // (the file gone from the old name, the tab not yet told) must not take the chapter for deleted outside.
  it('renames a clean document between its saves, so a look at its folder meanwhile waits for the new name', async () => {
    const { saving, tabs, backend, doc } = setup({ dirty: false });
    const notices = new NoticeStore();
    const tree = new FileTreeStore(backend, {
      view: { sort_mode: 'name-asc', show_hidden_files: false, wrap_file_names: false, sidebar_font_size: 14 },
      load: async () => undefined,
      writeView: async () => undefined,
    });
    const external = new ExternalChanges({ backend, tabs, tree, notices, listen: async () => () => undefined });
    let answer = () => {};
    tabs.tryRenameAfterSave = async (at) => {
      const renamed = await backend.renameItem(at, 'Heading.md');
      // Renamed on disk; the answer is still on its way.
      await new Promise<void>((go) => (answer = go));
      const to = renamed.status === 'ok' ? renamed.data : at;
      tabs.updatePath(at, to);
      return to;
    };
    const saved = saving.save();
    await vi.waitFor(() => expect(backend.entries.has('/p/Heading.md')).toBe(true));
    const listing = await backend.listDirectory('/p');
    const look = external.checkOpenFiles('/p', listing.status === 'ok' ? listing.data : []);
    // Whatever the look does without waiting is done by now.
    await new Promise((done) => setTimeout(done, 0));
    answer();
    await Promise.all([saved, look]);
    expect([doc.path, doc.dirty, notices.items]).toEqual(['/p/Heading.md', false, []]);
  });

  it('keeps the document dirty when the writer typed during the write', async () => {
    const { saving, doc, backend } = setup();
    backend.duringWrite = () => doc.setText('new text and more');
    await saving.save();
    expect(backend.entries.get('/p/ch.md')).toBe('new text');
    expect(doc.dirty).toBe(true);
  });

  it('ignores a second Save while one runs', async () => {
    const { saving, backend } = setup();
    await Promise.all([saving.save(), saving.save()]);
    expect(backend.count('writeFile')).toBe(1);
  });

  it('offers Save As when the folder is gone', async () => {
    const { saving, calls, backend } = setup();
    backend.failWrites.add('/p/ch.md');
    backend.writeFile = async () => ({ status: 'error', error: 'File not found: Parent directory does not exist: /p' });
    await saving.save();
    expect(calls).toContain('confirm:Save failed:The folder for “/p/ch.md” no longer exists. Save as a new file?');
    expect(calls).toContain('dialog:/p/untitled.md');
  });

  it.each([
    [
      'The disk is full: ch.md was not saved. Free some space and save again.',
      'message:Save failed:The disk is full: ch.md was not saved. Free some space and save again.',
    ],
    ['', 'message:Save failed:The file could not be saved.'],
  ])('reports the failure %j', async (error, shown) => {
    const { saving, calls, backend, doc, ended } = setup();
    backend.writeFile = async () => ({ status: 'error', error });
    await saving.save();
    expect(calls).toContain(shown);
    expect(doc.dirty).toBe(true);
    expect(ended).not.toHaveBeenCalled();
  });

  it('says a full disk in the interface language, naming the file', async () => {
    await i18n.setLocale('zh-CN');
    try {
      const describe = (error: string) => loadDescriber().then((module) => module.describeError(error));
      const { saving, calls, backend } = setup({
        texts: { ...englishSaveTexts, saveFailedTitle: '保存失败', describe },
      });
      backend.writeFile = async () => ({
        status: 'error',
        error: 'The disk is full: 第一章.md was not saved. Free some space and save again.',
      });
      await saving.save();
      expect(calls).toContain('message:保存失败:磁盘已满：第一章.md 没有保存。请腾出一些空间后再保存。');
    } finally {
      await i18n.setLocale('en');
    }
  });
});

describe('Save As', () => {
  it('moves a scratch document to the chosen path and removes the scratch file', async () => {
    const { saving, calls, backend, doc } = setup({ scratch: true, path: '/tmp/kestrane_scratch_1.md' });
    await saving.save();
    expect(calls).toEqual(['dialog:/p/untitled.md', 'updateFiles']);
    expect(backend.entries.get('/p/other.md')).toBe('new text');
    expect(backend.entries.has('/tmp/kestrane_scratch_1.md')).toBe(false);
    expect(doc.path).toBe('/p/other.md');
    expect(doc.dirty).toBe(false);
  });

  it('starts an untitled file without a project where the writer last saved, not in its cache folder', async () => {
    const { saving, calls, doc, state } = setup({
      scratch: true,
      project: null,
      path: '/home/u/.cache/kestrane/scratch/kestrane_scratch_1.md',
    });
    // A bare name: the dialog starts in the Documents folder.
    await saving.save();
    expect(calls[0]).toBe('dialog:untitled.md');
    expect(doc.path).toBe('/p/other.md');
    // The next untitled file starts in the folder chosen then.
    state.saveTo = null;
    calls.length = 0;
    await saving.saveAs();
    expect(calls).toEqual(['dialog:/p/untitled.md']);
    // A named file without a project starts beside itself.
    const named = setup({ project: null, path: '/home/u/notes/ch.md' });
    named.state.saveTo = null;
    await named.saving.saveAs();
    expect(named.calls).toEqual(['dialog:/home/u/notes/untitled.md']);
  });

  it("names the file it asks for, and the dialog's file filter, in the interface's words", async () => {
    await i18n.setLocale('zh-CN');
    try {
      const { saving, filters, titles } = setup({ path: '/p/第一章.md' });
      await saving.saveAs();
      expect(filters).toEqual(['文本文件']);
      expect(titles).toEqual(['将“第一章.md”另存为']);
    } finally {
      await i18n.setLocale('en');
    }
  });

  it('says so when the write fails, and a cancelled dialog does nothing', async () => {
    const { saving, calls, state, backend, ended } = setup();
    backend.failWrites.add('/p/other.md');
    await saving.saveAs();
    expect(calls.some((c) => c.startsWith('message:Save failed:IO error'))).toBe(true);
    expect(ended).not.toHaveBeenCalled();
    state.saveTo = null;
    calls.length = 0;
    await saving.saveAs();
    expect(calls).toEqual(['dialog:/p/untitled.md']);
  });
});

describe('autosave and recovery', () => {
  it('autosaves each dirty document once, with the same rules as Save', async () => {
    const { saving, backend, doc, ended } = setup();
    await saving.writeRecoveryCopy();
    doc.setText('new text');
    await saving.autosave();
    expect(backend.count('writeFile')).toBe(1);
    expect(backend.entries.get('/p/ch.md')).toBe('new text');
    expect(doc.dirty).toBe(false);
    // An older recovery copy cannot be offered over the newer text later.
    expect(backend.drafts.size).toBe(0);
    expect(ended).toHaveBeenCalledOnce();
  });

  it('leaves an untitled file unsaved: its text is not written quietly into the cache, and its recovery copy stays', async () => {
    const path = '/home/w/.cache/kestrane/kestrane_scratch_1700000000000.md';
    const { saving, backend, doc } = setup({ path, scratch: true, project: null });
    await saving.writeRecoveryCopy();
    await saving.autosave();
    expect(backend.count('writeFile')).toBe(0);
    expect(backend.entries.get(path)).toBe('old');
    // Closing its tab still asks, and the next start still offers the copy after a crash.
    expect(doc.dirty).toBe(true);
    expect([...backend.drafts.values()]).toEqual(['new text']);
  });
});
