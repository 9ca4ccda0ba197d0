// The open documents and the save service together, without a page: every
// view of a file edits one document, and every save follows one set of rules.
import { describe, expect, it, vi } from 'vitest';
import { EditorState, Transaction, type ChangeSet } from '@codemirror/state';
import { history, undo } from '@codemirror/commands';

import { EditorSaving } from '../../lib/editor/saving';
import { OpenDocument, type DocumentView } from './documents.svelte';
import { ExternalChanges } from '../project/externalChanges.svelte';
import { FileTreeStore } from '../project/fileTree.svelte';
import { NoticeStore } from '../notices/notices.svelte';
import { TabsStore, type Tab } from './tabs.svelte';
import { MemoryBackend, diskFile, versionOf } from '../testing/memoryBackend';
import type { UnsavedAnswer } from '../project/unsavedChanges.svelte';
import { listen } from '../../lib/ipc/events';
import { firstHeading } from '../../lib/files/firstHeading';
import { LARGE_FILE_BYTES } from '../../lib/editor/modes';

// The real heading function, watched: a document walks its text for the heading only when asked.
vi.mock('../../lib/files/firstHeading', async (original) => ({
  firstHeading: vi.fn((await original<typeof import('../../lib/files/firstHeading')>()).firstHeading),
}));

/** An editor view as the document sees it: CodeMirror's state with undo history, no page. */
class StateView implements DocumentView {
  state: EditorState;
  active?: () => boolean;
  /** Whether the last replacement was the writer's writing. */
  writing: boolean | null = null;
  constructor(readonly doc: OpenDocument) {
    this.state = EditorState.create({ doc: doc.text, extensions: [history()] });
    doc.attach(this);
  }
  #commit(tr: Transaction): void {
    this.state = tr.state;
    if (tr.docChanged) this.doc.edit(tr.changes, tr.newDoc, this);
  }
  type(text: string, at = this.state.doc.length): void {
    this.#commit(this.state.update({ changes: { from: at, insert: text }, userEvent: 'input.type' }));
  }
  undo(): void {
    undo({ state: this.state, dispatch: (tr) => this.#commit(tr) });
  }
  applyEdit(changes: unknown): void {
    this.state = this.state.update({
      changes: changes as ChangeSet,
      annotations: [Transaction.addToHistory.of(false)],
    }).state;
  }
  replaceAll(text: string, writing = true): boolean {
    this.writing = writing;
    this.#commit(
      this.state.update({ changes: { from: 0, to: this.state.doc.length, insert: text }, userEvent: 'input.replace' }),
    );
    return true;
  }
  close(): void {
    this.doc.detach(this);
  }
  get text(): string {
    return this.state.doc.toString();
  }
}

function setup(files: Record<string, string>, answers: UnsavedAnswer[] = []) {
  const backend = new MemoryBackend(files);
  let next = 0;
  const tabs = new TabsStore({
    backend,
    ask: async () => answers.shift() ?? 'cancel',
    saveDialog: async () => null,
    newId: () => `t${++next}`,
    projectDir: () => '/p',
  });
  // A file open in pane 1 behind another tab, and in pane 2 where the writer types.
  const chapter = tabs.openTab('/p/ch.md', diskFile('old'));
  tabs.openTab('/p/other.md', diskFile(''));
  tabs.saveEditorState(chapter.id, EditorState.create({ doc: 'old', extensions: history() }));
  tabs.toggleSplit();
  const second = tabs.openTabInPane('pane-2', '/p/ch.md', diskFile('ignored')) as Tab;
  tabs.setActivePane('pane-2');
  const view = new StateView(second.doc);
  return { backend, tabs, chapter, second, view };
}

const paneSaving = (tabs: TabsStore, pane: string, backend: MemoryBackend) =>
  new EditorSaving(
    {
      projectDir: () => '/p',
      activeTab: () => null,
      paneTabs: () =>
        tabs
          .getPaneTabs(pane)
          .map((tab) => ({ id: tab.id, path: tab.filePath, dirty: tab.isDirty, scratch: false, doc: tab.doc })),
      hasView: () => true,
      showsDocument: (doc) => tabs.allTabs.some((tab) => tab.doc === doc),
      saveAs: (id, proposal) => tabs.saveTabAs(id, proposal),
      tryRenameAfterSave: async (path) => path,
      updateFiles: () => {},
    },
    { confirm: async () => false, message: async () => {} },
    tabs.saver,
    backend,
  );

describe('one document per open file', () => {
  it('two views of one file edit one text; an edit in one shows in the other, whose undo leaves it alone', () => {
    const { tabs, chapter, second, view } = setup({ '/p/ch.md': 'old', '/p/other.md': '' });
    const other = new StateView(second.doc);
    expect(chapter.doc).toBe(second.doc);
    view.type(' typed');
    expect([other.text, chapter.content, second.content]).toEqual(['old typed', 'old typed', 'old typed']);
    expect(tabs.dirtyTabs.map((tab) => tab.id)).toEqual([chapter.id, second.id]);
    other.undo();
    expect(other.text).toBe('old typed');
    view.undo();
    expect([other.text, chapter.content]).toEqual(['old', 'old']);
  });

  it('a hidden tab of the file never holds older text: closing the typed-in tab with Save leaves nothing for the hidden one to write back', async () => {
    const { backend, tabs, chapter, second, view } = setup({ '/p/ch.md': 'old', '/p/other.md': '' }, ['save']);
    view.type(' typed');
    expect(await tabs.closeTab(second.id)).toBe(true);
    view.close();
    expect(backend.entries.get('/p/ch.md')).toBe('old typed');
    // Pane 1's autosave finds nothing unsaved, and its tab shows the text on disk.
    await paneSaving(tabs, 'pane-1', backend).autosave();
    expect(backend.count('writeFile')).toBe(1);
    expect([chapter.content, chapter.isDirty]).toEqual(['old typed', false]);
    // Its kept editor state was for the old text, so the editor starts from the document.
    expect(tabs.getEditorState(chapter.id)).toBeUndefined();
  });

  it('autosave in the typed-in pane writes the text typed, not a hidden copy', async () => {
    const { backend, tabs, chapter, view } = setup({ '/p/ch.md': 'old', '/p/other.md': '' });
    view.type(' typed');
    await paneSaving(tabs, 'pane-2', backend).autosave();
    expect(backend.entries.get('/p/ch.md')).toBe('old typed');
    expect(chapter.isDirty).toBe(false);
  });

  it('ending the split after typing keeps the typed text in the tab that stays', async () => {
    const { backend, tabs, chapter, view } = setup({ '/p/ch.md': 'old', '/p/other.md': '' });
    view.type(' typed');
    tabs.toggleSplit();
    view.close();
    expect(tabs.allTabs.map((tab) => tab.id)).toEqual([chapter.id, 't2']);
    expect([chapter.content, chapter.isDirty]).toEqual(['old typed', true]);
    expect(await tabs.saveAllDirty()).toBe(true);
    expect(backend.entries.get('/p/ch.md')).toBe('old typed');
  });

  it('text replaced while the first editor of the document is still loading reaches the built one, and the loading one builds from it', () => {
    const doc = new OpenDocument('/p/ch.md', diskFile('old'));
    // An editor still loading CodeMirror: it can take no change yet and reads the document's text when built.
    const loading: DocumentView = { applyEdit: () => {}, replaceAll: () => false };
    doc.attach(loading);
    const built = new StateView(doc);
    doc.setText('recovered');
    expect([built.text, doc.text, doc.dirty]).toEqual(['recovered', 'recovered', true]);
    built.undo();
    expect(doc.text).toBe('old');
  });

  it('text typed during a save stays unsaved, and the next save writes it', async () => {
    const { backend, tabs, second, view } = setup({ '/p/ch.md': 'old', '/p/other.md': '' });
    backend.drafts.set('/p/ch.md.~recovery', 'draft');
    tabs.saver.recovery.note('/p/ch.md');
    view.type(' one');
    backend.duringWrite = () => view.type(' two');
    await tabs.saveTab(second.id);
    expect([backend.entries.get('/p/ch.md'), second.isDirty]).toEqual(['old one', true]);
    expect(backend.drafts.size).toBe(0);
    backend.duringWrite = null;
    await tabs.saveTab(second.id);
    expect([backend.entries.get('/p/ch.md'), second.isDirty]).toEqual(['old one two', false]);
    // Each save named the version the one before it wrote: no outside change in between.
    expect(second.doc.diskVersion).toBe(versionOf('old one two'));
  });
});

describe('the encoding of a document', () => {
  it("is the one its file was read in, stays through a save and a rename, and is the new file's after a save under another path", async () => {
    const backend = new MemoryBackend({ '/p/gbk.md': '中文' });
    backend.encodings.set('/p/gbk.md', 'GBK');
    const tabs = new TabsStore({ backend, ask: async () => 'cancel', saveDialog: async () => null, newId: () => 't1' });
    await tabs.openFileInPane('pane-1', '/p/gbk.md');
    const doc = tabs.documents.get('/p/gbk.md') as OpenDocument;
    await vi.waitFor(() => expect(doc.encoding).toBe('GBK'));
    new StateView(doc).type('。');
    await tabs.saveTab('t1');
    expect([doc.dirty, doc.encoding]).toEqual([false, 'GBK']);
    // The back end carries the encoding along with a rename.
    backend.encodings.set('/p/renamed.md', 'GBK');
    tabs.updatePath('/p/gbk.md', '/p/renamed.md');
    await Promise.resolve();
    expect(doc.encoding).toBe('GBK');
    // Saved under a new path, the file there is written as the back end remembers that path: UTF-8.
    await tabs.saver.save(doc, { to: '/p/copy.md' });
    tabs.updateFilePath('t1', '/p/copy.md');
    await vi.waitFor(() => expect(doc.encoding).toBe('UTF-8'));
  });
});

describe('outside changes of a document', () => {
  function withOutside(files: Record<string, string>) {
    const parts = setup(files);
    const notices = new NoticeStore();
    const tree = new FileTreeStore(parts.backend, {
      view: { sort_mode: 'name-asc', show_hidden_files: false, wrap_file_names: false, sidebar_font_size: 14 },
      load: async () => undefined,
      writeView: async () => undefined,
    });
    const external = new ExternalChanges({
      backend: parts.backend,
      tabs: parts.tabs,
      tree,
      notices,
      listen,
      now: () => new Date(2026, 0, 2, 3, 4, 5).getTime(),
    });
    return { ...parts, external, notices };
  }

  it('Keep Mine writes the text typed in the other pane and keeps the outside version as a copy', async () => {
    const { backend, external, chapter, view, notices } = withOutside({ '/p/ch.md': 'old', '/p/other.md': '' });
    view.type(' mine');
    backend.put('/p/ch.md', 'theirs');
    await external.onFileChanged('/p/ch.md');
    expect(external.conflictPath).toBe('/p/ch.md');
    await external.keepMine('/p/ch.md');
    expect(backend.entries.get('/p/ch.md')).toBe('old mine');
    expect(backend.entries.get('/p/ch (outside 2026-01-02 03-04-05).md')).toBe('theirs');
    expect(chapter.isDirty).toBe(false);
    expect(notices.items).toHaveLength(1);
  });

  it('Load Theirs is one step the editor can undo, none of the writer’s writing, and the undone text is unsaved again', async () => {
    const { backend, external, chapter, view } = withOutside({ '/p/ch.md': 'old', '/p/other.md': '' });
    view.type(' mine');
    backend.put('/p/ch.md', 'theirs');
    await external.onFileChanged('/p/ch.md');
    await external.loadTheirs('/p/ch.md');
    expect([view.text, chapter.content, chapter.isDirty]).toEqual(['theirs', 'theirs', false]);
    // Read from disk, as a clean chapter's reload is: the writing statistics leave it out.
    expect(view.writing).toBe(false);
    view.undo();
    expect([view.text, chapter.content, chapter.isDirty]).toEqual(['old mine', 'old mine', true]);
  });

  it('a clean chapter rewritten outside (an assistant, an older copy synced over it) takes the new text as one step undo takes back', async () => {
    const { backend, tabs, external, chapter, view } = withOutside({ '/p/ch.md': 'old', '/p/other.md': '' });
    view.type(' mine');
    await tabs.saver.save(view.doc);
    backend.put('/p/ch.md', 'theirs');
    await external.onFileChanged('/p/ch.md');
    expect([view.text, chapter.content, chapter.isDirty, external.conflictPath]).toEqual([
      'theirs',
      'theirs',
      false,
      null,
    ]);
    // None of it is the writer's writing.
    expect(view.writing).toBe(false);
    view.undo();
    expect([view.text, chapter.content, chapter.isDirty]).toEqual(['old mine', 'old mine', true]);
    await tabs.saver.save(view.doc);
    expect(backend.entries.get('/p/ch.md')).toBe('old mine');
  });

  it('a clean chapter whose heading was rewritten outside takes that heading as the one its name follows, as a reload does', async () => {
    const { backend, tabs, external, chapter, view } = withOutside({ '/p/ch.md': 'old', '/p/other.md': '' });
    view.type('# Harbour\n', 0);
    await tabs.saver.save(view.doc);
    chapter.lastSyncedH1 = 'Harbour';
    backend.put('/p/ch.md', '# Storm\nold');
    await external.onFileChanged('/p/ch.md');
    // The writer's next save renames the file only after a heading of their own.
    expect([view.text, chapter.lastSyncedH1]).toEqual(['# Storm\nold', 'Storm']);
  });

  it('a clean chapter rewritten outside to a size the editor shows in another mode is built again from the file', async () => {
    const { backend, external, chapter, view } = withOutside({ '/p/ch.md': 'old', '/p/other.md': '' });
    const large = 'x'.repeat(LARGE_FILE_BYTES);
    backend.put('/p/ch.md', large);
    await external.onFileChanged('/p/ch.md');
    expect([view.writing, chapter.content === large, chapter.version, chapter.isDirty]).toEqual([null, true, 1, false]);
  });

  it('Load Theirs with the file in two panes is the step to undo of the pane the writer is in', async () => {
    const { backend, external, chapter, view } = withOutside({ '/p/ch.md': 'old', '/p/other.md': '' });
    // The writer is in a second view of the file, where they rewrote the text.
    const writers = new StateView(view.doc);
    writers.active = () => true;
    writers.replaceAll('Alpha Gamma');
    backend.put('/p/ch.md', 'Theirs');
    await external.onFileChanged('/p/ch.md');
    await external.loadTheirs('/p/ch.md');
    expect([view.text, writers.text, chapter.isDirty]).toEqual(['Theirs', 'Theirs', false]);
    writers.undo();
    expect([view.text, writers.text, chapter.content, chapter.isDirty]).toEqual([
      'Alpha Gamma',
      'Alpha Gamma',
      'Alpha Gamma',
      true,
    ]);
  });

  it('is clean again when undo brings back what is on disk, and stays unsaved once the file changed outside', async () => {
    const { backend, tabs, external, chapter, second, view } = withOutside({ '/p/ch.md': 'old', '/p/other.md': '' });
    view.type(' typed');
    expect(chapter.isDirty).toBe(true);
    view.undo();
    expect([view.text, chapter.isDirty, second.isDirty]).toEqual(['old', false, false]);
    // After a save, the saved text is the one undo has to reach.
    view.type(' one');
    await tabs.saver.save(second.doc);
    view.type('two ', 0);
    expect([view.text, chapter.isDirty]).toEqual(['two old one', true]);
    view.undo();
    expect([view.text, chapter.isDirty]).toEqual(['old one', false]);
    view.undo();
    expect([view.text, chapter.isDirty]).toEqual(['old', true]);
    // Changed outside while unsaved: the saved text is no longer on disk, so coming back to it leaves the tab unsaved.
    backend.put('/p/ch.md', 'theirs');
    await external.onFileChanged('/p/ch.md');
    expect(external.conflicts).toEqual(['/p/ch.md']);
    view.type(' one');
    expect([view.text, chapter.isDirty]).toEqual(['old one', true]);
  });

  // An editor holds a file's line breaks as LF, whatever the file has.
  it.each([
    ['CR LF', 'one\r\ntwo\r\n'],
    ['CR', 'one\rtwo\r'],
  ])('a file with %s line breaks is clean again when undo brings back its text', (_, disk) => {
    const doc = new OpenDocument('/p/ch.md', diskFile(disk));
    const view = new StateView(doc);
    view.type(' typed');
    expect(doc.dirty).toBe(true);
    view.undo();
    expect([view.text, doc.dirty]).toEqual(['one\ntwo\n', false]);
    view.type('three');
    expect(doc.dirty).toBe(true);
  });

  // [file as read, file after typing "x" at the end and saving]
  it.each([
    ['CR LF', 'one\r\ntwo\r\n', 'one\r\ntwo\r\nx'],
    ['LF', 'one\ntwo\n', 'one\ntwo\nx'],
    ['mixed', 'one\r\ntwo\n', 'one\ntwo\nx'],
    ['CR', 'one\rtwo\r', 'one\ntwo\nx'],
    ['CR LF and a lone CR', 'one\r\ntwo\rthree', 'one\ntwo\nthreex'],
  ])('a file with %s line breaks is saved with the breaks it was read with', async (_, disk, saved) => {
    const backend = new MemoryBackend({ '/p/ch.md': disk });
    const tabs = new TabsStore({
      backend,
      ask: async () => 'cancel',
      saveDialog: async () => null,
      newId: () => 't1',
      projectDir: () => '/p',
    });
    expect(await tabs.openFileInPane('pane-1', '/p/ch.md')).toBe(true);
    const doc = tabs.activeTab!.doc;
    const view = new StateView(doc);
    view.type('x');
    expect((await tabs.saver.save(doc)).ok).toBe(true);
    expect(backend.entries.get('/p/ch.md')).toBe(saved);
    expect(doc.dirty).toBe(false);
    // Typed again and saved elsewhere (Save As): still in the file's form.
    view.type('z');
    expect((await tabs.saver.save(doc, { to: '/p/copy.md' })).ok).toBe(true);
    expect(backend.entries.get('/p/copy.md')).toBe(`${saved}z`);
  });

  it('a clean document changed outside reloads once for all its tabs', async () => {
    const { backend, external, tabs, chapter, second, view } = withOutside({ '/p/ch.md': 'old', '/p/other.md': '' });
    backend.put('/p/ch.md', 'theirs');
    await external.onFileChanged('/p/ch.md');
    // Through its shown editor, which is not built again (version 0).
    expect([chapter.content, second.content, view.text, chapter.version, chapter.isDirty]).toEqual([
      'theirs',
      'theirs',
      'theirs',
      0,
      false,
    ]);
    // The tab hidden in the other pane keeps its history, the old text one undo away.
    const kept = tabs.getEditorState(chapter.id) as EditorState;
    expect(kept.doc.toString()).toBe('theirs');
    let undone = kept;
    undo({ state: kept, dispatch: (tr: Transaction) => (undone = tr.state) });
    expect(undone.doc.toString()).toBe('old');
  });
});

describe('a document as read', () => {
  it('works out its first heading when that is first asked for, not as it opens or reloads', () => {
    const walk = vi.mocked(firstHeading);
    walk.mockClear();
    const doc = new OpenDocument('/p/long.md', diskFile('A line without a heading.\n'.repeat(2000) + '# Late\n'));
    expect(walk).not.toHaveBeenCalled();
    expect([doc.lastSyncedH1, doc.lastSyncedH1]).toEqual(['Late', 'Late']);
    expect(walk).toHaveBeenCalledTimes(1);
    doc.lastSyncedH1 = 'Named';
    doc.reload(diskFile('Text.\n\nOther\n=====\n'));
    expect(walk).toHaveBeenCalledTimes(1);
    expect(doc.lastSyncedH1).toBe('Other');
    doc.reload(diskFile('# Gone\n'));
    doc.lastSyncedH1 = 'Set';
    expect(doc.lastSyncedH1).toBe('Set');
    expect(walk).toHaveBeenCalledTimes(2);
  });
});
