// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { findRecoverable, findRecoverableOutside, openGone } from './recoverable';
import { keptNote } from '../draft/keptNotes';
import { MemoryBackend } from '../../stores/testing/memoryBackend';
import { TabsStore } from '../../stores/documents/tabs.svelte';

describe('files with text to recover after a crash', () => {
  it('takes the copies of gone windows and finds files whose recovery copy holds text the file lacks, in folders too; a copy of the file’s own text goes', async () => {
    const backend = new MemoryBackend({
      '/p/ch1.md': 'one',
      '/p/vol1/ch2.md': 'two',
      '/p/saved.md': 'saved',
      '/p/held.md': 'held',
      '/p/answered.md': 'answered',
      '/p/empty.md': 'empty',
      '/p/two\nlines.md': 'lines',
    });
    // [file, first copy, second copy], left by a window that is gone.
    const copies: [string, string | null, string | null][] = [
      ['/p/ch1.md', 'one, unsaved', null],
      ['/p/vol1/ch2.md', 'two, unsaved', null],
      // Saved, and the program stopped before the copy was removed.
      ['/p/saved.md', 'saved', null],
      // A copy that waited for an answer, and the typing after it.
      ['/p/held.md', 'held, crashed', 'held, crashed, typed'],
      // The second copy holds the first one's text: equal to the file, both go.
      ['/p/answered.md', 'answered, crashed', 'answered'],
      ['/p/empty.md', '', null],
      // Its file deleted or moved away outside since: the copy is the text's only place.
      ['/p/gone.md', 'gone, unsaved', null],
      ['/p/vol2/gone too.md', null, 'gone with its folder, unsaved'],
      // A name may hold a line break.
      ['/p/two\nlines.md', 'lines, unsaved', null],
    ];
    for (const [path, first, second] of copies) {
      if (first !== null) backend.goneCopies.set(`${path}.~recovery`, first);
      if (second !== null) backend.goneCopies.set(`${path}.~recovery-2`, second);
    }
    backend.drafts.set('/p/ch1.md', 'a draft note, not a copy');

    expect(await findRecoverable('/p', backend)).toEqual([
      '/p/ch1.md',
      '/p/gone.md',
      '/p/held.md',
      '/p/two\nlines.md',
      '/p/vol1/ch2.md',
      '/p/vol2/gone too.md',
    ]);
    expect([...backend.drafts.keys()].sort()).toEqual([
      '/p/ch1.md',
      '/p/ch1.md.~recovery',
      '/p/empty.md.~recovery',
      '/p/gone.md.~recovery',
      '/p/held.md.~recovery',
      '/p/held.md.~recovery-2',
      '/p/two\nlines.md.~recovery',
      '/p/vol1/ch2.md.~recovery',
      '/p/vol2/gone too.md.~recovery-2',
    ]);
    expect(await findRecoverable('/empty', backend)).toEqual([]);
  });

  it('opens a file gone since in an empty tab of its name, which offers the copy and writes the file on a save', async () => {
    const backend = new MemoryBackend({ '/p/here.md': 'here' });
    backend.goneCopies.set('/p/part/gone.md.~recovery', 'gone, unsaved');
    const tabs = new TabsStore({
      backend,
      ask: async () => 'cancel',
      saveDialog: async () => null,
      newId: () => 't1',
      projectDir: () => '/p',
    });
    expect(await findRecoverable('/p', backend)).toEqual(['/p/part/gone.md']);
    // A file that is there, or cannot be read for another reason, is not opened so.
    backend.readRefusals.set('/p/locked.md', 'IO error: Permission denied');
    expect(await openGone(tabs, backend, 'pane-1', '/p/here.md')).toBe(false);
    expect(await openGone(tabs, backend, 'pane-1', '/p/locked.md')).toBe(false);
    expect(tabs.allTabs).toEqual([]);

    expect(await openGone(tabs, backend, 'pane-1', '/p/part/gone.md')).toBe(true);
    const doc = tabs.findByPath('/p/part/gone.md')!.doc;
    await tabs.saver.recovery.find(doc);
    expect(doc.recovery?.text).toBe('gone, unsaved');
    await tabs.saver.recovery.recover(doc);
    expect([doc.text, doc.dirty]).toEqual(['gone, unsaved', true]);
    expect((await tabs.saver.save(doc)).ok).toBe(true);
    expect(backend.entries.get('/p/part/gone.md')).toBe('gone, unsaved');
    // A file made there meanwhile is not written over unasked.
    backend.goneCopies.set('/p/again.md.~recovery', 'again, unsaved');
    await openGone(tabs, backend, 'pane-1', '/p/again.md');
    backend.put('/p/again.md', 'made meanwhile');
    const again = tabs.findByPath('/p/again.md')!.doc;
    again.setText('typed');
    expect((await tabs.saver.save(again)).ok).toBe(false);
    expect(backend.entries.get('/p/again.md')).toBe('made meanwhile');
  });

  it('offers the copy of a file whose name now holds a link out of the project or a named pipe, in an empty tab', async () => {
    const backend = new MemoryBackend({ '/p/out.md': 'outside', '/p/pipe.md': '', '/p/locked.md': 'locked' });
    const refusals = {
      '/p/out.md': 'Path not allowed: /p/out.md leads outside the project; nothing there is read or written',
      '/p/pipe.md': 'IO error: Not a regular file (named pipe): /p/pipe.md',
      '/p/locked.md': 'IO error: Permission denied',
    };
    for (const [path, refusal] of Object.entries(refusals)) {
      backend.readRefusals.set(path, refusal);
      backend.goneCopies.set(`${path}.~recovery`, `${path}, unsaved`);
    }
    const tabs = new TabsStore({
      backend,
      ask: async () => 'cancel',
      saveDialog: async () => null,
      newId: () => 't1',
      projectDir: () => '/p',
    });
    // A file that cannot be read for another reason is no gone file.
    expect(await findRecoverable('/p', backend)).toEqual(['/p/out.md', '/p/pipe.md']);
    expect(await openGone(tabs, backend, 'pane-1', '/p/locked.md')).toBe(false);
    for (const path of ['/p/out.md', '/p/pipe.md']) {
      expect(await openGone(tabs, backend, 'pane-1', path)).toBe(true);
      const doc = tabs.findByPath(path)!.doc;
      await tabs.saver.recovery.find(doc);
      expect([doc.text, doc.recovery?.text]).toEqual(['', `${path}, unsaved`]);
    }
  });

  it('takes a copy of a CR LF file that holds its text with the editor’s line breaks for a leftover, and goes', async () => {
    const backend = new MemoryBackend({ '/p/crlf.md': 'one\r\ntwo\r\n', '/p/typed.md': 'one\r\ntwo\r\n' });
    // Saved with CR LF, and the program stopped before the copy (as the editor held it) was removed.
    backend.goneCopies.set('/p/crlf.md.~recovery', 'one\ntwo\n');
    backend.goneCopies.set('/p/typed.md.~recovery', 'one\ntwo\nthree\n');
    expect(await findRecoverable('/p', backend)).toEqual(['/p/typed.md']);
    expect([...backend.drafts.keys()]).toEqual(['/p/typed.md.~recovery']);
  });

  it('tells apart files whose paths once gave their copies one name ("/" and "__")', async () => {
    const files = ['/p/a/b.md', '/p/a__b.md', '/p/a_/b.md', '/p/a/_b.md', '/p/__x.md', '/p/x__.md', '/p/%2F.md'];
    const backend = new MemoryBackend(Object.fromEntries(files.map((path) => [path, 'saved'])));
    for (const path of files) backend.goneCopies.set(`${path}.~recovery`, `typed in ${path}`);
    // Gone with its folder since: offered under its own name, not a similar one.
    backend.goneCopies.set('/p/gone__too/c.md.~recovery', 'typed before it went');

    expect(await findRecoverable('/p', backend)).toEqual([...files, '/p/gone__too/c.md'].sort());
  });

  it('offers a gone file’s copy also when a file is named as its path with "__" between folders', async () => {
    // "a/b.md" moved out of the project while unsaved; "a__b.md", saved, has a copy of its own name.
    const backend = new MemoryBackend({ '/p/a__b.md': 'saved' });
    backend.goneCopies.set('/p/a/b.md.~recovery', 'typed in a/b.md');

    expect(await findRecoverable('/p', backend)).toEqual(['/p/a/b.md']);
  });

  it('finds a file whose copy’s name was shortened to fit the system’s limit on a name', async () => {
    const long = 'The keeper of the lighthouse on the northern cape and the boats still out at sea';
    const deep = `/p/Part ${long}/Chapter ${long}/Scene ${long}.md`;
    const near = `/p/Part ${long}/Chapter ${long}/Scene ${long} again.md`;
    // The head may end in a folder's name too.
    const below = `/p/Part ${long}/Chapter ${long}/Scene ${long}/one.md`;
    const backend = new MemoryBackend({ [deep]: 'saved', [near]: 'saved too', [below]: 'one', '/p/short.md': 'short' });
    backend.goneCopies.set(`${deep}.~recovery`, 'saved, typed');
    backend.goneCopies.set(`${below}.~recovery`, 'one, typed');
    backend.goneCopies.set(`${near}.~recovery`, 'saved too');
    // Named as the back end names a copy too long for the system: its head, "~", a digest, its kind.
    const shortened = (key: string) => {
      const whole = key.slice('/p/'.length).replaceAll('/', '__');
      const kind = whole.slice(whole.lastIndexOf('.'));
      return `${whole.slice(0, 255 - '.draft.md'.length - kind.length - 17)}~${'0123456789abcdef'}${kind}.draft.md`;
    };
    const take = backend.takeRecoveryCopies;
    backend.takeRecoveryCopies = async (...args) => {
      const taken = await take(...args);
      return taken.status === 'ok' ? { status: 'ok', data: [...backend.drafts.keys()].map(shortened) } : taken;
    };
    expect(await findRecoverable('/p', backend)).toEqual([deep, below]);
  });

  it.each<[string, string | null, string]>([
    ['the text it was typed over', 'idea', 'idea, typed'],
    ['no note', null, 'idea, typed'],
    ['another window’s text', 'idea, theirs', 'idea, theirs, typed'],
    ['the kept text already', 'idea, typed', 'idea, typed'],
  ])(
    'writes the draft note a crashed window kept for a file gone from its name under that name, over %s, and offers no file',
    async (_, onDisk, written) => {
      const backend = new MemoryBackend({ '/p/vol1/other.md': 'x' });
      if (onDisk !== null) backend.drafts.set('/p/vol1/a.md', onDisk);
      backend.goneCopies.set('/p/vol1/a.md.~note.~recovery', keptNote('idea, typed', 'idea'));
      expect(await findRecoverable('/p', backend)).toEqual([]);
      expect(backend.drafts.get('/p/vol1/a.md')).toBe(written);
      expect(backend.drafts.has('/p/vol1/a.md.~note.~recovery')).toBe(false);
    },
  );

  it.each<[string, boolean]>([
    ['its file is there', true],
    ['its file is gone still', false],
  ])('keeps another window’s note written while a kept note is written back (%s)', async (_, fileThere) => {
    const backend = new MemoryBackend(fileThere ? { '/p/a.md': 'x' } : { '/p/other.md': 'x' });
    backend.drafts.set('/p/a.md', 'idea');
    backend.goneCopies.set('/p/a.md.~note.~recovery', keptNote('idea\ntyped', 'idea'));
    // The back end refuses a based write for a file no longer there, as it does.
    const write = backend.writeDraftNote;
    backend.writeDraftNote = (dir, path, content, basedOn) =>
      basedOn != null && !backend.entries.has(path)
        ? Promise.resolve({ status: 'ok', data: { changed: null, file_gone: true } })
        : write(dir, path, content, basedOn);
    // Another window starting at the same time writes the note between this one's look and its write.
    const read = backend.readDraftNote;
    backend.readDraftNote = async (dir, path) => {
      const answer = await read(dir, path);
      if (path === '/p/a.md') backend.drafts.set('/p/a.md', 'theirs\nidea');
      return answer;
    };
    expect(await findRecoverable('/p', backend)).toEqual([]);
    const note = backend.drafts.get('/p/a.md') ?? '';
    if (fileThere) expect(note).toBe('theirs\nidea\ntyped');
    else expect(note).toContain('typed');
    expect(backend.drafts.has('/p/a.md.~note.~recovery')).toBe(false);
  });

  it.each<[string, boolean]>([
    ['its project is there', true],
    ['its project folder is gone', false],
  ])(
    'writes a draft note kept in the program’s own place into its project when %s, and offers no file',
    async (_, there) => {
      const backend = new MemoryBackend({});
      backend.drafts.set('/p/a.md', 'idea');
      backend.goneCopies.set('/p/a.md.~note.~recovery', keptNote('idea, typed', 'idea', '/p'));
      if (!there)
        backend.writeDraftNote = async () => ({ status: 'error', error: 'IO error: No such file or directory' });
      expect(await findRecoverableOutside(backend)).toEqual([]);
      expect(backend.drafts.get('/p/a.md')).toBe(there ? 'idea, typed' : 'idea');
      // Left for the next start while its project is gone.
      expect(backend.drafts.has('/p/a.md.~note.~recovery')).toBe(!there);
    },
  );

  it('offers the copy of a file whose own name ends as a kept note’s does', async () => {
    const backend = new MemoryBackend({ '/p/plan.~note': 'saved' });
    backend.goneCopies.set('/p/plan.~note.~recovery', 'saved, typed');
    expect(await findRecoverable('/p', backend)).toEqual(['/p/plan.~note']);
  });

  it('finds the files outside every project, untitled ones too, whose copy in the program’s own place holds text they lack', async () => {
    const scratch = '/home/w/.cache/kestrane/kestrane_scratch_1.md';
    const backend = new MemoryBackend({
      '/home/w/letter.md': 'Dear Anna,',
      [scratch]: '',
      '/home/w/saved.md': 'Saved.',
      '/home/w/open.md': 'Open.',
      '/home/w/two\nlines.md': 'Lines.',
    });
    const copies: [string, string][] = [
      ['/home/w/letter.md.~recovery', 'Dear Anna, typed.'],
      [`${scratch}.~recovery`, 'Untitled words.'],
      ['/home/w/saved.md.~recovery', 'Saved.'],
      ['/home/w/open.md.~recovery', 'Open, typed.'],
      // A name may hold a line break.
      ['/home/w/two\nlines.md.~recovery', 'Lines, typed.'],
      // Its file gone meanwhile (deleted, or its folder removed): the copy is its text's only place.
      ['/home/w/gone.md.~recovery', 'Gone, typed.'],
    ];
    for (const [key, text] of copies) backend.goneCopies.set(key, text);

    const found = await findRecoverableOutside(backend, (path) => path === '/home/w/open.md');
    expect(found).toEqual([scratch, '/home/w/gone.md', '/home/w/letter.md', '/home/w/two\nlines.md']);
    // Every one asked of the program's own place; the copy of a file's own text went.
    expect(new Set(backend.calls.filter(([call]) => /Draft|Recovery/.test(`${call}`)).map(([, dir]) => dir))).toEqual(
      new Set(['']),
    );
    expect(backend.drafts.has('/home/w/saved.md.~recovery')).toBe(false);
    expect(backend.drafts.get('/home/w/open.md.~recovery')).toBe('Open, typed.');
  });
});
