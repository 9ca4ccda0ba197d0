// @vitest-environment node
import { beforeEach, describe, expect, it, vi } from 'vitest';

import type { FileTreeNode } from './fileTree.svelte';
import { filterCandidates, moveCandidates, MovePaletteState } from './movePalette.svelte';
import type { NoticeStore } from '../notices/notices.svelte';
import { fileWorkspace } from '../testing/fileWorkspace';
import { resumeMoves } from './followMoves';
import { i18n } from '../../lib/i18n';
import { MemoryBackend } from '../testing/memoryBackend';
import { findRecoverableOutside } from '../../lib/documents/recoverable';

beforeEach(() => void vi.spyOn(console, 'error').mockImplementation(() => undefined));

const setup = fileWorkspace;

const shown = (notices: NoticeStore) =>
  notices.items.map((notice) => (notice.detail ? `${notice.text} | ${notice.detail}` : notice.text));

describe('renaming', () => {
  it('renames, moves the tabs inside a renamed folder, announces it and lists both folders', async () => {
    const { backend, tabs, ops } = await setup({ '/p/notes/a.md': 'a' });
    await ops.open('/p/notes/a.md');
    backend.calls.length = 0;
    expect(await ops.rename('/p/notes', '  ideas ')).toBe('/p/ideas');
    expect(tabs.activeTab?.filePath).toBe('/p/ideas/a.md');
    expect(backend.calls.map(([name, ...args]) => `${name} ${args.join(' ')}`)).toEqual([
      'renameItem /p/notes ideas false',
      'registerOpenFile /p/ideas/a.md',
      'broadcastFileRenamed /p/notes /p/ideas',
      'listDirectory /p',
    ]);
  });

  it.each([
    [
      'a/b.md',
      'notice.nameInvalid',
      '"a/b.md" cannot be used as a name: names cannot contain "/", "\\" or a NUL character.',
    ],
    ['a\0b.md', 'notice.nameInvalid', null],
    ['..', 'notice.nameInvalid', null],
  ])('refuses the name %j in the page with a message, sending nothing', async (name, _key, text) => {
    const { backend, notices, ops } = await setup({ '/p/a.md': '' });
    expect(await ops.rename('/p/a.md', name)).toBeNull();
    expect(backend.calls).toEqual([]);
    expect(notices.items).toHaveLength(1);
    if (text) expect(notices.items[0].text).toBe(text);
  });

  it('sends nothing for a blank or unchanged name, and shows the back end’s refusal of a taken one', async () => {
    const { backend, notices, ops } = await setup({ '/p/a.md': 'mine', '/p/b.md': 'theirs' });
    expect(await ops.rename('/p/a.md', '   ')).toBeNull();
    expect(await ops.rename('/p/a.md', 'a.md')).toBeNull();
    expect(backend.calls).toEqual([]);
    expect(await ops.rename('/p/a.md', 'b.md')).toBeNull();
    expect(shown(notices)).toEqual(['Could not rename a.md. | Already exists: /p/b.md']);
    expect(backend.entries.get('/p/b.md')).toBe('theirs');
  });
});

describe('renaming a board', () => {
  it.each([
    ['情节.kanban', '大纲', '/p/大纲.kanban'],
    ['情节.kanban', '大纲.kanban', '/p/大纲.kanban'],
    ['Map.CANVAS', 'World', '/p/World.CANVAS'],
    ['情节.kanban', '大纲.md', '/p/大纲.md.kanban'],
    ['a.md', 'b', '/p/b'],
  ])('%s typed as %j becomes %s', async (name, typed, renamed) => {
    const { ops } = await setup({ [`/p/${name}`]: '{}' });
    expect(await ops.rename(`/p/${name}`, typed)).toBe(renamed);
  });

  it('sends nothing when the name typed is the board’s own without its extension', async () => {
    const { backend, ops } = await setup({ '/p/情节.kanban': '{}' });
    expect(await ops.rename('/p/情节.kanban', '情节')).toBeNull();
    expect(backend.calls).toEqual([]);
  });
});

describe('moving', () => {
  it('refuses a folder into itself or its own subfolder, and does nothing within the same folder', async () => {
    const { backend, notices, ops } = await setup({ '/p/notes/sub/a.md': '' });
    expect(await ops.move('/p/notes', '/p/notes/sub')).toBeNull();
    expect(await ops.move('/p/notes', '/p/notes')).toBeNull();
    expect(await ops.move('/p/notes/sub/a.md', '/p/notes/sub')).toBeNull();
    expect(backend.calls).toEqual([]);
    expect(shown(notices)).toEqual(['notes cannot be moved into itself or into one of its own folders.']);
  });

  it('moves with the back end’s collision name, and the tab follows', async () => {
    const { tabs, ops, backend } = await setup({ '/p/a.md': 'moved', '/p/notes/a.md': 'stays' });
    await ops.open('/p/a.md');
    expect(await ops.move('/p/a.md', '/p/notes')).toBe('/p/notes/a 2.md');
    expect(tabs.activeTab).toMatchObject({ filePath: '/p/notes/a 2.md', fileName: 'a 2.md' });
    expect(backend.entries.get('/p/notes/a.md')).toBe('stays');
    expect(
      backend.calls.some(
        ([name, ...args]) => name === 'broadcastFileRenamed' && args.join() === '/p/a.md,/p/notes/a 2.md',
      ),
    ).toBe(true);
  });
});

describe('the links of what moves', () => {
  const volume = {
    '/p/images/灯塔.png': 'png',
    '/p/第一卷/beside.png': 'png',
    '/p/第一卷/一.md': '# 一\n\n![灯塔](../images/灯塔.png)\n',
    '/p/第一卷/二.md': '![b](beside.png)\n`![b](beside.png)`\n',
    '/p/第二卷/上': null,
  };

  it('lead from a moved chapter where they led, open with unsaved text or closed, and back again', async () => {
    const { backend, tabs, ops } = await setup(volume, true, { followLinks: true });
    await ops.open('/p/第一卷/一.md');
    tabs.documents.get('/p/第一卷/一.md')!.setText('# 一\n\n![灯塔](../images/灯塔.png)\n新的一句。\n');
    expect(await ops.move('/p/第一卷/一.md', '/p/第二卷/上')).toBe('/p/第二卷/上/一.md');
    // The document changed and was saved with what was typed.
    const moved = '# 一\n\n![灯塔](../../images/灯塔.png)\n新的一句。\n';
    expect(tabs.documents.get('/p/第二卷/上/一.md')).toMatchObject({ text: moved, dirty: false });
    expect(backend.entries.get('/p/第二卷/上/一.md')).toBe(moved);

    expect(await ops.move('/p/第一卷/二.md', '/p/第二卷/上')).toBe('/p/第二卷/上/二.md');
    expect(backend.entries.get('/p/第二卷/上/二.md')).toBe('![b](../../第一卷/beside.png)\n`![b](beside.png)`\n');
    expect(await ops.move('/p/第二卷/上/二.md', '/p/第一卷')).toBe('/p/第一卷/二.md');
    expect(backend.entries.get('/p/第一卷/二.md')).toBe(volume['/p/第一卷/二.md']);
  });

  it('follow a moved folder: links to what moved along stay, the others change, and only those files are written', async () => {
    const { backend, ops } = await setup(volume, true, { followLinks: true });
    expect(await ops.move('/p/第一卷', '/p/第二卷/上')).toBe('/p/第二卷/上/第一卷');
    expect(backend.entries.get('/p/第二卷/上/第一卷/一.md')).toBe('# 一\n\n![灯塔](../../../images/灯塔.png)\n');
    expect(backend.entries.get('/p/第二卷/上/第一卷/二.md')).toBe(volume['/p/第一卷/二.md']);
    expect(backend.calls.filter(([name]) => name === 'writeFile').map(([, path]) => path)).toEqual([
      '/p/第二卷/上/第一卷/一.md',
    ]);
  });

  it('read a chapter changed meanwhile again, and say so when it keeps changing or cannot be written', async () => {
    const { backend, notices, ops } = await setup(volume, true, { followLinks: true });
    let outside = 0;
    backend.duringWrite = (path) => {
      if (outside-- > 0) backend.entries.set(path, `${backend.entries.get(path)}改动${outside}\n`);
    };
    outside = 1;
    await ops.move('/p/第一卷/一.md', '/p/第二卷/上');
    expect(backend.entries.get('/p/第二卷/上/一.md')).toBe('# 一\n\n![灯塔](../../images/灯塔.png)\n改动0\n');
    outside = 2;
    await ops.move('/p/第二卷/上/一.md', '/p/第一卷');
    expect(backend.entries.get('/p/第一卷/一.md')).toContain('](../../images/灯塔.png)');
    backend.failWrites.add('/p/第二卷/上/二.md');
    await ops.move('/p/第一卷/二.md', '/p/第二卷/上');
    expect(shown(notices)).toEqual([
      '一.md changed on disk while its links were being updated after the move, so they were left as they were.',
      'The links in 二.md could not be updated after the move: pictures and files it names may not show. | ' +
        'IO error: write /p/第二卷/上/二.md.kestrane-tmp: No space left on device',
    ]);
  });
});

describe('a moved folder whose chapters cannot be written', () => {
  it('is told once, with how many chapters and the reason, not once per chapter', async () => {
    const files: Record<string, string | null> = { '/p/images/灯塔.png': 'png', '/p/第二卷': null };
    for (let i = 1; i <= 12; i++) files[`/p/第一卷/${i}.md`] = '![灯塔](../images/灯塔.png)\n';
    const { backend, notices, ops } = await setup(files, true, { followLinks: true });
    for (let i = 1; i <= 12; i++) backend.failWrites.add(`/p/第二卷/第一卷/${i}.md`);
    await ops.move('/p/第一卷', '/p/第二卷');
    expect(shown(notices)).toEqual([
      'The links in 12 moved chapters (1.md among them) could not be updated after the move: pictures and files ' +
        'they name may not show. | IO error: write /p/第二卷/第一卷/1.md.kestrane-tmp: No space left on device',
    ]);
  });
});

describe('a second move while the links of the first are written', () => {
  it('waits for them, so every chapter ends with links that lead where they led', async () => {
    const { backend, notices, ops } = await setup(
      {
        '/p/images/灯塔.png': 'png',
        '/p/第一卷/一.md': '![灯塔](../images/灯塔.png)\n',
        '/p/第一卷/二.md': '![灯塔](../images/灯塔.png)\n',
        '/p/第二卷': null,
      },
      true,
      { followLinks: true },
    );
    // The first chapter's read waits until the writer has renamed the folder again.
    let release = () => undefined as void;
    const held = new Promise<void>((resolve) => (release = resolve));
    const read = backend.readFile;
    let first = true;
    backend.readFile = async (path) => {
      if (first) {
        first = false;
        await held;
      }
      return read(path);
    };
    const moving = ops.move('/p/第一卷', '/p/第二卷');
    await vi.waitFor(() => expect(first).toBe(false));
    const renaming = ops.rename('/p/第二卷/第一卷', '上部');
    release();
    expect(await moving).toBe('/p/第二卷/第一卷');
    expect(await renaming).toBe('/p/第二卷/上部');
    for (const chapter of ['一.md', '二.md'])
      expect(backend.entries.get(`/p/第二卷/上部/${chapter}`)).toBe('![灯塔](../../images/灯塔.png)\n');
    expect(shown(notices)).toEqual([]);
  });
});

describe('a rename beside a save of the chapter', () => {
  const turns = async () => {
    for (let i = 0; i < 5; i++) await new Promise((resolve) => setTimeout(resolve, 0));
  };

  it('waits for the save on its way, so the new text goes with the chapter and the old file stays gone', async () => {
    const { backend, tabs, ops } = await setup({ '/p/a.md': 'old' });
    await ops.open('/p/a.md');
    tabs.findByPath('/p/a.md')!.doc.setText('new');
    let release = () => undefined as void;
    const held = new Promise<void>((resolve) => (release = resolve));
    const write = backend.writeFile;
    backend.writeFile = async (...args) => {
      await held;
      return write(...args);
    };
    const saving = tabs.saveTab(tabs.findByPath('/p/a.md')!.id);
    const renaming = ops.rename('/p/a.md', 'b.md');
    await turns();
    release();
    await saving;
    expect(await renaming).toBe('/p/b.md');
    expect(backend.entries.get('/p/b.md')).toBe('new');
    expect(backend.entries.has('/p/a.md')).toBe(false);
    expect(tabs.findByPath('/p/b.md')?.isDirty).toBe(false);
  });

  it('has a save asked for while the rename is on its way write where the chapter went', async () => {
    const { backend, tabs, ops } = await setup({ '/p/notes/a.md': 'old', '/p/ideas': null });
    await ops.open('/p/notes/a.md');
    // The back end has moved the file; its answer is on its way.
    let release = () => undefined as void;
    const held = new Promise<void>((resolve) => (release = resolve));
    const move = backend.moveItem;
    backend.moveItem = async (...args) => {
      const moved = await move(...args);
      await held;
      return moved;
    };
    const moving = ops.move('/p/notes/a.md', '/p/ideas');
    await vi.waitFor(() => expect(backend.entries.has('/p/ideas/a.md')).toBe(true));
    tabs.findByPath('/p/notes/a.md')!.doc.setText('new');
    const saving = tabs.saveTab(tabs.findByPath('/p/notes/a.md')!.id);
    await turns();
    release();
    expect(await moving).toBe('/p/ideas/a.md');
    await saving;
    expect(backend.entries.get('/p/ideas/a.md')).toBe('new');
    expect(backend.entries.has('/p/notes/a.md')).toBe(false);
    expect(tabs.findByPath('/p/ideas/a.md')?.isDirty).toBe(false);
  });
});

describe('links left half-written when the program stopped', () => {
  it('are written when the project opens again, and the note of the move goes', async () => {
    const chapters = ['一.md', '二.md', '三.md'];
    const first = await setup(
      {
        '/p/images/灯塔.png': 'png',
        ...Object.fromEntries(chapters.map((name) => [`/p/第一卷/${name}`, `![灯塔](../images/灯塔.png)\n${name}\n`])),
        '/p/第二卷': null,
      },
      true,
      { followLinks: true },
    );
    // The program stops while the second chapter is read.
    const read = first.backend.readFile;
    let reads = 0;
    first.backend.readFile = (path) => (++reads === 2 ? new Promise(() => undefined) : read(path));
    void first.ops.move('/p/第一卷', '/p/第二卷');
    await vi.waitFor(() => expect(reads).toBe(2));
    const written = () =>
      chapters.filter((name) => next.backend.entries.get(`/p/第二卷/第一卷/${name}`)?.includes('../../images/'));

    // Started again on the same files and notes.
    const next = await setup(Object.fromEntries(first.backend.entries), true, { followLinks: true });
    for (const [key, note] of first.backend.drafts) next.backend.drafts.set(key, note);
    expect(written()).toHaveLength(1);
    await resumeMoves({ backend: next.backend, tree: next.tree, tabs: next.tabs, notices: next.notices });
    expect(written()).toEqual(chapters);
    expect(next.backend.drafts.size).toBe(0);
    expect(shown(next.notices)).toEqual([]);
    // Nothing left to write at the opening after.
    next.backend.calls.length = 0;
    await resumeMoves({ backend: next.backend, tree: next.tree, tabs: next.tabs, notices: next.notices });
    expect(next.backend.calls.map(([name]) => name)).toEqual(['readDraftNote']);
  });
});

describe('deleting', () => {
  it('closes the tabs of the entry without saving, then deletes', async () => {
    const { backend, tabs, ops, confirms, asked } = await setup({ '/p/notes/a.md': 'a', '/p/b.md': 'b' });
    await ops.open('/p/notes/a.md');
    await ops.open('/p/b.md');
    tabs.updateContent(tabs.findByPath('/p/notes/a.md')!.id, 'unsaved');
    expect(await ops.delete('/p/notes')).toBe(true);
    expect(confirms).toEqual(['Delete "notes"? This cannot be undone.\n\nIts unsaved changes will be lost too.']);
    expect(asked).toEqual([]);
    expect(tabs.allTabs.map((tab) => tab.filePath)).toEqual(['/p/b.md']);
    expect(backend.count('writeFile')).toBe(0);
    expect(backend.entries.has('/p/notes/a.md')).toBe(false);
  });

  it('takes the recovery copies along, also the one written for the unsaved text of a tab it closed', async () => {
    const { backend, tabs, ops } = await setup({ '/p/notes/a.md': 'a' }, true, { project: '/p' });
    backend.goneCopies.set('/p/notes/a.md.~recovery', 'a, crashed');
    await ops.open('/p/notes/a.md');
    const tab = tabs.findByPath('/p/notes/a.md')!;
    await tabs.saver.recovery.find(tab.doc);
    expect(tab.doc.recovery?.text).toBe('a, crashed');
    // Typed while the offer waits: closing the tab keeps the found text with the file's in the second copy.
    tabs.updateContent(tab.id, 'a, typed');
    expect(await ops.delete('/p/notes')).toBe(true);
    await tabs.saver.recovery.settled();
    expect([...backend.drafts.keys()]).toEqual([]);
  });

  // 80 Chinese characters: its copies are kept in the program's own place, which the back end's delete leaves.
  const LONG = `/p/part/${'灯塔守望者'.repeat(16)}.md`;
  it.each([
    ['found after a crash and put off', false],
    ['held by its tab, typed in since', true],
  ])('takes along the copies of a chapter kept in the program’s own place: %s', async (_, opened) => {
    const { backend, tabs, ops } = await setup({ [LONG]: 'a', '/p/b.md': 'b' }, true, { project: '/p' });
    // The program's own place apart from the project's drafts, as the back end keeps them.
    const own = new MemoryBackend({});
    for (const name of ['writeDraftNote', 'readDraftNote', 'deleteDraftNote', 'takeRecoveryCopies'] as const) {
      const [mine, theirs] = [backend[name], own[name]] as ((dir: string, ...rest: unknown[]) => unknown)[];
      Object.assign(backend, {
        [name]: (dir: string, ...rest: unknown[]) => (dir === '' ? theirs : mine)(dir, ...rest),
      });
    }
    own.goneCopies.set(`${LONG}.~recovery`, 'a, crashed');
    own.goneCopies.set('/p/b.md.~recovery', 'b, crashed');
    expect(await findRecoverableOutside(backend)).toEqual(['/p/b.md', LONG]);
    if (opened) {
      await ops.open(LONG);
      const tab = tabs.findByPath(LONG)!;
      await tabs.saver.recovery.find(tab.doc);
      expect(tab.doc.recovery?.text).toBe('a, crashed');
      tabs.updateContent(tab.id, 'a, typed');
    }
    expect(await ops.delete('/p/part')).toBe(true);
    await tabs.saver.recovery.settled();
    expect([...own.drafts.keys(), ...own.goneCopies.keys()]).toEqual(['/p/b.md.~recovery']);
  });

  it('does nothing when the writer says no', async () => {
    const { backend, ops } = await setup({ '/p/a.md': '' }, false);
    expect(await ops.delete('/p/a.md')).toBe(false);
    expect(backend.calls).toEqual([]);
  });

  it('deletes nothing when its question does not load, and tells the writer why', async () => {
    const { backend, tabs, notices, ops, confirms } = await setup({ '/p/a.md': 'a' }, true, {
      deleteQuestion: () => Promise.reject(new Error('Importing a module script failed.')),
    });
    await ops.open('/p/a.md');
    backend.calls.length = 0;
    expect(await ops.delete('/p/a.md')).toBe(false);
    expect([backend.calls, confirms, tabs.allTabs.map((tab) => tab.filePath)]).toEqual([[], [], ['/p/a.md']]);
    expect(notices.items.map(({ text, detail }) => [text, detail])).toEqual([
      ['Could not delete a.md.', 'Importing a module script failed.'],
    ]);
  });

  it('asks in the writer\u2019s language, its button named for the delete', async () => {
    await i18n.loadParts(['layout']);
    for (const [locale, question, cancel, ok] of [
      ['en', 'Delete "a.md"? This cannot be undone.', 'Cancel', 'Delete'],
      ['zh-CN', '删除“a.md”？此操作无法撤销。', '取消', '删除'],
    ] as const) {
      await i18n.load(locale);
      i18n.locale = locale;
      try {
        const { ops, confirms, buttons } = await setup({ '/p/a.md': '' }, false);
        await ops.delete('/p/a.md');
        expect(confirms).toEqual([question]);
        expect(buttons).toEqual([[cancel, ok]]);
      } finally {
        i18n.locale = 'en';
      }
    }
  });
});

describe('creating, duplicating and copying paths', () => {
  it('creates with the back end’s collision name and refuses bad names in the page', async () => {
    const { backend, notices, ops, recorded } = await setup({ '/p/untitled.md': '', '/p/part/a.md': '' });
    expect(await ops.createFile('/p', 'untitled.md')).toBe('/p/untitled 2.md');
    expect(await ops.createFolder('/p', 'a/b')).toBeNull();
    expect(await ops.createFile('/p', '  ')).toBeNull();
    expect(backend.count('createDirectory')).toBe(0);
    expect(notices.items).toHaveLength(1);
    // What the tree creates is where the next New File goes.
    expect(await ops.createFolder('/p/part', 'scenes')).toBe('/p/part/scenes');
    expect(await ops.createFile('/p/part', 'b.md')).toBe('/p/part/b.md');
    expect(recorded).toEqual(['/p', '/p/part', '/p/part']);
  });

  it('duplicates a file and opens the copy; a folder gives the back end’s message', async () => {
    const { tabs, notices, ops } = await setup({ '/p/a.md': 'text', '/p/notes/x.md': '' });
    await ops.duplicate('/p/a.md');
    expect(tabs.activeTab).toMatchObject({ filePath: '/p/a copy.md', content: 'text' });
    await ops.duplicate('/p/notes');
    expect(shown(notices)).toEqual(['Could not duplicate notes. | Cannot duplicate a directory']);
  });

  it('opens what a tab can hold and names anything else to the writer, reading nothing of it', async () => {
    const { backend, tabs, notices, ops } = await setup({
      '/p/README': '# Read me',
      '/p/week.mood': 'calm',
      '/p/core': 'ELF\0\0',
      '/p/cover.png': '\x89PNG\0',
    });
    expect(await ops.open('/p/README')).toBe(true);
    expect(await ops.open('/p/week.mood')).toBe(true);
    expect(await ops.open('/p/core')).toBe(false);
    expect(await ops.open('/p/cover.png')).toBe(false);
    expect(tabs.allTabs.map((tab) => tab.filePath)).toEqual(['/p/README', '/p/week.mood']);
    expect(shown(notices)).toEqual([
      'core is not a text file, so it was not opened.',
      'cover.png is not a text file, so it was not opened.',
    ]);
    expect(backend.calls.filter(([name]) => name === 'readFile' || name === 'isTextFile')).toEqual([
      ['isTextFile', '/p/README'],
      ['readFile', '/p/README', 'open'],
      ['readFile', '/p/week.mood', 'open'],
      ['isTextFile', '/p/core'],
    ]);
    // A copy of a picture stays in the tree, unopened and unannounced.
    await ops.duplicate('/p/cover.png');
    expect(tabs.allTabs).toHaveLength(2);
    expect(notices.items).toHaveLength(2);
    expect(await tabs.openFileInPane('pane-1', '/p/core')).toBe(false);
  });

  it('copies a path relative to the project, or whole', async () => {
    const { ops, clipboard } = await setup({ '/p/notes/a.md': '' });
    await ops.copyPath('/p/notes/a.md', true);
    await ops.copyPath('/p/notes/a.md', false);
    await ops.copyPath('/elsewhere/a.md', true);
    expect(clipboard).toEqual(['notes/a.md', '/p/notes/a.md', '/elsewhere/a.md']);
  });
});

describe('the move palette', () => {
  const folder = (path: string): FileTreeNode => ({
    name: path,
    path,
    is_dir: true,
    size: 0,
    mtime: null,
    ctime: null,
    expanded: false,
    dragOver: false,
  });
  const candidates = moveCandidates(
    '/p',
    [folder('/p/notes'), folder('/p/notes/Chapters'), folder('/p/drafts')],
    'project root',
  );

  it('offers the root and every folder but the file’s own, filtered anywhere in the label', () => {
    expect(filterCandidates(candidates, '/p/notes/a.md', '').map((c) => c.label)).toEqual([
      '/ (project root)',
      'notes/Chapters',
      'drafts',
    ]);
    expect(filterCandidates(candidates, '/p/a.md', ' CH ').map((c) => c.label)).toEqual(['notes/Chapters']);
    expect(filterCandidates(candidates, '/p/a.md', 'zzz')).toEqual([]);
  });

  it('resets the selection when the query changes and keeps it within the rows', () => {
    const palette = new MovePaletteState();
    palette.move(1, 3);
    palette.move(5, 3);
    expect(palette.selected).toBe(2);
    palette.query = 'n';
    expect(palette.selected).toBe(0);
    palette.move(-1, 3);
    expect(palette.selected).toBe(0);
    palette.move(1, 0);
    expect(palette.selected).toBe(0);
  });
});
