import { beforeEach, describe, expect, it, vi } from 'vitest';
import { EditorSaving, type BackendPort, type DialogsPort, type SaveTab, type TabsPort } from './saving';

const ok = <T>(data: T) => ({ status: 'ok' as const, data });
const err = (error: string) => ({ status: 'error' as const, error });

function setup(tab: Partial<SaveTab> = {}) {
  const calls: string[] = [];
  const state = {
    tab: { id: 't1', path: '/p/ch.md', dirty: true, scratch: false, content: 'old', ...tab } as SaveTab,
    text: 'new text',
    writeResult: ok(null) as ReturnType<typeof ok<null>> | ReturnType<typeof err>,
    drafts: new Map<string, string>(),
    onWrite: () => {},
    saveTo: '/p/other.md' as string | null,
    confirm: true,
  };
  const tabs: TabsPort = {
    projectDir: () => '/p',
    activeTab: () => state.tab,
    paneTabs: () => [state.tab],
    viewText: () => state.text,
    currentText: () => state.text,
    syncFromView: () => void (state.tab.content = state.text),
    findByPath: () => state.tab,
    updateContent: (_id, text) => calls.push(`content:${text}`),
    updateFilePath: (_id, path) => calls.push(`path:${path}`),
    markSaved: () => calls.push('markSaved'),
    markSavedByPath: (path) => calls.push(`saved:${path}`),
    tryRenameAfterSave: async (path) => (calls.push(`rename:${path}`), path),
    updateFiles: () => calls.push('updateFiles'),
  };
  const dialogs: DialogsPort = {
    saveFile: async (def) => (calls.push(`dialog:${def}`), state.saveTo),
    confirm: async (msg, o) => (calls.push(`confirm:${o.title}:${msg}`), state.confirm),
    message: async (msg, o) => void calls.push(`message:${o.title}:${msg}`),
  };
  const be: BackendPort = {
    registerWriteIgnore: async (p) => (calls.push(`ignore:${p}`), ok(null)),
    writeFile: async (p) => {
      calls.push(`write:${p}`);
      state.onWrite();
      return state.writeResult;
    },
    deleteItem: async (p) => (calls.push(`delete:${p}`), ok(null)),
    registerOpenFile: async (p) => (calls.push(`open:${p}`), ok(null)),
    listDirectory: async () => ok([]),
    writeDraftNote: async (_d, f, c) => (state.drafts.set(f, c), ok(null)),
    readDraftNote: async (_d, f) => ok(state.drafts.get(f) ?? null),
    deleteDraftNote: async (_d, f) => (calls.push(`deleteDraft:${f}`), state.drafts.delete(f), ok(null)),
    hasDraftNote: async (_d, f) => ok(state.drafts.has(f)),
  };
  const endPeriod = vi.fn();
  return { saving: new EditorSaving(tabs, dialogs, endPeriod, be), calls, state, endPeriod };
}

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

describe('Save', () => {
  it('writes a dirty tab, marks it saved, drops its draft and ends the period', async () => {
    const { saving, calls, endPeriod } = setup();
    await saving.save();
    expect(calls).toEqual([
      'ignore:/p/ch.md',
      'write:/p/ch.md',
      'content:new text',
      'rename:/p/ch.md',
      'saved:/p/ch.md',
      'deleteDraft:/p/ch.md.~recovery',
    ]);
    expect(endPeriod).toHaveBeenCalledOnce();
  });

  it('only offers a rename for a clean tab', async () => {
    const { saving, calls } = setup({ dirty: false });
    await saving.save();
    expect(calls).toEqual(['rename:/p/ch.md']);
  });

  it('keeps the tab dirty when the writer typed during the write', async () => {
    const { saving, calls, state } = setup();
    state.onWrite = () => void (state.text = 'new text and more');
    await saving.save();
    expect(calls.some((c) => c.startsWith('saved:'))).toBe(false);
  });

  it('ignores a second Save while one runs', async () => {
    const { saving, calls } = setup();
    await Promise.all([saving.save(), saving.save()]);
    expect(calls.filter((c) => c.startsWith('write:'))).toHaveLength(1);
  });

  it('offers Save As when the folder is gone', async () => {
    const { saving, calls, state } = setup();
    state.writeResult = err('File not found: Parent directory does not exist: /p');
    await saving.save();
    expect(calls).toContain('confirm:Save failed:The folder for “/p/ch.md” no longer exists. Save as a new file?');
    expect(calls).toContain('dialog:/p/untitled.md');
  });

  it.each([
    ['IO error: disk full', 'message:Save failed:IO error: disk full'],
    ['', 'message:Save failed:The file could not be saved.'],
  ])('reports the failure %j', async (error, shown) => {
    const { saving, calls, state } = setup();
    state.writeResult = err(error);
    await saving.save();
    expect(calls).toContain(shown);
    expect(calls.some((c) => c.startsWith('saved:'))).toBe(false);
  });
});

describe('Save As', () => {
  it('moves a scratch tab to the chosen path and removes the scratch file', async () => {
    const { saving, calls } = setup({ scratch: true, path: '/tmp/scratch-1.md' });
    await saving.save();
    expect(calls).toEqual([
      'dialog:/p/untitled.md',
      'ignore:/p/other.md',
      'write:/p/other.md',
      'delete:/tmp/scratch-1.md',
      'path:/p/other.md',
      'content:new text',
      'saved:/p/other.md',
      'open:/p/other.md',
      'updateFiles',
    ]);
  });

  it('says so when the write fails, and a cancelled dialog does nothing', async () => {
    const { saving, calls, state, endPeriod } = setup();
    state.writeResult = err('IO error: read-only');
    await saving.saveAs();
    expect(calls).toContain('message:Save failed:IO error: read-only');
    expect(endPeriod).not.toHaveBeenCalled();
    state.saveTo = null;
    calls.length = 0;
    await saving.saveAs();
    expect(calls).toEqual(['dialog:/p/untitled.md']);
  });
});

describe('autosave and recovery', () => {
  it('autosaves dirty tabs with their synced content', async () => {
    const { saving, calls } = setup();
    await saving.autosave();
    expect(calls).toEqual(['ignore:/p/ch.md', 'write:/p/ch.md', 'rename:/p/ch.md', 'markSaved']);
  });

  it('writes a recovery copy and offers it back unless it matches the saved text', async () => {
    const { saving, state, calls } = setup();
    await saving.writeRecoveryCopy();
    expect(state.drafts.get('/p/ch.md.~recovery')).toBe('new text');
    expect(await saving.checkRecovery('/p/ch.md')).toEqual({ path: '/p/ch.md', fileName: 'ch.md', draft: 'new text' });
    state.tab.content = 'new text';
    expect(await saving.checkRecovery('/p/ch.md')).toBeNull();
    expect(calls).toContain('deleteDraft:/p/ch.md.~recovery');
  });

  it('neither offers nor removes an empty draft', async () => {
    const { saving, state, calls } = setup();
    state.drafts.set('/p/ch.md.~recovery', '');
    expect(await saving.checkRecovery('/p/ch.md')).toBeNull();
    expect(calls).toEqual([]);
  });
});
