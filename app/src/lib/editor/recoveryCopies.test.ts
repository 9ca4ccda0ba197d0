// @vitest-environment node
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { RECOVERY_MAX_LAG_MS, RECOVERY_PAUSE_MS, RecoveryCopySchedule } from './recoveryCopies';
import { EditorSaving, type TabsPort } from './saving';
import type { SavableDocument } from '../documents/saveService';
import { TabsStore, type Tab } from '../../stores/documents/tabs.svelte';
import { MemoryBackend, diskFile } from '../../stores/testing/memoryBackend';

// The window's real tabs store, save service and pane saving over files in
// memory, with the clock in the test's hands: the writer's keys are timed.
function setup() {
  const backend = new MemoryBackend({ '/p/ch.md': 'Once', '/p/two.md': 'Two' });
  let next = 0;
  const project = { dir: '/p' };
  const tabs = new TabsStore({
    backend,
    ask: async () => 'discard',
    saveDialog: async () => null,
    newId: () => `t${++next}`,
    projectDir: () => project.dir,
  });
  const chapter = tabs.openTab('/p/ch.md', diskFile('Once')) as Tab;
  const port: TabsPort = {
    projectDir: () => project.dir,
    activeTab: () => null,
    paneTabs: () => [],
    hasView: () => true,
    showsDocument: (doc) => tabs.allTabs.some((tab) => tab.doc === doc),
    saveAs: async () => null,
    tryRenameAfterSave: async (path) => path,
    updateFiles: () => {},
  };
  const saving = new EditorSaving(port, { confirm: async () => false, message: async () => {} }, tabs.saver, backend);
  const schedule = new RecoveryCopySchedule<SavableDocument>((doc) => saving.writeRecoveryCopy(doc));
  // A key typed into a document, as the pane's editor reports it.
  const type = (tab: Tab, text: string) => {
    tab.doc.setText(tab.doc.text + text);
    schedule.changed(tab.doc);
  };
  const copy = (path = '/p/ch.md') => backend.drafts.get(`${path}.~recovery`);
  return { backend, tabs, chapter, saving, schedule, type, copy, project };
}

// The copies' rules load with the first editor; here, before the clock is the test's.
beforeAll(() => import('../documents/recoveryRules'));
beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
});

describe('crash-recovery copies while the writer types', () => {
  it('stay at most about three seconds behind a writer who never pauses long enough, one copy every few seconds', async () => {
    const { backend, chapter, type, copy } = setup();
    // 30 seconds of typing, a key every 120 ms and a longer stop of 1.5 s now and then.
    const typedAt: { at: number; text: string }[] = [];
    let worst = 0;
    for (let key = 0; key < 200; key++) {
      await vi.advanceTimersByTimeAsync(key % 40 === 39 ? 1_500 : 120);
      type(chapter, key % 8 === 7 ? ' ' : 'w');
      typedAt.push({ at: Date.now(), text: chapter.doc.text });
      // How far behind the copy is: since the first key it lacks.
      const held = typedAt.map((typed) => typed.text).lastIndexOf(copy() ?? '');
      const lacking = typedAt[held + 1];
      if (lacking) worst = Math.max(worst, Date.now() - lacking.at);
    }
    expect(worst).toBeLessThanOrEqual(3_000);
    expect(worst).toBeGreaterThan(RECOVERY_PAUSE_MS);
    // A copy every two and a half seconds or so, never one per key.
    expect(backend.count('writeDraftNote')).toBeLessThanOrEqual(
      Math.ceil(typedAt.at(-1)!.at / RECOVERY_MAX_LAG_MS) + 1,
    );
    await vi.advanceTimersByTimeAsync(RECOVERY_PAUSE_MS);
    expect(copy()).toBe(chapter.doc.text);
  });

  it('are written a moment after a pause, without waiting for the bound', async () => {
    const { backend, chapter, type, copy } = setup();
    type(chapter, ' upon');
    await vi.advanceTimersByTimeAsync(RECOVERY_PAUSE_MS - 1);
    expect(copy()).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(copy()).toBe('Once upon');
    // Nothing more to copy: the bound writes nothing again.
    await vi.advanceTimersByTimeAsync(RECOVERY_MAX_LAG_MS * 2);
    expect(backend.count('writeDraftNote')).toBe(1);
  });

  it('write one copy at a time: a slow disk delays the next copy, which then takes the latest text', async () => {
    const { backend, chapter, type, copy } = setup();
    const write = backend.writeDraftNote;
    let inFlight = 0;
    let most = 0;
    backend.writeDraftNote = async (...args) => {
      most = Math.max(most, ++inFlight);
      await new Promise((resolve) => setTimeout(resolve, 4_000));
      inFlight--;
      return write(...args);
    };
    for (let key = 0; key < 60; key++) {
      type(chapter, 'x');
      await vi.advanceTimersByTimeAsync(150);
    }
    await vi.advanceTimersByTimeAsync(10_000);
    expect(most).toBe(1);
    expect(copy()).toBe(chapter.doc.text);
  });

  it('copy every document typed into, also one no longer shown; a document saved or closed without saving has none', async () => {
    const { tabs, chapter, type, copy, backend } = setup();
    const second = tabs.openTab('/p/two.md', diskFile('Two')) as Tab;
    type(chapter, ' upon');
    type(second, ' more');
    await vi.advanceTimersByTimeAsync(RECOVERY_PAUSE_MS);
    expect([copy(), copy('/p/two.md')]).toEqual(['Once upon', 'Two more']);

    type(chapter, ' a time');
    tabs.discardTab(chapter.id);
    type(second, ' and saved');
    await tabs.saver.save(second.doc);
    await vi.advanceTimersByTimeAsync(RECOVERY_MAX_LAG_MS);
    // The writer let the chapter's unsaved text go, and its copy with it.
    expect([copy(), copy('/p/two.md')]).toEqual([undefined, undefined]);
    expect(backend.entries.get('/p/two.md')).toBe('Two more and saved');
  });

  it('go with the unsaved text the writer lets go when the window moves to another project', async () => {
    const { backend, tabs, chapter, type, copy, project } = setup();
    type(chapter, ' upon');
    await vi.advanceTimersByTimeAsync(RECOVERY_PAUSE_MS);
    expect(copy()).toBe('Once upon');
    // The other project is the window's before the old one's documents close.
    project.dir = '/q';
    tabs.closeAll();
    await vi.waitFor(() => expect(copy()).toBeUndefined());
    expect(backend.calls).toContainEqual(['deleteDraftNote', '/p', '/p/ch.md.~recovery']);
  });

  it('leave no copy of a save that finished while the copy was being written', async () => {
    const { chapter, type, copy, backend, tabs } = setup();
    const write = backend.writeDraftNote;
    backend.writeDraftNote = async (...args) => {
      const done = await write(...args);
      await tabs.saver.save(chapter.doc);
      return done;
    };
    type(chapter, ' upon');
    await vi.advanceTimersByTimeAsync(RECOVERY_PAUSE_MS);
    expect(chapter.doc.dirty).toBe(false);
    await vi.waitFor(() => expect(copy()).toBeUndefined());
  });
});
