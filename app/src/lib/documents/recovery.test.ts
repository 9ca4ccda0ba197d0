// @vitest-environment node
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { mergeRecovered } from './recoveryMerge';
import { TabsStore, type Tab } from '../../stores/documents/tabs.svelte';
import { MemoryBackend, diskFile } from '../../stores/testing/memoryBackend';
import { OUTSIDE_PROJECT } from './recovery';
import { findRecoverableOutside, openGone } from './recoverable';

const START = '# Chapter\n\nStart.\n';
const CRASHED = 'The keeper climbed the stairs at dusk.';
const TYPED = 'A new sentence.';

describe('the text a recovery copy brings back, with what was typed since', () => {
  // [what, the file's text, the copy, the text now, the text recovered]
  const cases: [string, string, string, string, string][] = [
    ['nothing typed since', START, START + CRASHED, START, START + CRASHED],
    ['typing at the same place goes after the copy’s', START, START + CRASHED, START + TYPED, START + CRASHED + TYPED],
    ['typing elsewhere', START, START + CRASHED, `# Chapter One\n\nStart.\n`, `# Chapter One\n\nStart.\n${CRASHED}`],
    ['both changed the same word: both stay', 'The cat sat.', 'The dog sat.', 'The cow sat.', 'The dogcow sat.'],
    [
      'typing inside a passage the copy removed stays',
      'one two three four five',
      'one five',
      'one two NEW three four five',
      'one NEW five',
    ],
    ['the copy holds the typing already', START, START + TYPED, START + TYPED, START + TYPED],
    ['a copy of the file’s text', START, START, START + TYPED, START + TYPED],
    [
      'Chinese text',
      '第一章\n\n开始。\n',
      '第一章\n\n开始。\n灯塔看守人在黄昏时爬上楼梯。',
      '第一章\n\n开始。\n新的一句。',
      '第一章\n\n开始。\n灯塔看守人在黄昏时爬上楼梯。新的一句。',
    ],
  ];
  it.each(cases)('%s', (_what, base, copy, current, expected) => {
    expect(mergeRecovered(base, copy, current)).toBe(expected);
  });
});

// A window's tabs over the files in memory; a crash is a new window over the same disk.
function windowOver(backend: MemoryBackend) {
  let next = 0;
  const tabs = new TabsStore({
    backend,
    ask: async () => 'discard',
    saveDialog: async () => null,
    newId: () => `t${++next}`,
    projectDir: () => '/p',
  });
  const recovery = tabs.saver.recovery;
  const open = async (pane: 'pane-1' | 'pane-2' = 'pane-1') => {
    await tabs.openFileInPane(pane, '/p/ch.md');
    const tab = tabs.getPaneActiveTab(pane) as Tab;
    await recovery.find(tab.doc);
    return tab;
  };
  // Typing, then the copy the pane writes a moment later.
  const type = async (tab: Tab, text: string) => {
    tab.doc.setText(tab.doc.text + text);
    await recovery.write(tab.doc, () => tabs.allTabs.includes(tab));
  };
  return { tabs, recovery, open, type };
}

/** Holds the next copy written on its way: `reached` once it is sent, and it lands at `land()`. */
function holdNextCopy(backend: MemoryBackend): { reached: Promise<void>; land: () => void } {
  const writeNote = backend.writeDraftNote;
  let go = () => {};
  const reached = new Promise<void>((called) => {
    backend.writeDraftNote = async (...args) => {
      backend.writeDraftNote = writeNote;
      called();
      await new Promise<void>((landed) => (go = landed));
      return writeNote(...args);
    };
  });
  return { reached, land: () => go() };
}

function crashed(copy = START + CRASHED) {
  const backend = new MemoryBackend({ '/p/ch.md': START });
  backend.drafts.set('/p/ch.md.~recovery', copy);
  const copies = () => [backend.drafts.get('/p/ch.md.~recovery'), backend.drafts.get('/p/ch.md.~recovery-2')];
  return { backend, copies };
}

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

describe('a recovery copy a crash left', () => {
  it('stays as it was while the writer types; the typing is copied with it; Recover brings back both', async () => {
    const disk = crashed();
    const { open, type, recovery } = windowOver(disk.backend);
    const tab = await open();
    expect(tab.doc.recovery?.text).toBe(START + CRASHED);
    expect(tab.doc.text).toBe(START);
    await type(tab, TYPED);
    expect(disk.copies()).toEqual([START + CRASHED, START + CRASHED + TYPED]);

    await recovery.recover(tab.doc);
    expect([tab.doc.text, tab.doc.dirty, tab.doc.recovery]).toEqual([START + CRASHED + TYPED, true, null]);
    // The answer's copy is written before the ones that waited go.
    expect(disk.copies()).toEqual([START + CRASHED + TYPED, undefined]);
    await type(tab, ' More.');
    expect(disk.copies()).toEqual([START + CRASHED + TYPED + ' More.', undefined]);
  });

  it('Discard lets the found text go and keeps what was typed since', async () => {
    const disk = crashed();
    const { open, type, recovery } = windowOver(disk.backend);
    const tab = await open();
    await type(tab, TYPED);
    await recovery.discard(tab.doc);
    expect([tab.doc.text, tab.doc.recovery]).toEqual([START + TYPED, null]);
    expect(disk.copies()).toEqual([START + TYPED, undefined]);

    // Discarded with nothing typed: no copy is left.
    const again = crashed();
    const other = windowOver(again.backend);
    await other.recovery.discard((await other.open()).doc);
    expect(again.copies()).toEqual([undefined, undefined]);
  });

  it('survives a second crash before the answer, a save and a close without saving, and is offered with all the typing', async () => {
    const disk = crashed();
    const first = windowOver(disk.backend);
    let tab = await first.open();
    await first.type(tab, TYPED);
    // Saved while the copy waits: the file takes the typing, the copies stay.
    await first.tabs.saver.save(tab.doc);
    expect(disk.backend.entries.get('/p/ch.md')).toBe(START + TYPED);
    expect(disk.copies()).toEqual([START + CRASHED, START + CRASHED + TYPED]);
    await first.type(tab, ' Unsaved.');

    // The program stops again; the next one offers the second copy, the first still as it was.
    const second = windowOver(disk.backend);
    tab = await second.open();
    expect(tab.doc.recovery?.text).toBe(START + CRASHED + TYPED + ' Unsaved.');
    await second.type(tab, ' Let go.');
    expect(disk.copies()[0]).toBe(START + CRASHED);
    // Closed without saving: the text typed in this session goes, the rest waits on.
    await second.tabs.closeTab(tab.id);
    await vi.waitFor(() => expect(disk.copies()).toEqual([START + CRASHED, START + CRASHED + TYPED + ' Unsaved.']));

    const third = windowOver(disk.backend);
    tab = await third.open();
    await third.recovery.recover(tab.doc);
    expect(tab.doc.text).toBe(START + CRASHED + TYPED + ' Unsaved.');
  });

  // [what, what the writer does while the recovered text's copy is on its way]
  const whileAnswerLands: [string, (tabs: TabsStore, tab: Tab) => Promise<unknown>][] = [
    ['closed without saving', (tabs, tab) => tabs.closeTab(tab.id)],
    ['saved', (tabs, tab) => tabs.saver.save(tab.doc)],
  ];
  it.each(whileAnswerLands)(
    'recovered, then %s while the recovered text’s copy is on its way: no copy is left for the next start',
    async (_what, act) => {
      const disk = crashed();
      const { open, tabs, recovery } = windowOver(disk.backend);
      const tab = await open();
      const held = holdNextCopy(disk.backend);
      const answering = recovery.recover(tab.doc);
      await held.reached;
      expect(tab.doc.text).toBe(START + CRASHED);
      await act(tabs, tab);
      held.land();
      await answering;
      await vi.waitFor(() => expect(disk.copies()).toEqual([undefined, undefined]));
      // Nothing is offered after a crash now.
      const next = windowOver(disk.backend);
      expect((await next.open()).doc.recovery).toBeNull();
    },
  );

  it('recovered, then typed in while the recovered text’s copy is on its way: the copy holds the typing', async () => {
    const disk = crashed();
    const { open, type, recovery } = windowOver(disk.backend);
    const tab = await open();
    const held = holdNextCopy(disk.backend);
    const answering = recovery.recover(tab.doc);
    await held.reached;
    // The copy of the typing, asked for meanwhile, is not overtaken by the recovered text's (the back
    // end writes two copies at once in either order): it is written once the answer's has landed.
    const typing = type(tab, TYPED);
    await new Promise((turn) => setTimeout(turn, 0));
    held.land();
    await Promise.all([answering, typing]);
    expect(disk.copies()).toEqual([START + CRASHED + TYPED, undefined]);
  });

  it('closed without saving while the copy of the typing since is on its way: the typing let go is not kept', async () => {
    const disk = crashed();
    const { open, tabs } = windowOver(disk.backend);
    const tab = await open();
    const held = holdNextCopy(disk.backend);
    tab.doc.setText(tab.doc.text + TYPED);
    const typing = tabs.saver.recovery.write(tab.doc, () => true);
    await held.reached;
    await tabs.closeTab(tab.id);
    await new Promise((turn) => setTimeout(turn, 0));
    held.land();
    await typing;
    await tabs.saver.recovery.settled();
    expect(disk.copies()).toEqual([START + CRASHED, START + CRASHED]);
  });

  it('recovered, then renamed while the recovered text’s copy is on its way: its copy is under the new name', async () => {
    const disk = crashed();
    const { open, tabs, recovery } = windowOver(disk.backend);
    const tab = await open();
    const held = holdNextCopy(disk.backend);
    const answering = recovery.recover(tab.doc);
    await held.reached;
    disk.backend.entries.set('/p/renamed.md', START);
    disk.backend.entries.delete('/p/ch.md');
    tabs.updatePath('/p/ch.md', '/p/renamed.md');
    held.land();
    await answering;
    await recovery.settled();
    await vi.waitFor(() =>
      expect(Object.fromEntries(disk.backend.drafts)).toEqual({ '/p/renamed.md.~recovery': START + CRASHED }),
    );
  });

  it('is taken from the window that left it before it is read, and offered', async () => {
    const disk = crashed();
    disk.backend.drafts.clear();
    disk.backend.goneCopies.set('/p/ch.md.~recovery', START + CRASHED);
    disk.backend.goneCopies.set('/p/other.md.~recovery', 'Other, unsaved.');
    const tab = await windowOver(disk.backend).open();
    expect(tab.doc.recovery?.text).toBe(START + CRASHED);
    // Only the file opened is taken.
    expect([...disk.backend.goneCopies.keys()]).toEqual(['/p/other.md.~recovery']);
  });

  it('is looked for with one question a place when the file has none; without an answer to it both copies are read', async () => {
    const none = crashed();
    none.backend.drafts.clear();
    expect((await windowOver(none.backend).open()).doc.recovery).toBeNull();
    // The project's drafts, then the program's own place (the file may have been open alone).
    expect([none.backend.count('takeRecoveryCopies'), none.backend.count('readDraftNote')]).toEqual([2, 0]);

    const unanswered = crashed();
    unanswered.backend.takeRecoveryCopies = async () => ({ status: 'error', error: 'IO error: Input/output error' });
    expect((await windowOver(unanswered.backend).open()).doc.recovery?.text).toBe(START + CRASHED);
    expect(unanswered.backend.count('readDraftNote')).toBe(2);
  });

  it('is one offer for the document in both panes, read once and answered once', async () => {
    const disk = crashed();
    const { tabs, open, recovery } = windowOver(disk.backend);
    tabs.toggleSplit();
    const [left, right] = await Promise.all([open('pane-1'), open('pane-2')]);
    expect(left.doc).toBe(right.doc);
    expect(disk.backend.count('readDraftNote')).toBe(2);
    await recovery.recover(right.doc);
    await recovery.recover(left.doc);
    expect(left.doc.text).toBe(START + CRASHED);
  });

  it('is not offered when it holds the file’s text (and goes) or is empty (and stays); a window never offers its own copy', async () => {
    for (const [copy, left] of [
      [START, undefined],
      ['', ''],
    ] as const) {
      const disk = crashed(copy);
      const tab = await windowOver(disk.backend).open();
      expect(tab.doc.recovery).toBeNull();
      expect(disk.copies()).toEqual([left, undefined]);
    }
    const disk = crashed(START);
    const { tabs, open, type } = windowOver(disk.backend);
    const tab = await open();
    await type(tab, TYPED);
    tabs.toggleSplit();
    expect((await open('pane-2')).doc.recovery).toBeNull();
  });

  it('follows its file to a new name: the second copy is written there, and the answer removes the old name’s copies', async () => {
    const disk = crashed();
    const { tabs, open, type, recovery } = windowOver(disk.backend);
    const tab = await open();
    tabs.documents.rename('/p/ch.md', '/p/renamed.md');
    await type(tab, TYPED);
    expect(disk.backend.drafts.get('/p/renamed.md.~recovery-2')).toBe(START + CRASHED + TYPED);
    await recovery.recover(tab.doc);
    expect(Object.fromEntries(disk.backend.drafts)).toEqual({ '/p/renamed.md.~recovery': START + CRASHED + TYPED });
  });
  it('follows its file to a new name while its tab is in the background: a crash then still finds it there', async () => {
    const disk = crashed();
    disk.backend.entries.set('/p/other.md', 'Other.');
    const { tabs, open } = windowOver(disk.backend);
    const tab = await open();
    await tabs.openFileInPane('pane-1', '/p/other.md');
    // Moved into a folder from the tree (no editor shows it, so no pane copies it), then the program stops.
    disk.backend.entries.set('/p/vol1/ch.md', disk.backend.entries.get('/p/ch.md') as string);
    disk.backend.entries.delete('/p/ch.md');
    tabs.updatePath('/p/ch.md', '/p/vol1/ch.md');
    expect(tab.doc.path).toBe('/p/vol1/ch.md');
    await vi.waitFor(() => expect(disk.backend.drafts.get('/p/vol1/ch.md.~recovery-2')).toBe(START + CRASHED));

    const next = new TabsStore({
      backend: disk.backend,
      ask: async () => 'discard',
      saveDialog: async () => null,
      newId: () => 'n1',
      projectDir: () => '/p',
    });
    await next.openFileInPane('pane-1', '/p/vol1/ch.md');
    const moved = next.getPaneActiveTab('pane-1') as Tab;
    await next.saver.recovery.find(moved.doc);
    expect(moved.doc.recovery?.text).toBe(START + CRASHED);
  });
});

describe('the recovery copy of a chapter renamed with unsaved text', () => {
  it('goes with it to its new name, so a save removes it and no file later made under the old name is offered it', async () => {
    const disk = crashed();
    disk.backend.drafts.clear();
    const { tabs, open, type } = windowOver(disk.backend);
    const tab = await open();
    await type(tab, TYPED);
    disk.backend.entries.set('/p/renamed.md', START);
    disk.backend.entries.delete('/p/ch.md');
    tabs.updatePath('/p/ch.md', '/p/renamed.md');
    await vi.waitFor(() =>
      expect(Object.fromEntries(disk.backend.drafts)).toEqual({ '/p/renamed.md.~recovery': START + TYPED }),
    );
    await tabs.saver.save(tab.doc);
    expect(disk.backend.drafts.size).toBe(0);
  });

  it('when the session ends during the rename, is kept under the new name before the program ends', async () => {
    const disk = crashed();
    disk.backend.drafts.clear();
    const { tabs, open, type } = windowOver(disk.backend);
    const tab = await open();
    await type(tab, TYPED);
    let renamed = () => {};
    // The rename as the file tree makes it: between the document's saves, the tabs following once it is done.
    const renaming = tabs.saver.between([tab.doc], async () => {
      await new Promise<void>((go) => (renamed = go));
      disk.backend.entries.set('/p/renamed.md', START);
      disk.backend.entries.delete('/p/ch.md');
      tabs.updatePath('/p/ch.md', '/p/renamed.md');
    });
    const kept = tabs.keepUnsavedText();
    await vi.waitFor(() => expect(disk.backend.count('writeDraftNote')).toBe(2));
    renamed();
    await kept;
    expect(Object.fromEntries(disk.backend.drafts)).toEqual({ '/p/renamed.md.~recovery': START + TYPED });
    await renaming;
  });

  it('written while the rename is on its way, is taken to the new name once it lands', async () => {
    const disk = crashed();
    disk.backend.drafts.clear();
    const { tabs, recovery, open } = windowOver(disk.backend);
    const tab = await open();
    tab.doc.setText(tab.doc.text + TYPED);
    // The document's first copy, on its way when the rename's answer comes back (the session ends, or the writer paused).
    const { reached, land } = holdNextCopy(disk.backend);
    const writing = recovery.write(tab.doc, () => tabs.allTabs.includes(tab));
    await reached;
    disk.backend.entries.set('/p/renamed.md', START);
    disk.backend.entries.delete('/p/ch.md');
    tabs.updatePath('/p/ch.md', '/p/renamed.md');
    land();
    await writing;
    await recovery.settled();
    await vi.waitFor(() =>
      expect(Object.fromEntries(disk.backend.drafts)).toEqual({ '/p/renamed.md.~recovery': START + TYPED }),
    );
  });
  // Renames made one after the other before the copies follow them (a
  // program outside renaming at once), the first chapter's copy maybe on its
  // way meanwhile: each copy ends under its chapter's name.
  const back = [
    ['/p/ch.md', '/p/renamed.md'],
    ['/p/renamed.md', '/p/ch.md'],
  ];
  const swap = [
    ['/p/ch.md', '/p/swap.md'],
    ['/p/other.md', '/p/ch.md'],
    ['/p/swap.md', '/p/other.md'],
  ];
  it.each([
    ['renamed and at once renamed back', back, false],
    ['two chapters swapping names through a third', swap, false],
    ['two chapters swapping names while a copy is on its way', swap, true],
  ])('%s, stays under the chapter’s name', async (_what, renames, onItsWay) => {
    const disk = crashed();
    disk.backend.drafts.clear();
    disk.backend.entries.set('/p/other.md', START);
    const { tabs, recovery, open, type } = windowOver(disk.backend);
    const tab = await open();
    await type(tab, TYPED);
    await tabs.openFileInPane('pane-1', '/p/other.md');
    const other = tabs.getPaneActiveTab('pane-1') as Tab;
    await type(other, 'Other.');
    let land = () => {};
    let writing = Promise.resolve();
    if (onItsWay) {
      const held = holdNextCopy(disk.backend);
      land = held.land;
      const reached = held.reached;
      tab.doc.setText(tab.doc.text + ' More.');
      writing = recovery.write(tab.doc, () => tabs.allTabs.includes(tab));
      await reached;
    }
    for (const [from, to] of renames) {
      disk.backend.entries.set(to, disk.backend.entries.get(from) as string);
      disk.backend.entries.delete(from);
      tabs.updatePath(from, to);
    }
    // The other chapter's copy lands under its new name before the first one's.
    if (onItsWay) await vi.waitFor(() => expect(disk.backend.drafts.get('/p/ch.md.~recovery')).toBe(START + 'Other.'));
    land();
    await writing;
    await recovery.settled();
    const expected = { [`${tab.doc.path}.~recovery`]: tab.doc.text, [`${other.doc.path}.~recovery`]: START + 'Other.' };
    await vi.waitFor(() => expect(Object.fromEntries(disk.backend.drafts)).toEqual(expected));
  });

  it('two chapters swapping names while both copies are on their way: both land, and later copies are written', async () => {
    const disk = crashed();
    disk.backend.drafts.clear();
    disk.backend.entries.set('/p/other.md', START);
    const { tabs, recovery, open, type } = windowOver(disk.backend);
    const tab = await open();
    await type(tab, TYPED);
    await tabs.openFileInPane('pane-1', '/p/other.md');
    const other = tabs.getPaneActiveTab('pane-1') as Tab;
    await type(other, 'Other.');
    // The next two copies wait on their way until both are sent.
    const writeNote = disk.backend.writeDraftNote;
    const waiting: (() => void)[] = [];
    disk.backend.writeDraftNote = async (...args) => {
      if (waiting.length === 1) disk.backend.writeDraftNote = writeNote;
      await new Promise<void>((go) => waiting.push(go));
      return writeNote(...args);
    };
    const shown = (doc: Tab['doc']) => () => tabs.allTabs.some((open) => open.doc === doc);
    tab.doc.setText(tab.doc.text + ' More.');
    other.doc.setText(other.doc.text + ' More.');
    let landed = 0;
    for (const doc of [tab.doc, other.doc]) void recovery.write(doc, shown(doc)).then(() => landed++);
    await vi.waitFor(() => expect(waiting).toHaveLength(2));
    for (const [from, to] of swap) {
      disk.backend.entries.set(to, disk.backend.entries.get(from) as string);
      disk.backend.entries.delete(from);
      tabs.updatePath(from, to);
    }
    for (const go of waiting) go();
    await vi.waitFor(() => expect(landed).toBe(2));
    await recovery.settled();
    // Typed into afterwards, each chapter's copy still follows its text.
    await type(tab, ' Again.');
    await type(other, ' Again.');
    const expected = { [`${tab.doc.path}.~recovery`]: tab.doc.text, [`${other.doc.path}.~recovery`]: other.doc.text };
    await vi.waitFor(() => expect(Object.fromEntries(disk.backend.drafts)).toEqual(expected));
  });
});

describe('the recovery copy of a file outside the open project', () => {
  const LOOSE = '/elsewhere/notes.md';
  function over(backend: MemoryBackend, project: string | null) {
    return new TabsStore({
      backend,
      ask: async () => 'discard',
      saveDialog: async () => null,
      newId: () => `t${backend.calls.length}`,
      projectDir: () => project,
    });
  }
  async function typeInto(tabs: TabsStore, path: string, text: string) {
    await tabs.openFileInPane('pane-1', path);
    const tab = tabs.getPaneActiveTab('pane-1') as Tab;
    await tabs.saver.recovery.find(tab.doc);
    tab.doc.setText(tab.doc.text + text);
    return tab;
  }

  // [the window's project, or none (a file opened alone)]
  it.each([['/p'], [null]])(
    'with the project %s, is kept in the program’s own data folder, offered for it alone after the session ends, and goes with a save',
    async (project) => {
      const backend = new MemoryBackend({ '/p/notes.md': 'Project notes.', [LOOSE]: 'Loose notes.' });
      const tabs = over(backend, project);
      await typeInto(tabs, LOOSE, ' Typed.');
      await tabs.keepUnsavedText();
      expect(backend.drafts.get(`${LOOSE}.~recovery`)).toBe('Loose notes. Typed.');
      // Every copy of the loose file is asked of the program's own place (the back end names it
      // by the whole path there), never of the file's folder nor of the project.
      const places = (calls: unknown[][]) =>
        new Set(
          calls
            .filter(([call, , key]) => /DraftNote|RecoveryCopies/.test(`${call}`) && `${key}`.startsWith(LOOSE))
            .map(([, dir]) => dir),
        );
      expect(places(backend.calls)).toEqual(new Set([OUTSIDE_PROJECT]));

      // The next start: only the file it was typed into is offered the copy.
      for (const [path, offered] of [
        ['/p/notes.md', undefined],
        [LOOSE, 'Loose notes. Typed.'],
      ] as const) {
        const next = over(backend, project);
        await next.openFileInPane('pane-1', path);
        const tab = next.getPaneActiveTab('pane-1') as Tab;
        await next.saver.recovery.find(tab.doc);
        expect(tab.doc.recovery?.text).toBe(offered);
        if (!offered) continue;
        await next.saver.recovery.recover(tab.doc);
        await next.saver.save(tab.doc);
        expect([backend.entries.get(LOOSE), backend.drafts.size]).toEqual(['Loose notes. Typed.', 0]);
        expect(places(backend.calls)).toEqual(new Set([OUTSIDE_PROJECT]));
      }
    },
  );
});

describe('the recovery copy of a project’s file typed into while it was open alone', () => {
  // The project's drafts and the program's own place, apart as the back end keeps them.
  function twoPlaces() {
    const project = new MemoryBackend({ '/p/ch.md': START });
    const own = new MemoryBackend({ '/p/ch.md': START });
    for (const name of ['writeDraftNote', 'readDraftNote', 'deleteDraftNote', 'takeRecoveryCopies'] as const) {
      const mine = project[name] as (dir: string, ...rest: unknown[]) => unknown;
      const theirs = own[name] as (dir: string, ...rest: unknown[]) => unknown;
      Object.assign(project, {
        [name]: (dir: string, ...rest: unknown[]) =>
          dir === OUTSIDE_PROJECT ? theirs(dir, ...rest) : mine(dir, ...rest),
      });
    }
    return { project, own };
  }

  it('is offered when the file opens from its project; the answer moves the copy into the project’s drafts', async () => {
    const { project, own } = twoPlaces();
    own.goneCopies.set('/p/ch.md.~recovery', START + CRASHED);
    const { open, type, recovery } = windowOver(project);
    const tab = await open();
    expect(tab.doc.recovery?.text).toBe(START + CRASHED);
    await type(tab, TYPED);
    await recovery.recover(tab.doc);
    expect(tab.doc.text).toBe(START + CRASHED + TYPED);
    await vi.waitFor(() => expect(own.drafts.size).toBe(0));
    expect(Object.fromEntries(project.drafts)).toEqual({ '/p/ch.md.~recovery': START + CRASHED + TYPED });
  });

  it('stays where it was found, holding the recovered text, when the project’s drafts cannot be written; a save removes it', async () => {
    const { project, own } = twoPlaces();
    own.goneCopies.set('/p/ch.md.~recovery', START + CRASHED);
    const unwritable = async (dir: string, ...rest: [string, string]) =>
      dir === OUTSIDE_PROJECT ? own.writeDraftNote(dir, ...rest) : ({ status: 'error', error: 'IO error' } as const);
    project.writeDraftNote = unwritable;
    const { open, type, recovery, tabs } = windowOver(project);
    const tab = await open();
    await type(tab, TYPED);
    await recovery.recover(tab.doc);
    expect(tab.doc.text).toBe(START + CRASHED + TYPED);
    // After another crash, this text is offered; once saved, no copy is left to offer it again.
    await vi.waitFor(() =>
      expect(Object.fromEntries(own.drafts)).toEqual({ '/p/ch.md.~recovery': START + CRASHED + TYPED }),
    );
    await tabs.saver.save(tab.doc);
    expect(project.entries.get('/p/ch.md')).toBe(START + CRASHED + TYPED);
    await vi.waitFor(() => expect(own.drafts.size).toBe(0));
    expect(project.drafts.size).toBe(0);
  });

  it('goes once the project’s drafts can be written again and hold the document’s copy', async () => {
    const { project, own } = twoPlaces();
    own.goneCopies.set('/p/ch.md.~recovery', START + CRASHED);
    const writable = project.writeDraftNote;
    project.writeDraftNote = async (dir, ...rest) =>
      dir === OUTSIDE_PROJECT ? writable(dir, ...rest) : { status: 'error', error: 'IO error' };
    const { open, type, recovery, tabs } = windowOver(project);
    const tab = await open();
    await recovery.recover(tab.doc);
    await vi.waitFor(() => expect(own.drafts.size).toBe(1));
    project.writeDraftNote = writable;
    await type(tab, TYPED);
    // The older text is not left behind to be offered against the chapter after a crash, nor after a save.
    expect(Object.fromEntries(project.drafts)).toEqual({ '/p/ch.md.~recovery': START + CRASHED + TYPED });
    await vi.waitFor(() => expect(own.drafts.size).toBe(0));
    await tabs.saver.save(tab.doc);
    await vi.waitFor(() => expect(project.drafts.size).toBe(0));
  });
});

describe('the recovery copy of a chapter whose name the project’s drafts would shorten', () => {
  // 80 Chinese characters: there its copy's name would keep only its head and a digest, and a
  // copy whose chapter is gone could not be told by it.
  const LONG = `/p/${'灯塔守望者'.repeat(16)}.md`;
  // The project's drafts and the program's own place, apart as the back end keeps them.
  function twoPlaces() {
    const project = new MemoryBackend({ [LONG]: START });
    const own = new MemoryBackend({});
    for (const name of ['writeDraftNote', 'readDraftNote', 'deleteDraftNote', 'takeRecoveryCopies'] as const) {
      const mine = project[name] as (dir: string, ...rest: unknown[]) => unknown;
      const theirs = own[name] as (dir: string, ...rest: unknown[]) => unknown;
      Object.assign(project, {
        [name]: (dir: string, ...rest: unknown[]) =>
          dir === OUTSIDE_PROJECT ? theirs(dir, ...rest) : mine(dir, ...rest),
      });
    }
    return { project, own };
  }
  const windowAt = (backend: MemoryBackend) =>
    new TabsStore({
      backend,
      ask: async () => 'discard',
      saveDialog: async () => null,
      newId: () => `t${backend.calls.length}`,
      projectDir: () => '/p',
    });

  it.each([
    ['still there', true],
    ['deleted outside', false],
  ])(
    'is kept by its path in the program’s own place: after a crash it is offered and recovered under its name (%s)',
    async (_, there) => {
      const { project, own } = twoPlaces();
      const tabs = windowAt(project);
      await tabs.openFileInPane('pane-1', LONG);
      const tab = tabs.getPaneActiveTab('pane-1') as Tab;
      await tabs.saver.recovery.find(tab.doc);
      tab.doc.setText(START + TYPED);
      await tabs.keepUnsavedText();
      expect([project.drafts.size, [...own.drafts.keys()]]).toEqual([0, [`${LONG}.~recovery`]]);

      // The crash: the window's copies are a gone window's.
      for (const [key, text] of own.drafts) own.goneCopies.set(key, text);
      own.drafts.clear();
      if (!there) project.entries.delete(LONG);
      expect(await findRecoverableOutside(project)).toEqual([LONG]);
      const next = windowAt(project);
      if (there) await next.openFileInPane('pane-1', LONG);
      else expect(await openGone(next, project, 'pane-1', LONG)).toBe(true);
      const found = next.getPaneActiveTab('pane-1') as Tab;
      await next.saver.recovery.find(found.doc);
      expect(found.doc.recovery?.text).toBe(START + TYPED);
      await next.saver.recovery.recover(found.doc);
      await next.saver.save(found.doc);
      expect(project.entries.get(LONG)).toBe(START + TYPED);
      await vi.waitFor(() => expect(own.drafts.size + project.drafts.size).toBe(0));
    },
  );
  it('follows a rename in the window from a short name to it and back: one copy, of the text now, in the place of the name', async () => {
    const SHORT = '/p/short.md';
    const { project, own } = twoPlaces();
    project.entries.set(SHORT, START);
    project.entries.delete(LONG);
    const tabs = windowAt(project);
    await tabs.openFileInPane('pane-1', SHORT);
    const tab = tabs.getPaneActiveTab('pane-1') as Tab;
    await tabs.saver.recovery.find(tab.doc);
    const places = () => [Object.fromEntries(project.drafts), Object.fromEntries(own.drafts)];
    // The rename as the back end makes it in the window that asks: the file, and the window's copy in the
    // project's drafts taken along to the new name there.
    const rename = async (from: string, to: string) => {
      project.entries.set(to, project.entries.get(from) as string);
      project.entries.delete(from);
      const copy = project.drafts.get(`${from}.~recovery`);
      if (copy !== undefined) project.drafts.set(`${to}.~recovery`, copy);
      project.drafts.delete(`${from}.~recovery`);
      tabs.updatePath(from, to);
      await tabs.saver.recovery.settled();
    };
    tab.doc.setText(START + TYPED);
    await tabs.keepUnsavedText();
    expect(places()).toEqual([{ [`${SHORT}.~recovery`]: START + TYPED }, {}]);

    await rename(SHORT, LONG);
    expect(places()).toEqual([{}, { [`${LONG}.~recovery`]: START + TYPED }]);
    tab.doc.setText(START + TYPED + CRASHED);
    await tabs.keepUnsavedText();
    expect(places()).toEqual([{}, { [`${LONG}.~recovery`]: START + TYPED + CRASHED }]);

    await rename(LONG, SHORT);
    expect(places()).toEqual([{ [`${SHORT}.~recovery`]: START + TYPED + CRASHED }, {}]);
    await rename(SHORT, LONG);
    await tabs.saver.save(tab.doc);
    await vi.waitFor(() => expect(places()).toEqual([{}, {}]));
  });

  it('found after a crash and not yet answered, follows a rename in the window: another crash offers it once, under the new name', async () => {
    const RENAMED = `/p/${'灯塔守望者'.repeat(15)}续.md`;
    const { project, own } = twoPlaces();
    // Found as it waited for an answer before: both its copies.
    own.goneCopies.set(`${LONG}.~recovery`, START);
    own.goneCopies.set(`${LONG}.~recovery-2`, START + CRASHED);
    expect(await findRecoverableOutside(project)).toEqual([LONG]);
    const tabs = windowAt(project);
    await tabs.openFileInPane('pane-1', LONG);
    const tab = tabs.getPaneActiveTab('pane-1') as Tab;
    await tabs.saver.recovery.find(tab.doc);
    expect(tab.doc.recovery?.text).toBe(START + CRASHED);
    project.entries.set(RENAMED, START);
    project.entries.delete(LONG);
    tabs.updatePath(LONG, RENAMED);
    await tabs.saver.recovery.settled();
    tab.doc.setText(START + TYPED);
    await tabs.keepUnsavedText();

    // The crash before the answer.
    for (const [key, text] of own.drafts) own.goneCopies.set(key, text);
    own.drafts.clear();
    expect(await findRecoverableOutside(project)).toEqual([RENAMED]);
    const next = windowAt(project);
    await next.openFileInPane('pane-1', RENAMED);
    const found = next.getPaneActiveTab('pane-1') as Tab;
    await next.saver.recovery.find(found.doc);
    await next.saver.recovery.recover(found.doc);
    expect(found.doc.text).toBe(START + CRASHED + TYPED);
    await next.saver.save(found.doc);
    await vi.waitFor(() => expect(own.drafts.size + own.goneCopies.size + project.drafts.size).toBe(0));
  });

  it('written in the project’s drafts before is still offered when its chapter opens, and the answer moves it out', async () => {
    const { project, own } = twoPlaces();
    project.goneCopies.set(`${LONG}.~recovery`, START + CRASHED);
    const tabs = windowAt(project);
    await tabs.openFileInPane('pane-1', LONG);
    const tab = tabs.getPaneActiveTab('pane-1') as Tab;
    await tabs.saver.recovery.find(tab.doc);
    expect(tab.doc.recovery?.text).toBe(START + CRASHED);
    await tabs.saver.recovery.recover(tab.doc);
    await vi.waitFor(() => expect(project.drafts.size).toBe(0));
    expect(Object.fromEntries(own.drafts)).toEqual({ [`${LONG}.~recovery`]: START + CRASHED });
  });
});

describe('a recovery copy of a chapter with CR LF line breaks', () => {
  const FILE = '# Chapter\r\n\r\nStart.\r\n';
  function crlf(copy: string) {
    const backend = new MemoryBackend({ '/p/ch.md': FILE });
    backend.drafts.set('/p/ch.md.~recovery', copy);
    return backend;
  }

  it('holding the file’s text as the editor holds it is no crash’s: not offered, and goes', async () => {
    const backend = crlf(START);
    const tab = await windowOver(backend).open();
    expect(tab.doc.recovery).toBeNull();
    expect(backend.drafts.get('/p/ch.md.~recovery')).toBeUndefined();
  });

  it('is offered and recovered with the editor’s line breaks, the typing since kept, and saved with CR LF', async () => {
    const backend = crlf(START + CRASHED);
    const { tabs, open, recovery } = windowOver(backend);
    const tab = await open();
    expect(tab.doc.recovery?.text).toBe(START + CRASHED);
    // What the writer typed meanwhile, in an editor: LF line breaks.
    tab.doc.setText('# Chapter One\n\nStart.\n');
    await recovery.recover(tab.doc);
    expect(tab.doc.text).toBe(`# Chapter One\n\nStart.\n${CRASHED}`);
    await tabs.saver.save(tab.doc);
    expect(backend.entries.get('/p/ch.md')).toBe(`# Chapter One\r\n\r\nStart.\r\n${CRASHED}`);
  });
});

describe('a recovery copy of text undone', () => {
  it('goes when the text is back to the file’s, so no restart offers it', async () => {
    const disk = crashed();
    disk.backend.drafts.clear();
    const { open, type, recovery } = windowOver(disk.backend);
    const tab = await open();
    await type(tab, TYPED);
    expect(disk.copies()[0]).toBe(START + TYPED);
    tab.doc.setText(START);
    expect(tab.doc.dirty).toBe(false);
    await recovery.write(tab.doc, () => true);
    expect(disk.copies()).toEqual([undefined, undefined]);
  });
});

describe('a recovery copy that cannot be written', () => {
  it('tells the writer once, and again only after a copy was written since', async () => {
    const backend = new MemoryBackend({ '/p/ch.md': START });
    const writeNote = backend.writeDraftNote;
    let failing = true;
    backend.writeDraftNote = async (...args) =>
      failing ? { status: 'error', error: 'IO error: No space left on device (os error 28)' } : writeNote(...args);
    const { open, type, recovery } = windowOver(backend);
    const told: [string, string][] = [];
    recovery.unwritten = (path, error) => told.push([path, error]);
    const tab = await open();
    await type(tab, 'One. ');
    await type(tab, 'Two. ');
    expect(told).toEqual([['/p/ch.md', 'IO error: No space left on device (os error 28)']]);
    failing = false;
    await type(tab, 'Three. ');
    expect(backend.drafts.get('/p/ch.md.~recovery')).toBe(`${START}One. Two. Three. `);
    failing = true;
    await type(tab, 'Four. ');
    expect(told.length).toBe(2);
  });

  it('found in a project whose folder then goes: the typing since and the answer are kept in the program’s own place', async () => {
    const disk = crashed();
    const { open, type, recovery } = windowOver(disk.backend);
    const told: string[] = [];
    recovery.unwritten = (path) => told.push(path);
    const tab = await open();
    const writeNote = disk.backend.writeDraftNote;
    const written: [string, string, string][] = [];
    disk.backend.writeDraftNote = async (...args) => {
      if (args[0] === '/p') return { status: 'error', error: 'IO error: No such file or directory' };
      written.push([args[0], args[1], args[2]]);
      return writeNote(...args);
    };
    await type(tab, TYPED);
    expect([written, told]).toEqual([[['', '/p/ch.md.~recovery-2', START + CRASHED + TYPED]], []]);
    // Recover: the document's copy goes there too, and the second one kept there goes (the next start would offer
    // it before the first).
    await recovery.recover(tab.doc);
    const removedThere = disk.backend.calls
      .filter(([name, place]) => name === 'deleteDraftNote' && place === '')
      .map(([, , key]) => key);
    expect([written[1], removedThere, told]).toEqual([
      ['', '/p/ch.md.~recovery', START + CRASHED + TYPED],
      ['/p/ch.md.~recovery-2'],
      [],
    ]);
  });

  it('in the project (its folder removed or moved away) is kept in the program’s own place until the project is back', async () => {
    const backend = new MemoryBackend({ '/p/ch.md': START });
    const writeNote = backend.writeDraftNote;
    let gone = true;
    const places: string[] = [];
    backend.writeDraftNote = async (...args) => {
      if (gone && args[0] === '/p') return { status: 'error', error: 'Not a directory: /p' };
      places.push(args[0]);
      return writeNote(...args);
    };
    const { open, type, recovery } = windowOver(backend);
    const told: string[] = [];
    recovery.unwritten = (path) => told.push(path);
    const tab = await open();
    await type(tab, 'One. ');
    // Written where the next start offers it, the writer not told of a copy that is kept.
    expect([places, backend.drafts.get('/p/ch.md.~recovery'), told]).toEqual([[''], `${START}One. `, []]);
    // Back (moved back): the copy is the project's again, and the other place's goes.
    gone = false;
    await type(tab, 'Two. ');
    expect(places).toEqual(['', '/p']);
    const removed = () => backend.calls.filter(([name]) => name === 'deleteDraftNote').map(([, place]) => place);
    expect(removed()).toEqual(['']);
  });
});
