import { beforeEach, describe, expect, it, vi } from 'vitest';
import {
  EditorSaving,
  englishSaveTexts,
  type DialogsPort,
  type SaveTab,
  type SaveTexts,
  type TabsPort,
} from './saving';
import { SaveService } from '../documents/saveService';
import { SaveFolders } from '../documents/saveFolder';
import { OpenDocument } from '../../stores/documents.svelte';
import { MemoryBackend, diskFile, versionOf } from '../../stores/testing/memoryBackend';

function setup(
  options: { path?: string; scratch?: boolean; dirty?: boolean; project?: string | null; texts?: SaveTexts } = {},
) {
  const path = options.path ?? '/p/ch.md';
  const backend = new MemoryBackend({ [path]: 'old', '/p/other.md': '' });
  const doc = new OpenDocument(path, diskFile('old'));
  if (options.dirty !== false) doc.setText('new text');
  const calls: string[] = [];
  const filters: string[] = [];
  const state = { saveTo: '/p/other.md' as string | null, confirm: true, view: true };
  const tab = (): SaveTab => ({ id: 't1', path: doc.path, dirty: doc.dirty, scratch: options.scratch ?? false, doc });
  const project = options.project === undefined ? '/p' : options.project;
  const tabs: TabsPort = {
    projectDir: () => project,
    activeTab: tab,
    paneTabs: () => [tab(), tab()],
    hasView: () => state.view,
    updateFilePath: (_id, to) => void (calls.push(`path:${to}`), (doc.path = to)),
    tryRenameAfterSave: async (at) => (calls.push(`rename:${at}`), at),
    updateFiles: () => calls.push('updateFiles'),
  };
  const dialogs: DialogsPort = {
    saveFile: async (def, filter) => (calls.push(`dialog:${def}`), filters.push(filter.name), state.saveTo),
    confirm: async (msg, o) => (calls.push(`confirm:${o.title}:${msg}`), state.confirm),
    message: async (msg, o) => void calls.push(`message:${o.title}:${msg}`),
  };
  const saver = new SaveService({ backend, projectDir: () => '/p', tryRenameAfterSave: tabs.tryRenameAfterSave });
  const ended = vi.fn();
  saver.onSaved(ended);
  const stored = new Map<string, string>();
  const folders = new SaveFolders(() => ({
    getItem: (k) => stored.get(k) ?? null,
    setItem: (k, v) => void stored.set(k, v),
  }));
  const saving = new EditorSaving(tabs, dialogs, saver, backend, options.texts, folders);
  const backendCalls = () =>
    backend.calls.map(([name, ...args]) => `${name}:${args.filter((a) => a !== '/p').join(',')}`);
  return { saving, saver, calls, filters, state, doc, backend, backendCalls, ended };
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

  it('removes the recovery copy written while the text was unsaved, and one found when the file opened', async () => {
    const { saving, doc, backend } = setup();
    await saving.writeRecoveryCopy();
    expect(backend.drafts.get('/p/ch.md.~recovery')).toBe('new text');
    await saving.save();
    expect(backend.drafts.size).toBe(0);

    backend.drafts.set('/p/ch.md.~recovery', "an older session's text");
    expect(await saving.checkRecovery('/p/ch.md')).not.toBeNull();
    doc.setText('newer text');
    await saving.save();
    expect(backend.drafts.size).toBe(0);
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
});

describe('Save As', () => {
  it('moves a scratch document to the chosen path and removes the scratch file', async () => {
    const { saving, calls, backend, doc } = setup({ scratch: true, path: '/tmp/kestrane_scratch_1.md' });
    await saving.save();
    expect(calls).toEqual(['dialog:/p/untitled.md', 'path:/p/other.md', 'updateFiles']);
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

  it("names the dialog's file filter in the interface's words", async () => {
    const { saving, filters } = setup({
      scratch: true,
      path: '/tmp/kestrane_scratch_1.md',
      texts: { ...englishSaveTexts, textFiles: '文本文件' },
    });
    await saving.save();
    expect(filters).toEqual(['文本文件']);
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

  it('writes a recovery copy and offers it back unless it matches the document', async () => {
    const { saving, backend, doc } = setup();
    await saving.writeRecoveryCopy();
    expect(backend.drafts.get('/p/ch.md.~recovery')).toBe('new text');
    doc.setText('newer');
    expect(await saving.checkRecovery('/p/ch.md')).toEqual({ path: '/p/ch.md', fileName: 'ch.md', draft: 'new text' });
    doc.setText('new text');
    expect(await saving.checkRecovery('/p/ch.md')).toBeNull();
    await vi.waitFor(() => expect(backend.drafts.size).toBe(0));
  });

  it('neither offers nor removes an empty draft', async () => {
    const { saving, backend } = setup();
    backend.drafts.set('/p/ch.md.~recovery', '');
    expect(await saving.checkRecovery('/p/ch.md')).toBeNull();
    expect(backend.count('deleteDraftNote')).toBe(0);
  });
});
