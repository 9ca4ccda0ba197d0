import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

const notes = new Map<string, string>();
vi.mock('../../lib/ipc/bindings', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../lib/ipc/bindings')>()),
  commands: {
    // As slow as a real bridge, so the panel redraws while a note loads.
    readDraftNote: async (_dir: string, path: string) => {
      await new Promise((r) => setTimeout(r, 20));
      return { status: 'ok', data: notes.get(path) ?? null };
    },
    writeDraftNote: async (_dir: string, path: string, content: string, basedOn?: string | null) => {
      if (basedOn != null && (notes.get(path) ?? '') !== basedOn)
        return { status: 'ok', data: { changed: notes.get(path) ?? '', file_gone: false } };
      notes.set(path, content);
      return { status: 'ok', data: null };
    },
  },
}));

import { EditorView } from '@codemirror/view';
import { undo } from '@codemirror/commands';
import { draftNoteOf } from '../../stores/panels/draftNote.svelte';
import { testWindow } from '../../stores/testing/windowContext';
import { windowContext } from '../../stores/window/context';
import type { TabsStore } from '../../stores/documents/tabs.svelte';
import { WorkspaceView } from '../../stores/documents/workspace.svelte';
import { NoticeStore } from '../../stores/notices/notices.svelte';
import DraftNote from './DraftNote.svelte';

let app: ReturnType<typeof mount> | null = null;
afterEach(async () => {
  if (app) await unmount(app);
  app = null;
  document.body.replaceChildren();
});

// Waits for the panel to get there, however busy the machine: only a check that
// never comes true fails, after ten seconds.
async function until(check: () => boolean) {
  const end = Date.now() + 10_000;
  while (!check() && Date.now() < end) await new Promise((r) => setTimeout(r, 5));
  expect(check()).toBe(true);
}

const lines = () => [...document.querySelectorAll('.draft .cm-line')].map((l) => l.textContent).join('\n');

describe('DraftNote panel', () => {
  it("shows each file's own note as the active file changes", async () => {
    const workspace = new WorkspaceView({
      project: { dirPath: '/p', name: 'p', singleFileMode: false, config: null },
      tabs: { panes: [], activePaneId: 'pane-1', splitActive: false, setActivePane: () => {} },
      tree: { revision: 0, findNode: () => undefined },
    });
    notes.set('/p/a.md', 'note of a');
    const props = $state({ filePath: '/p/a.md' });
    const tabsStore = { documents: { get: () => undefined } } as unknown as TabsStore;
    const page = testWindow({ workspace, tabsStore, notices: new NoticeStore() });
    const draftNote = draftNoteOf(page, {});
    app = mount(DraftNote, { target: document.body, props, context: windowContext(page) });
    await until(() => lines() === 'note of a');
    const view = EditorView.findFromDOM(document.querySelector('.draft .cm-editor') as HTMLElement)!;
    view.dispatch({ changes: { from: view.state.doc.length, insert: '!' } });
    flushSync();
    expect(document.querySelector('.draft .dot')).not.toBeNull();
    await draftNote.save();
    expect(notes.get('/p/a.md')).toBe('note of a!');
    props.filePath = '/p/b.md';
    flushSync();
    await until(() => document.querySelector('.draft .cm-placeholder') !== null);
    expect(document.querySelector('.draft .file')?.textContent).toBe('b.md');
    props.filePath = '/p/a.md';
    flushSync();
    await until(() => lines() === 'note of a!');

    // Another window wrote the note meanwhile: typing here keeps both, and undo takes back the joining alone.
    notes.set('/p/a.md', 'note of a! and more elsewhere');
    const shown = EditorView.findFromDOM(document.querySelector('.draft .cm-editor') as HTMLElement)!;
    shown.dispatch({ changes: { from: shown.state.doc.length, insert: '?' } });
    await draftNote.save();
    expect(notes.get('/p/a.md')).toBe('note of a! and more elsewhere?');
    expect(lines()).toBe('note of a! and more elsewhere?');
    expect(page.notices.items.map((item) => item.key)).toEqual(['draft.changedElsewhere']);
    // Typed just before and just after the joining (Mod-s at once, typing on): each undo takes back one of the three.
    shown.dispatch({ changes: { from: shown.state.doc.length, insert: '+' } });
    const undone = [];
    for (let i = 0; i < 2; i++) {
      undo(shown);
      undone.push(shown.state.doc.toString());
    }
    expect(undone).toEqual(['note of a! and more elsewhere?', 'note of a!?']);
  });
});
