import { afterEach, describe, expect, it, vi } from 'vitest';

import { holdKeys, overlayLayer } from './overlayKeys';

// A chapter's editor behind an overlay, as elements of the page.
function page() {
  document.body.innerHTML =
    '<textarea id="chapter"></textarea><div id="box" tabindex="-1"><button id="ok">OK</button></div>';
  const chapter = document.getElementById('chapter') as HTMLTextAreaElement;
  const box = document.getElementById('box') as HTMLElement;
  const reached: string[] = [];
  chapter.addEventListener('keydown', (event) => reached.push(`chapter:${event.key}`));
  chapter.addEventListener('beforeinput', () => reached.push('chapter:input'));
  box.addEventListener('keydown', (event) => reached.push(`box:${event.key}`));
  return { chapter, box, ok: document.getElementById('ok') as HTMLButtonElement, reached };
}

const key = (target: EventTarget, name: string) => {
  const event = new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true });
  target.dispatchEvent(event);
  return event;
};

let releases: (() => void)[] = [];
afterEach(() => {
  for (const release of releases.splice(0)) release();
  document.body.innerHTML = '';
});

describe('an overlay holding the keyboard', () => {
  it('takes the focus, lets nothing typed outside reach the chapter, and keeps the focus inside', () => {
    const { chapter, box, ok, reached } = page();
    chapter.focus();
    releases.push(holdKeys(box));
    expect(document.activeElement).toBe(box);

    // Keys whose target is the chapter (focus left behind, or given back by the window) go nowhere.
    const typed = key(chapter, 'a');
    chapter.dispatchEvent(new InputEvent('beforeinput', { data: 'a', bubbles: true, cancelable: true }));
    expect(typed.defaultPrevented).toBe(true);
    expect(reached).toEqual([]);
    expect(document.activeElement).toBe(box);

    // Keys inside the overlay work as before.
    ok.focus();
    key(ok, 'Enter');
    expect(reached).toEqual(['box:Enter']);

    // The focus cannot move out while it is open: it goes back to the element
    // inside that had it (the palette's field when the editor focuses itself
    // late), and keys typed outside find that element too.
    chapter.focus();
    expect(document.activeElement).toBe(ok);
    key(chapter, 'b');
    expect(document.activeElement).toBe(ok);
    ok.remove();
    chapter.focus();
    expect(document.activeElement).toBe(box);
  });

  it('gives Escape typed outside it to the overlay', () => {
    const { chapter, box } = page();
    const onEscape = vi.fn();
    releases.push(holdKeys(box, { onEscape }));
    key(chapter, 'Escape');
    expect(onEscape).toHaveBeenCalledOnce();
  });

  it('gives the focus back on closing, to the editor when the element it came from is gone', () => {
    const { chapter, box } = page();
    chapter.focus();
    holdKeys(box)();
    expect(document.activeElement).toBe(chapter);

    // Opened from a field that is gone by the time it closes (the palette's).
    const field = document.createElement('input');
    document.body.append(field);
    field.focus();
    const fallback = vi.fn(() => chapter.focus());
    const release = holdKeys(box, { fallback });
    field.remove();
    box.blur();
    release();
    expect(fallback).toHaveBeenCalledOnce();
    expect(document.activeElement).toBe(chapter);
  });

  /** A chapter with the focus and its caret at 8, and a box. */
  function chapterWithCaret() {
    document.body.innerHTML =
      '<div id="chapter" contenteditable="true">Fog lay thick.</div><div id="box" tabindex="-1"></div>';
    const chapter = document.getElementById('chapter') as HTMLElement;
    const text = chapter.firstChild as Text;
    chapter.focus();
    document.getSelection()?.collapse(text, 8);
    return { chapter, text, box: document.getElementById('box') as HTMLElement };
  }

  it('gives the caret back with the focus when asked: an editor focused again keeps the place the writer typed at', () => {
    const { chapter, text, box } = chapterWithCaret();
    const release = holdKeys(box, { restoreCaret: true });
    // The box clears the editor's selection while it holds the keyboard.
    document.getSelection()?.removeAllRanges();
    release();
    expect(document.activeElement).toBe(chapter);
    const caret = document.getSelection()?.getRangeAt(0);
    expect([caret?.startContainer, caret?.startOffset, caret?.collapsed]).toEqual([text, 8, true]);
  });

  it('leaves the caret where an overlay moved it (a heading jumped to from the mind map)', () => {
    const { chapter, text, box } = chapterWithCaret();
    const release = holdKeys(box);
    document.getSelection()?.collapse(text, 2);
    release();
    expect(document.activeElement).toBe(chapter);
    expect(document.getSelection()?.getRangeAt(0).startOffset).toBe(2);
  });

  it('stacks: only the topmost holds, and the one below gives no focus back while another is open', () => {
    const { chapter, box, reached } = page();
    const top = document.createElement('div');
    top.tabIndex = -1;
    document.body.append(top);
    chapter.focus();
    const releaseBelow = holdKeys(box);
    releases.push(holdKeys(top));
    expect(document.activeElement).toBe(top);
    key(box, 'x');
    expect(reached).toEqual([]);
    releaseBelow();
    expect(document.activeElement).toBe(top);
  });

  it('draws the newest above every open one, and closing it gives the focus back to the one below', () => {
    const { box, ok } = page();
    const [settings, question, later] = ['settings', 'question', 'later'].map((id) => {
      const element = document.createElement('div');
      element.id = id;
      element.tabIndex = -1;
      element.append(document.createElement('input'));
      document.body.append(element);
      return element;
    });
    const releaseBox = holdKeys(box);
    ok.focus();
    const releaseSettings = holdKeys(settings);
    const field = settings.querySelector('input') as HTMLInputElement;
    field.focus();
    // A question that comes on its own while the screen is open.
    const releaseQuestion = holdKeys(question);
    expect(overlayLayer(question)).toBeGreaterThan(overlayLayer(settings));
    expect(overlayLayer(settings)).toBeGreaterThan(overlayLayer(box));
    // The first closes under them; one opened now still comes above the rest.
    releaseBox();
    releases.push(holdKeys(later));
    expect(overlayLayer(later)).toBeGreaterThan(overlayLayer(question));
    releases.pop()?.();
    expect(document.activeElement).toBe(question);
    // The question answered: the screen's field, where the writer was, has the keyboard again.
    releaseQuestion();
    expect(document.activeElement).toBe(field);
    releases.push(releaseSettings);
  });
});
