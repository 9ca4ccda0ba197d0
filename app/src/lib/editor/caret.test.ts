import { afterEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import { EditorSelection, EditorState } from '@codemirror/state';
import { drawSelection, EditorView } from '@codemirror/view';
import { CARET_REST_MS, restingCaret, type CaretTimers } from './caret';
import { buildEditorExtensions } from './extensions';

function clock() {
  let now = 0;
  let pending: { at: number; callback: () => void } | null = null;
  let armed = 0;
  const timers: CaretTimers = {
    now: () => now,
    set: (callback, ms) => {
      armed++;
      pending = { at: now + ms, callback };
      return pending;
    },
    clear: (handle) => {
      if (handle === pending) pending = null;
    },
  };
  /** Moves the clock on, firing the timer when its time comes. */
  const advance = (ms: number) => {
    const end = now + ms;
    while (pending && pending.at <= end) {
      const fire: { at: number; callback: () => void } = pending;
      now = fire.at;
      pending = null;
      fire.callback();
    }
    now = end;
  };
  return { timers, advance, armed: () => armed, pending: () => pending };
}

/**
 * A browser tells of a changed selection later, not inside the call that
 * changed it (the editor relies on that); happy-dom tells at once. For the
 * test that calls it, the page's selection changes are told a moment later.
 */
function tellSelectionLater() {
  const later = (event: Event) => {
    if ((event as Event & { later?: boolean }).later) return;
    event.stopImmediatePropagation();
    setTimeout(() => document.dispatchEvent(Object.assign(new Event('selectionchange'), { later: true })));
  };
  window.addEventListener('selectionchange', later, true);
  onTestFinished(() => window.removeEventListener('selectionchange', later, true));
}

let view: EditorView | null = null;
afterEach(() => {
  view?.destroy();
  view = null;
});

function open(timers: CaretTimers) {
  view = new EditorView({
    state: EditorState.create({
      doc: 'The keeper wrote.\nAnd slept.',
      extensions: [drawSelection(), restingCaret(timers)],
    }),
    parent: document.body,
  });
  const layer = view.scrollDOM.querySelector<HTMLElement>(':scope > .cm-cursorLayer')!;
  return { view, blinking: () => layer.style.animationName !== 'none' };
}

describe('restingCaret', () => {
  it('blinks while the writer works, rests solid after a quiet spell, and blinks again on the next key', () => {
    const c = clock();
    const { view, blinking } = open(c.timers);
    expect(blinking()).toBe(true);
    c.advance(CARET_REST_MS - 1000);
    view.dispatch({ changes: { from: 0, insert: 'x' } });
    // The quiet spell counts from the last edit, not from the first timer.
    c.advance(1500);
    expect(blinking()).toBe(true);
    c.advance(CARET_REST_MS);
    expect(blinking()).toBe(false);
    // A still caret needs no timer.
    expect(c.pending()).toBeNull();

    view.dispatch({ selection: EditorSelection.cursor(3) });
    expect(blinking()).toBe(true);
    c.advance(CARET_REST_MS);
    expect(blinking()).toBe(false);
  });

  it("takes the web view's own caret away while resting and puts it back where the editor's is before the writer acts", async () => {
    tellSelectionLater();
    const c = clock();
    // A quiet spell, and the editor told of what it did to the selection.
    const rest = async () => {
      c.advance(CARET_REST_MS);
      await new Promise((resolve) => setTimeout(resolve));
    };
    const { view } = open(c.timers);
    view.focus();
    view.dispatch({ selection: EditorSelection.cursor(4) });
    const selection = document.getSelection()!;
    const pageCaret = () =>
      selection.rangeCount ? view.posAtDOM(selection.anchorNode!, selection.anchorOffset) : null;
    expect(pageCaret()).toBe(4);
    await rest();
    // Nothing left to blink, and the editor still has the keys.
    expect(selection.rangeCount).toBe(0);
    expect(view.hasFocus).toBe(true);

    // Given back to the key itself, before the web view handles it, and
    // taken again after the next quiet spell when the key changed nothing.
    for (const event of [new KeyboardEvent('keydown', { key: 'Shift' }), new CompositionEvent('compositionstart')]) {
      view.contentDOM.dispatchEvent(event);
      expect(pageCaret(), event.type).toBe(4);
      if (event.type === 'compositionstart') view.contentDOM.dispatchEvent(new CompositionEvent('compositionend'));
      await rest();
      expect(selection.rangeCount, event.type).toBe(0);
    }

    // An edit made by a command (no key reached the editor) gives it back too.
    view.dispatch({ changes: { from: 0, insert: 'A' } });
    await Promise.resolve();
    expect(pageCaret()).toBe(5);
  });

  it('leaves a selected range, a composition and an editor without the focus alone', () => {
    tellSelectionLater();
    const c = clock();
    const { view } = open(c.timers);
    view.focus();
    view.dispatch({ selection: EditorSelection.range(0, 7) });
    c.advance(CARET_REST_MS);
    expect(document.getSelection()!.toString()).toBe('The kee');
    // A writer choosing among an input method's candidates for longer than the rest.
    view.dispatch({ selection: EditorSelection.cursor(4) });
    view.contentDOM.dispatchEvent(new CompositionEvent('compositionstart'));
    c.advance(CARET_REST_MS);
    expect(document.getSelection()!.rangeCount).toBe(1);
    view.contentDOM.dispatchEvent(new CompositionEvent('compositionend'));
    view.contentDOM.blur();
    view.dispatch({ selection: EditorSelection.cursor(2) });
    c.advance(CARET_REST_MS);
    expect(view.hasFocus).toBe(false);
  });

  it('arms one timer for a burst of typing, not one per key', () => {
    const c = clock();
    const { view } = open(c.timers);
    const before = c.armed();
    for (let i = 0; i < 50; i++) {
      view.dispatch({ changes: { from: 0, insert: 'a' } });
      c.advance(100);
    }
    expect(c.armed() - before).toBeLessThanOrEqual(1);
  });

  it('stops its timer with the view', () => {
    const c = clock();
    const { view } = open(c.timers);
    view.destroy();
    expect(c.pending()).toBeNull();
  });

  it('rests in every mode of the Markdown editor', () => {
    vi.useFakeTimers();
    try {
      for (const mode of [{}, { largeFile: true }, { readOnly: true }, { tallDoc: true }]) {
        view = new EditorView({
          state: EditorState.create({ doc: 'Text', extensions: buildEditorExtensions(mode) }),
          parent: document.body,
        });
        const layer = view.scrollDOM.querySelector<HTMLElement>(':scope > .cm-cursorLayer')!;
        vi.advanceTimersByTime(CARET_REST_MS + 10);
        expect(layer.style.animationName, JSON.stringify(mode)).toBe('none');
        view.destroy();
        view = null;
      }
    } finally {
      vi.useRealTimers();
    }
  });
});
