// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { DraftNoteWrite, Result } from '../../lib/ipc/bindings';
import { DraftNote, RETRY_DELAY_MS, SAVE_DELAY_MS, isNoteFile, joinNotes, type DraftBackend } from './draftNote.svelte';

const ok = <T>(data: T): Result<T, string> => ({ status: 'ok', data });

/**
 * Notes on "disk" by path, written over the text named as the back end does; writes can be made to fail. What is
 * written with no project goes to the program's own place (`aside`).
 */
class Notes implements DraftBackend {
  readonly files = new Map<string, string>();
  readonly aside = new Map<string, string>();
  readonly writes: [string, string][] = [];
  /** Files no longer at their path (renamed by another program). */
  readonly gone = new Set<string>();
  failing = false;
  /** The project's recovery copies cannot be written (their folder is not writable). */
  refusingCopies = false;
  #in = (dir: string) => (dir === '' ? this.aside : this.files);
  readDraftNote = async (dir: string, path: string) => ok(this.#in(dir).get(path) ?? null);
  deleteDraftNote = async (dir: string, path: string) => {
    this.#in(dir).delete(path);
    return ok(null);
  };
  writeDraftNote = async (
    dir: string,
    path: string,
    content: string,
    basedOn?: string | null,
  ): Promise<Result<DraftNoteWrite | null, string>> => {
    if (dir === '') {
      this.aside.set(path, content);
      return ok(null);
    }
    if (this.refusingCopies && path.endsWith('.~recovery')) return { status: 'error', error: 'Permission denied' };
    if (this.failing) {
      this.writes.push([path, content]);
      return { status: 'error', error: 'No space left on device' };
    }
    if (basedOn != null && this.gone.has(path)) return ok({ changed: null, file_gone: true });
    const now = this.files.get(path) ?? '';
    if (basedOn != null && now !== basedOn) return ok({ changed: now, file_gone: false });
    this.writes.push([path, content]);
    this.files.set(path, content);
    return ok(null);
  };
}

/** The window's open documents by path; a rename gives a document its new path, as the tabs do. */
class Documents {
  readonly open = new Map<string, { path: string }>();
  get = (path: string) => this.open.get(path);
  add(path: string) {
    this.open.set(path, { path });
  }
  rename(from: string, to: string) {
    for (const doc of [...this.open.values()]) {
      if (doc.path !== from && !doc.path.startsWith(`${from}/`)) continue;
      this.open.delete(doc.path);
      doc.path = to + doc.path.slice(from.length);
      this.open.set(doc.path, doc);
    }
  }
}

function makeDraft(dir: string | null = '/p', backend = new Notes()) {
  const warnings: string[] = [];
  const told: string[] = [];
  const documents = new Documents();
  const draft = new DraftNote({
    backend,
    projectDir: () => dir,
    opened: documents.get,
    timers: { set: (cb, ms) => setTimeout(cb, ms), clear: (h) => clearTimeout(h as ReturnType<typeof setTimeout>) },
    warn: (message) => warnings.push(message),
    tell: (key, name, reason) => told.push(reason === undefined ? `${key} ${name}` : `${key} ${name}: ${reason}`),
  });
  // The panel's editor: its text, and typing that reports each change.
  let text = '';
  const editor = {
    attach() {
      draft.attach(
        () => text,
        (next) => {
          text = next;
          draft.edited();
        },
      );
      text = draft.note?.text ?? '';
    },
    type(more: string) {
      text += more;
      draft.edited();
    },
    get text() {
      return text;
    },
  };
  return { draft, backend, editor, warnings, documents, told };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('draft notes', () => {
  it('loads a note, saves two seconds after the last change, and writes nothing untouched', async () => {
    const { draft, backend, editor } = makeDraft();
    backend.files.set('/p/a.md', 'idea');
    await draft.show('/p/a.md');
    editor.attach();
    expect(editor.text).toBe('idea');
    await draft.show('/p/b.md');
    expect(draft.note).toEqual({ path: '/p/b.md', text: '' });
    expect(backend.writes).toEqual([]);

    editor.attach();
    editor.type('x');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS - 1);
    editor.type('y');
    expect(draft.unsaved).toBe(true);
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(backend.writes).toEqual([['/p/b.md', 'xy']]);
    expect(draft.unsaved).toBe(false);
  });

  it('saves the previous note under its own file before the next one loads', async () => {
    const { draft, backend, editor } = makeDraft();
    await draft.show('/p/a.md');
    editor.attach();
    editor.type('for a');
    const write = backend.writeDraftNote;
    backend.writeDraftNote = async (dir, path, content, basedOn) => {
      backend.writeDraftNote = write;
      editor.type('!');
      return write(dir, path, content, basedOn);
    };
    await draft.show('/p/b.md');
    expect(backend.files.get('/p/a.md')).toBe('for a!');
    expect(backend.files.has('/p/b.md')).toBe(false);
    expect(draft.note?.path).toBe('/p/b.md');
    expect(draft.unsaved).toBe(false);
  });

  it('saves on removal within the two seconds, and shows the typed text when opened again', async () => {
    const { draft, backend, editor } = makeDraft();
    await draft.show('/p/a.md');
    editor.attach();
    editor.type('quick');
    draft.detach(draft.note!);
    await vi.advanceTimersByTimeAsync(0);
    expect(backend.files.get('/p/a.md')).toBe('quick');
    await draft.show('/p/a.md');
    expect(draft.note?.text).toBe('quick');
  });

  it('keeps a failed save unsaved, keeps its text through a switch, and retries until it lands', async () => {
    const { draft, backend, editor, warnings } = makeDraft();
    await draft.show('/p/a.md');
    editor.attach();
    editor.type('precious');
    backend.failing = true;
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(draft.unsaved).toBe(true);
    expect(warnings).toHaveLength(1);

    await draft.show('/p/b.md');
    editor.attach();
    await draft.show('/p/a.md');
    editor.attach();
    expect(editor.text).toBe('precious');
    expect(draft.unsaved).toBe(true);

    backend.failing = false;
    await vi.advanceTimersByTimeAsync(RETRY_DELAY_MS);
    expect(backend.files.get('/p/a.md')).toBe('precious');
    expect(draft.unsaved).toBe(false);
  });

  it('retries a failed note in the background after the panel moved on', async () => {
    const { draft, backend, editor } = makeDraft();
    await draft.show('/p/a.md');
    editor.attach();
    editor.type('kept');
    backend.failing = true;
    await draft.show('/p/b.md');
    expect(draft.note?.path).toBe('/p/b.md');
    backend.failing = false;
    await vi.advanceTimersByTimeAsync(RETRY_DELAY_MS);
    expect(backend.files.get('/p/a.md')).toBe('kept');
  });

  it('stays unsaved when text is typed while the write is under way', async () => {
    const { draft, backend, editor } = makeDraft();
    await draft.show('/p/a.md');
    editor.attach();
    editor.type('one');
    const write = backend.writeDraftNote;
    backend.writeDraftNote = async (dir, path, content, basedOn) => {
      editor.type(' two');
      return write(dir, path, content, basedOn);
    };
    await draft.save();
    expect(backend.files.get('/p/a.md')).toBe('one');
    expect(draft.unsaved).toBe(true);
    backend.writeDraftNote = write;
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(backend.files.get('/p/a.md')).toBe('one two');
    expect(draft.unsaved).toBe(false);
  });

  it('takes a note already holding its text for written: two saves at once (Mod-s during the timer’s) join nothing', async () => {
    const { draft, backend, editor, told } = makeDraft();
    await draft.show('/p/a.md');
    editor.attach();
    editor.type('one');
    expect(await Promise.all([draft.save(), draft.save()])).toEqual([true, true]);
    expect([backend.files.get('/p/a.md'), editor.text, draft.unsaved, told]).toEqual(['one', 'one', false, []]);
  });

  it('writes a save started while another is under way over what that one wrote, joining nothing', async () => {
    const { draft, backend, editor, told } = makeDraft();
    await draft.show('/p/a.md');
    editor.attach();
    editor.type('one');
    // The timer's write is slow to be answered; the writer types on and presses Mod-s.
    const write = backend.writeDraftNote;
    let answer = () => {};
    backend.writeDraftNote = (...args) => {
      backend.writeDraftNote = write;
      return new Promise((resolve) => (answer = () => resolve(write(...args))));
    };
    const first = draft.save();
    await vi.advanceTimersByTimeAsync(0);
    editor.type(' two');
    const second = draft.save();
    answer();
    expect(await Promise.all([first, second])).toEqual([true, true]);
    expect([backend.files.get('/p/a.md'), editor.text, draft.unsaved, told]).toEqual(['one two', 'one two', false, []]);
  });

  // The back end moved the note with its file: what is typed belongs there, never under the old path.
  it('keeps the note shown, and its unsaved text, with its file through a rename or a folder move', async () => {
    const { draft, backend, editor, documents } = makeDraft();
    documents.add('/p/vol/a.md');
    backend.files.set('/p/vol/a.md', 'idea');
    await draft.show('/p/vol/a.md');
    editor.attach();
    editor.type(' typed');
    const shown = draft.note;

    documents.rename('/p/vol', '/p/Vol');
    await draft.show('/p/Vol/a.md');
    expect(draft.note).toBe(shown);
    expect(draft.unsaved).toBe(true);
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(backend.writes).toEqual([['/p/Vol/a.md', 'idea typed']]);

    // A save that comes before the panel heard of the move lands at the new path too.
    editor.type(' more');
    documents.rename('/p/Vol/a.md', '/p/b.md');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(backend.writes).toEqual([
      ['/p/Vol/a.md', 'idea typed'],
      ['/p/b.md', 'idea typed more'],
    ]);
  });

  // The note moved with its file while its write was on its way, and the write landed under the old name.
  it('writes the note again under the new path when its file moved during the write', async () => {
    const { draft, backend, editor, documents } = makeDraft();
    documents.add('/p/a.md');
    await draft.show('/p/a.md');
    editor.attach();
    editor.type('all of it');
    const write = backend.writeDraftNote;
    backend.writeDraftNote = async (dir, path, content, basedOn) => {
      backend.writeDraftNote = write;
      documents.rename('/p/a.md', '/p/b.md');
      return write(dir, path, content, basedOn);
    };
    await draft.save();
    expect(backend.files.get('/p/b.md')).toBe('all of it');
    expect(draft.unsaved).toBe(false);
  });

  // Closed, the file is no longer followed: nothing says where it is now, and writing on would never end.
  it('writes the note once when its file moved during the write and was closed', async () => {
    const { draft, backend, editor, documents } = makeDraft();
    documents.add('/p/a.md');
    await draft.show('/p/a.md');
    editor.attach();
    editor.type('all of it');
    const write = backend.writeDraftNote;
    backend.writeDraftNote = async (dir, path, content, basedOn) => {
      if (backend.writes.length === 0) {
        documents.rename('/p/a.md', '/p/b.md');
        documents.open.delete('/p/b.md');
      }
      // Ends a loop of writes.
      backend.failing = backend.writes.length >= 10;
      return write(dir, path, content, basedOn);
    };
    await draft.save();
    expect(backend.writes).toEqual([['/p/a.md', 'all of it']]);
    expect(draft.unsaved).toBe(false);
  });

  // One project in two windows: each panel showed the note as it was.
  it('keeps both texts when another window wrote the note since it was shown, and follows it while clean', async () => {
    const backend = new Notes();
    backend.files.set('/p/a.md', 'idea');
    const first = makeDraft('/p', backend);
    const second = makeDraft('/p', backend);
    for (const { draft, editor } of [first, second]) {
      await draft.show('/p/a.md');
      editor.attach();
    }
    first.editor.type(', from the first');
    second.editor.type(', from the second');
    await first.draft.save();
    await second.draft.save();
    const both = 'idea, from the first, from the second';
    expect(backend.files.get('/p/a.md')).toBe(both);
    expect(second.editor.text).toBe(both);
    expect(second.draft.unsaved).toBe(false);
    expect(second.told).toEqual(['draft.changedElsewhere a.md']);

    // The first panel, clean, takes the newer note before its writer types on.
    await first.draft.noteChanged();
    first.editor.attach();
    expect(first.editor.text).toBe(both);
    first.editor.type('!');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(backend.files.get('/p/a.md')).toBe(`${both}!`);
    expect(first.told).toEqual([]);

    // A note that met a failure and waits while another shows is joined as well when tried again.
    second.editor.type(' (late)');
    backend.failing = true;
    await second.draft.show('/p/b.md');
    backend.failing = false;
    backend.files.set('/p/a.md', 'rewritten elsewhere');
    await vi.advanceTimersByTimeAsync(RETRY_DELAY_MS);
    expect(backend.files.get('/p/a.md')).toBe(`rewritten elsewhere\n${both} (late)`);
  });

  it.each([
    // [case, theirs, mine, base, joined]
    ['two notes begun apart', 'theirs\n\n', 'mine', '', 'theirs\n\nmine'],
    ['theirs empty', '', 'mine', '', 'mine'],
    ['mine empty', 'theirs', '', '', 'theirs'],
    ['the same text', 'same', 'same', 'base', 'same'],
    ['only mine changed the note', 'idea', 'idea, mine', 'idea', 'idea, mine'],
    ['only theirs changed the note', 'idea, theirs', 'idea', 'idea', 'idea, theirs'],
    ['both added at the end', 'Plot\n- A\n', 'Plot\n- B\n', 'Plot\n', 'Plot\n- A\n- B\n'],
    [
      'each changed its own line',
      'One.\nTwo!\nThree.\n',
      'One.\nTwo.\nThree!\n',
      'One.\nTwo.\nThree.\n',
      'One.\nTwo!\nThree!\n',
    ],
    [
      'both changed the same word',
      'One.\nThe cat sat.\n',
      'One.\nThe dog sat.\n',
      'One.\nThe fox sat.\n',
      'One.\nThe cat sat.\nThe dog sat.\n',
    ],
    ['both changed the last line', 'The cat sat.', 'The dog sat.', 'The fox sat.', 'The cat sat.\nThe dog sat.'],
    [
      'theirs took a line mine changed',
      'Keep.\n',
      'Keep.\nGone, mended.\n',
      'Keep.\nGone.\n',
      'Keep.\nGone, mended.\n',
    ],
    ['both rewrote it all', 'Theirs whole.\n', 'Mine whole.\n', 'Base whole.\n', 'Theirs whole.\nMine whole.\n'],
    // A note written by another program may end its lines with CR LF; the panel's editor holds line feeds.
    ['both typed over a note with CR LF', 'Plot\n- A\n', 'Plot\n- B\n', 'Plot\r\n', 'Plot\n- A\n- B\n'],
    ['theirs written with CR LF', 'One.\r\nTwo!\r\n', 'One!\nTwo.\n', 'One.\nTwo.\n', 'One!\nTwo!\n'],
  ])(
    'joins two texts of a note, the one on disk first, the note they share once: %s',
    (_, theirs, mine, base, joined) => {
      expect(joinNotes(theirs, mine, base)).toBe(joined);
    },
  );

  // Another program renamed the file: its note went with it, and nothing is written under a name no file has.
  it('writes no note for a file gone from its path, keeps the text and writes it once the file is back', async () => {
    const { draft, backend, editor, told } = makeDraft();
    backend.files.set('/p/a.md', 'idea');
    await draft.show('/p/a.md');
    editor.attach();
    backend.gone.add('/p/a.md');
    backend.files.delete('/p/a.md');
    editor.type(' typed late');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS + RETRY_DELAY_MS);
    // Kept meanwhile as a copy of its own, apart from the notes, for a crash; the next opening writes it.
    const kept = '/p/a.md.~note.~recovery';
    expect(JSON.parse(backend.files.get(kept) ?? 'null')).toEqual({ text: 'idea typed late', base: 'idea' });
    editor.type(' and more');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS + 2 * RETRY_DELAY_MS);
    expect(JSON.parse(backend.files.get(kept) ?? 'null')).toEqual({ text: 'idea typed late and more', base: 'idea' });
    expect(backend.writes.map(([path]) => path)).toEqual([kept, kept]);
    expect(draft.unsaved).toBe(true);
    expect(told).toEqual(['draft.fileGone a.md']);
    // Saved back under that name (its tab kept the text), the file has its note again: the text typed over what
    // was shown, which is no longer there, is kept whole, and the copy goes.
    backend.gone.delete('/p/a.md');
    await vi.advanceTimersByTimeAsync(RETRY_DELAY_MS);
    expect(backend.files.get('/p/a.md')).toBe('idea typed late and more');
    expect(backend.files.has(kept)).toBe(false);
    expect(draft.unsaved).toBe(false);
  });

  // The project's drafts cannot hold the copy: it is kept in the program's own place, with the project it is of (the
  // next start writes it there), and goes from there once the note is written.
  it.each([
    ['the project’s copies cannot be written', '/p/a.md', true],
    ['its name is longer than the drafts folder would keep', `/p/${'长'.repeat(80)}.md`, false],
  ])('keeps the note of a file gone aside when %s', async (_, path, refusing) => {
    const { draft, backend, editor } = makeDraft();
    backend.refusingCopies = refusing;
    backend.files.set(path, 'idea');
    await draft.show(path);
    editor.attach();
    backend.gone.add(path);
    editor.type(' typed late');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    const kept = `${path}.~note.~recovery`;
    expect(backend.files.has(kept)).toBe(false);
    expect(JSON.parse(backend.aside.get(kept) ?? 'null')).toEqual({
      text: 'idea typed late',
      base: 'idea',
      project: '/p',
    });
    backend.gone.delete(path);
    await vi.advanceTimersByTimeAsync(RETRY_DELAY_MS);
    expect(backend.files.get(path)).toBe('idea typed late');
    expect([...backend.aside.keys()]).toEqual([]);
  });

  // A note whose write failed waits while another shows; its file is then renamed (here or in another window),
  // the note moved along on disk: the text follows and is written there, not said to be gone elsewhere.
  it('has a note waiting to be written follow its file renamed, or its folder moved', async () => {
    const { draft, backend, editor, told } = makeDraft();
    backend.files.set('/p/d/a.md', 'idea');
    await draft.show('/p/d/a.md');
    editor.attach();
    editor.type(' more');
    backend.failing = true;
    await draft.show('/p/b.md');
    backend.failing = false;
    backend.gone.add('/p/d/a.md');
    backend.files.set('/p/e/a.md', backend.files.get('/p/d/a.md')!);
    backend.files.delete('/p/d/a.md');
    draft.moved('/p/d', '/p/e');
    await vi.advanceTimersByTimeAsync(RETRY_DELAY_MS);
    expect(backend.files.get('/p/e/a.md')).toBe('idea more');
    expect(told).toEqual([]);
  });

  // The writer deletes a file here (or the folder it is in): its note is written first, as one saved earlier stays;
  // one whose write fails is then said to be gone by that deletion, not by a change made elsewhere.
  it('writes the note of a file before this window deletes it, and tells one it could not as deleted here', async () => {
    const { draft, backend, editor, told } = makeDraft();
    await draft.show('/p/a.md');
    editor.attach();
    editor.type('last thought');
    await draft.beforeDelete('/p/a.md');
    expect(backend.files.get('/p/a.md')).toBe('last thought');
    expect(draft.unsaved).toBe(false);

    await draft.show('/p/d/b.md');
    editor.attach();
    editor.type('kept');
    backend.failing = true;
    await draft.beforeDelete('/p/d');
    backend.failing = false;
    backend.gone.add('/p/d/b.md');
    await vi.advanceTimersByTimeAsync(RETRY_DELAY_MS);
    expect(told).toEqual(['draft.fileDeleted b.md']);
    expect(draft.unsaved).toBe(true);
    // Another file's note, gone from its name without this window's doing, is still said to be gone elsewhere.
    await draft.show('/p/c.md');
    editor.attach();
    editor.type('other');
    backend.gone.add('/p/c.md');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(told).toEqual(['draft.fileDeleted b.md', 'draft.fileGone c.md']);
  });

  it('writes every note still waiting as the window closes, under its path even when its file is gone', async () => {
    const { draft, backend, editor } = makeDraft();
    backend.files.set('/p/a.md', 'idea');
    await draft.show('/p/a.md');
    editor.attach();
    backend.gone.add('/p/a.md');
    editor.type(' typed late');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(backend.files.get('/p/a.md')).toBe('idea');
    // Typed again and closed before the timer: both go to disk, under the name the window knew.
    editor.type(' and more');
    await draft.writeBeforeClose();
    expect(backend.files.get('/p/a.md')).toBe('idea typed late and more');
    await vi.advanceTimersByTimeAsync(3 * RETRY_DELAY_MS);
    expect(backend.writes.filter(([path]) => path === '/p/a.md')).toEqual([['/p/a.md', 'idea typed late and more']]);
    // Its copy kept while the file was gone went before the window.
    expect(backend.files.has('/p/a.md.~note.~recovery')).toBe(false);
  });

  it('keeps the window for a note that cannot be written as it closes, saying why, once', async () => {
    const { draft, backend, editor, told } = makeDraft();
    await draft.show('/p/a.md');
    editor.attach();
    editor.type('idea');
    backend.failing = true;
    expect(await draft.writeBeforeClose()).toBe(false);
    expect(told).toEqual(['draft.notSavedAtClose a.md: No space left on device']);
    expect([draft.unsaved, editor.text]).toEqual([true, 'idea']);
    // Closed again: the writer knows, and the window goes without the note.
    expect(await draft.writeBeforeClose()).toBe(true);
    expect(told.length).toBe(1);
  });

  it('writes what is typed while the closing window waits for its note to be written', async () => {
    const { draft, backend, editor } = makeDraft();
    await draft.show('/p/a.md');
    editor.attach();
    editor.type('idea');
    // The back end answers slowly; the writer types on in the window still shown.
    const write = backend.writeDraftNote;
    let answer = () => {};
    backend.writeDraftNote = (...args) => {
      backend.writeDraftNote = write;
      return new Promise((resolve) => (answer = () => resolve(write(...args))));
    };
    const closing = draft.writeBeforeClose();
    await vi.advanceTimersByTimeAsync(0);
    editor.type(' typed as it closed');
    answer();
    await closing;
    expect(backend.files.get('/p/a.md')).toBe('idea typed as it closed');
    expect(draft.unsaved).toBe(false);
  });

  it('does nothing without a project folder', async () => {
    const { draft, backend } = makeDraft(null);
    await draft.show('/x/a.md');
    await draft.save();
    expect(draft.note).toBeNull();
    expect(backend.writes).toEqual([]);
  });
});

describe('another window’s write the panel follows', () => {
  const drafts = '/p/.kestrane/drafts';
  // [the file written, whether it is a note of the project]
  it.each<[string, boolean]>([
    [`${drafts}/ch.md.draft.md`, true],
    // A chapter whose own name holds what a recovery copy's does.
    [`${drafts}/plan.~recovery.md.draft.md`, true],
    [`${drafts}/a.~recovery-2 notes.md.draft.md`, true],
    [`${drafts}/__%a%2Fb.~recovery.txt.draft.md`, true],
    // The windows' recovery copies, in folders of their own below.
    [`${drafts}/recovery/0123456789abcdef0123456789abcdef/ch.md.~recovery.draft.md`, false],
    [`${drafts}/recovery/0123456789abcdef0123456789abcdef/names`, false],
    ['/p/ch.md', false],
    ['/q/.kestrane/drafts/ch.md.draft.md', false],
  ])('%s: %s', (path, note) => {
    expect(isNoteFile('/p', path)).toBe(note);
    expect(isNoteFile(null, path)).toBe(false);
  });
});
