import { afterEach, describe, expect, it, vi } from 'vitest';
import { redo, undo } from '@codemirror/commands';
import type { EditorView } from '@codemirror/view';
import { EditorSession, type SessionOptions } from './session';
import { WordCountScheduler, type Timers } from './wordCounter';

function manualTimers() {
  const queue: { fn: () => void; ms: number }[] = [];
  const timers: Timers = {
    setTimeout: (fn, ms) => queue.push({ fn, ms }),
    clearTimeout: () => {},
    idle: (fn) => fn(),
  };
  return { timers, queue, flush: () => queue.splice(0).forEach((t) => t.fn()) };
}

let session: EditorSession | null = null;
afterEach(() => {
  session?.destroy();
  session = null;
});

function open(text: string, extra: Partial<SessionOptions> = {}) {
  const t = manualTimers();
  let now = 0;
  const seen = { stats: [] as number[], cursor: [] as string[], periods: [] as unknown[], changes: 0 };
  session = new EditorSession(document.body, {
    text,
    mode: {},
    onChange: () => seen.changes++,
    onSave: () => {},
    onCursor: (l, c) => seen.cursor.push(`${l}:${c}`),
    onStats: (s) => seen.stats.push(s.wordCount),
    onWritingPeriod: (p) => seen.periods.push(p),
    timers: t.timers,
    now: () => now,
    ...extra,
  });
  return { ...t, seen, advance: (ms: number) => (now += ms) };
}

describe('EditorSession', () => {
  it('counts once after a burst of edits and records the writing period on tear-down', () => {
    const { seen, queue, flush, advance } = open('one two');
    expect(seen.stats).toEqual([2]);
    const view = session!.view;
    view.dispatch({ changes: { from: 7, insert: ' three' } });
    view.dispatch({ changes: { from: 13, insert: ' four' } });
    expect(queue.map((q) => q.ms)).toEqual([500]);
    flush();
    expect(seen.stats).toEqual([2, 4]);
    expect(seen.changes).toBe(2);
    advance(3 * 60_000);
    session!.destroy();
    session = null;
    expect(seen.periods).toEqual([{ wordDelta: 2, minutes: 3 }]);
    expect(window.__kestrane_view).toBeUndefined();
  });

  it('shows the focus it takes at once, not when the view hears of it later', () => {
    open('one two');
    session!.focus();
    expect([session!.view.hasFocus, session!.view.dom.classList.contains('cm-focused')]).toEqual([true, true]);
  });

  it('reports the cursor as line and column from one', () => {
    const { seen } = open('ab\ncd');
    session!.view.dispatch({ selection: { anchor: 4 } });
    expect(seen.cursor.at(-1)).toBe('2:2');
  });

  it('jumps only to existing lines', () => {
    open('a\nb\nc');
    // happy-dom fires selectionchange synchronously on focus, inside the update.
    session!.view.focus = () => {};
    session!.jumpToAbsoluteLine(3);
    expect(session!.view.state.selection.main.head).toBe(4);
    session!.jumpToAbsoluteLine(9);
    session!.jumpToAbsoluteLine(0);
    expect(session!.view.state.selection.main.head).toBe(4);
    session!.scrollToPosition(99);
    expect(session!.view.state.selection.main.head).toBe(5);
  });

  it('keeps undo history when rebuilt from a saved state, with the new mode', async () => {
    open('abc');
    session!.view.dispatch({ changes: { from: 3, insert: 'd' }, userEvent: 'input.type' });
    const kept = session!.view.state;
    session!.destroy();
    session = new EditorSession(document.body, {
      text: 'ignored',
      mode: { largeFile: true },
      savedState: kept,
      onChange: () => {},
      onSave: () => {},
      onCursor: () => {},
      onStats: () => {},
      onWritingPeriod: () => {},
    });
    expect(session.text).toBe('abcd');
    const { undo } = await import('@codemirror/commands');
    undo(session.view);
    expect(session.text).toBe('abc');
  });

  it('mirrors edits between two views of a file without entering the other undo history', async () => {
    const edits: import('@codemirror/state').ChangeSet[] = [];
    open('abc', { onEdit: (c) => edits.push(c) });
    const other = new EditorSession(document.body, {
      text: 'abc',
      mode: {},
      onChange: () => {},
      onEdit: () => edits.push(null as never),
      onSave: () => {},
      onCursor: () => {},
      onStats: () => {},
      onWritingPeriod: () => {},
    });
    session!.view.dispatch({ changes: { from: 3, insert: '!' }, userEvent: 'input.type' });
    expect(edits).toHaveLength(1);
    other.applyMirrored(edits[0]);
    expect(other.text).toBe('abc!');
    expect(edits).toHaveLength(1);
    const { undo } = await import('@codemirror/commands');
    expect(undo(other.view)).toBe(false);
    other.destroy();
  });

  it('counts words typed in one view of a file in that view only, not again where they are mirrored', () => {
    const { seen, advance } = open('one');
    const otherPeriods: unknown[] = [];
    const other = new EditorSession(document.body, {
      text: 'one',
      mode: {},
      onChange: () => {},
      onEdit: () => {},
      onSave: () => {},
      onCursor: () => {},
      onStats: () => {},
      onWritingPeriod: (p) => otherPeriods.push(p),
      timers: manualTimers().timers,
      now: () => 0,
    });
    const mirror = (from: EditorSession, to: EditorSession, at: number, insert: string) => {
      const changes = from.view.state.changes({ from: at, insert });
      from.view.dispatch({ changes, userEvent: 'input.type' });
      to.applyMirrored(changes);
    };
    // The other view writes one word of its own, then receives three typed here.
    mirror(other, session!, 3, ' two');
    mirror(session!, other, 7, ' three four five');
    other.recount();
    advance(3 * 60_000);
    session!.destroy();
    session = null;
    other.destroy();
    expect(seen.periods).toEqual([{ wordDelta: 3, minutes: 3 }]);
    expect(otherPeriods).toEqual([{ wordDelta: 1, minutes: 1 }]);
  });

  it('replaces the whole text changing only what differs; links written anew are none of the writer’s words', () => {
    const { seen, advance } = open('写了。\n![灯](灯.png)\n又写。');
    const view = session!.view;
    view.dispatch({ changes: { from: 2, insert: '再写' }, selection: { anchor: 4 } });
    session!.replaceAll('写了再写。\n![灯](../第一卷/灯.png)\n又写。', false);
    // The cursor before the change stays.
    expect(view.state.selection.main.head).toBe(4);
    advance(60_000);
    session!.endWritingPeriod();
    // Only the two characters typed.
    expect(seen.periods).toEqual([{ wordDelta: 2, minutes: 1 }]);
    // One step takes the links back.
    expect(undo(view)).toBe(true);
    expect(view.state.doc.toString()).toBe('写了再写。\n![灯](灯.png)\n又写。');
  });

  it('takes a text changed outside as none of the writer’s writing, nor its undo and redo, and as a step of its own', () => {
    // [what happens after the file's five words became one outside, words recorded]
    const cases: [string, (view: EditorView) => void, number | null][] = [
      ['nothing', () => {}, null],
      ['undone and redone', (view) => (undo(view), redo(view), undo(view)), null],
      // Typed right after, at the changed text's end: undone alone.
      [
        'typed, undone, one word typed',
        (view) => {
          view.dispatch({ changes: { from: 3, insert: ' six' }, userEvent: 'input.type' });
          undo(view);
          expect(view.state.doc.toString()).toBe('one');
          view.dispatch({ changes: { from: 3, insert: ' seven' }, userEvent: 'input.type' });
        },
        1,
      ],
    ];
    for (const [what, then, words] of cases) {
      const { seen, advance } = open('one two three four five');
      session!.replaceAll('one', false);
      then(session!.view);
      advance(3 * 60 * 60_000);
      session!.destroy();
      session = null;
      expect(seen.periods, what).toEqual(words === null ? [] : [{ wordDelta: words, minutes: 180 }]);
    }
  });

  it('counts none of a text loaded from disk, nor its undo or redo, and the words typed before it once', () => {
    const { seen, advance } = open('one two');
    const view = session!.view;
    view.dispatch({ changes: { from: 7, insert: ' three' } });
    session!.replaceAll('The outside version, six words long.', false);
    expect(undo(view)).toBe(true);
    expect(view.state.doc.toString()).toBe('one two three');
    advance(60_000);
    session!.endWritingPeriod();
    expect(seen.periods).toEqual([{ wordDelta: 1, minutes: 1 }]);
    // Loaded again, then typed over: only the typing is the writer's.
    expect(redo(view)).toBe(true);
    view.dispatch({ changes: { from: 0, insert: 'Yes. ' } });
    advance(60_000);
    session!.endWritingPeriod();
    expect(seen.periods).toEqual([
      { wordDelta: 1, minutes: 1 },
      { wordDelta: 1, minutes: 1 },
    ]);
  });

  it('keeps the cursor on its words when links before and after it are written anew', () => {
    const text = '![a](../images/a.png)\n\nThe fog lifted over the harbour.\n\n![b](../images/b.png)\n';
    open(text);
    const view = session!.view;
    const at = text.indexOf('harbour');
    view.dispatch({ selection: { anchor: at } });
    const relinked = text.replaceAll('../images', '../../images');
    session!.replaceAll(relinked, false);
    const head = view.state.selection.main.head;
    expect(view.state.doc.toString().slice(head)).toMatch(/^harbour\./);
    // What is typed next lands there, not in a link.
    view.dispatch(view.state.replaceSelection('grey '));
    expect(view.state.doc.toString()).toBe(relinked.replace('harbour', 'grey harbour'));
    undo(view);
    expect(view.state.doc.toString()).toBe(relinked);
    // The links come back in one step.
    undo(view);
    expect(view.state.doc.toString()).toBe(text);
  });

  it('carries the writer’s place into the view built from the reloaded file, following the same words', () => {
    // [text before, caret in it, text after, where the caret is then]
    const cases: [string, number, string, number][] = [
      ['one\ntwo\nthree', 9, 'zero\none\ntwo\nthree', 14], // a line added above: the caret stays before "three"
      ['one\ntwo\nthree', 9, 'one\ntwo\nthree\nfour', 9], // a line added below: nothing moves
      ['one\ntwo\nthree', 13, 'one\nthree', 9], // the line above taken out
      // A paragraph added above and a word mended below: the caret stays after "Alpha".
      ['# Ch\n\nAlpha line.\nBeta line.\n', 11, '# Ch\n\nPrologue.\n\nAlpha line.\nBeta line!\n', 22],
      ['雾很浓。\r\n风起。', 6, '# 第一章\r\n\r\n雾很浓。\r\n风起。', 13], // CR LF read as the editor reads it
    ];
    for (const [before, caret, after, expected] of cases) {
      open(before);
      session!.view.dispatch({ selection: { anchor: caret } });
      const place = session!.place();
      session!.destroy();
      open(after);
      session!.restorePlace(place);
      expect(session!.view.state.selection.main.head).toBe(expected);
      expect(session!.text).toBe(after.replace(/\r\n/g, '\n'));
      session!.destroy();
      session = null;
    }
  });

  it('takes a text with CR LF or CR line ends as the editor reads it, one line for each', () => {
    open('one\ntwo\nthree\n');
    session!.replaceAll('one\r\nTWO\r\nthree\rfour\r\n');
    expect(session!.view.state.doc.toString()).toBe('one\nTWO\nthree\nfour\n');
  });

  it('estimates words and skips headings for tall documents', () => {
    const text = '# H\n'.repeat(5001);
    const onStats = vi.fn();
    open(text, { onStats });
    expect(onStats).toHaveBeenCalledWith({ wordCount: Math.round(text.length / 4), headings: [] });
  });
});

describe('WordCountScheduler', () => {
  it('waits longer for longer documents and stops cleanly', () => {
    const t = manualTimers();
    const run = vi.fn();
    const s = new WordCountScheduler(run, t.timers);
    s.schedule(6000);
    expect(t.queue[0].ms).toBe(2000);
    s.stop();
    t.flush();
    expect(run).not.toHaveBeenCalled();
  });
});
