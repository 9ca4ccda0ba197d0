import { afterEach, describe, expect, it } from 'vitest';

import { heldOverlays } from './overlayGate';
import { holdKeys } from './overlayKeys';
import { holdWhenTurnedTo } from './unaskedOverlay';

// A chapter's editor being typed into, and a question that came on its own.
function page() {
  document.body.innerHTML =
    '<div id="chapter" contenteditable="true"></div><button id="tree">row</button>' +
    '<div id="box" tabindex="-1"><button id="keep">Keep Mine</button></div>';
  const chapter = document.getElementById('chapter') as HTMLElement;
  const box = document.getElementById('box') as HTMLElement;
  const reached: string[] = [];
  chapter.addEventListener('keydown', (event) => reached.push(event.key));
  chapter.addEventListener('beforeinput', (event) => reached.push(`input:${(event as InputEvent).data}`));
  chapter.focus();
  return { chapter, box, tree: document.getElementById('tree') as HTMLElement, reached };
}

const key = (target: EventTarget, name: string) => {
  const event = new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true });
  target.dispatchEvent(event);
  return event;
};
const typed = (target: EventTarget, data: string) =>
  target.dispatchEvent(new InputEvent('beforeinput', { data, bubbles: true, cancelable: true }));
const frames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));

let releases: (() => void)[] = [];
afterEach(() => {
  for (const release of releases.splice(0)) release();
  document.body.innerHTML = '';
});

describe('a question that comes while the writer types', () => {
  it('lets the typing go on into the chapter, holds the window keys, and takes the keyboard once turned to', () => {
    const { chapter, box, reached } = page();
    const held: string[] = [];
    releases.push(holdWhenTurnedTo(box, { onHold: () => held.push('held') }));
    expect(heldOverlays()).toContain('dialog');

    // The writer goes on typing, Return and Space included: all of it reaches the chapter.
    for (const name of ['a', 'Enter', ' ', 'Backspace']) expect(key(chapter, name).defaultPrevented).toBe(false);
    typed(chapter, 'a');
    expect(reached).toEqual(['a', 'Enter', ' ', 'Backspace', 'input:a']);
    expect(document.activeElement).toBe(chapter);
    expect(held).toEqual([]);

    // Tab turns to the question: it indents nothing and presses no button.
    expect(key(chapter, 'Tab').defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(box);
    expect(held).toEqual(['held']);
    expect(key(chapter, 'b').defaultPrevented).toBe(true);
    expect(reached).toEqual(['a', 'Enter', ' ', 'Backspace', 'input:a']);

    // Answered: the keyboard is back in the chapter, the window keys free.
    releases.pop()?.();
    expect(document.activeElement).toBe(chapter);
    expect(heldOverlays()).not.toContain('dialog');
  });

  it.each([
    ['Escape', ({ chapter }: ReturnType<typeof page>) => key(chapter, 'Escape')],
    [
      'a press of the pointer',
      ({ box }: ReturnType<typeof page>) => box.dispatchEvent(new Event('pointerdown', { bubbles: true })),
    ],
    ['the focus moving to what takes no text', ({ tree }: ReturnType<typeof page>) => tree.focus()],
  ])('is turned to by %s', (_, turn) => {
    const parts = page();
    let escaped = 0;
    releases.push(holdWhenTurnedTo(parts.box, { onEscape: () => (escaped += 1) }));
    turn(parts);
    expect(document.activeElement).toBe(parts.box);
    // Escape only turns to it; a second one answers as Escape does.
    expect(escaped).toBe(0);
    key(parts.chapter, 'Escape');
    expect(escaped).toBe(1);
  });

  it.each([
    ['moves the focus (a name field cancelled)', true],
    ['keeps the focus (a field with no use for it)', false],
  ])('lets Escape reach the field typed in first, then is turned to, when the field %s', async (_, moves) => {
    const { box, tree } = page();
    // A name field: Escape cancels it, leaving it commits what is typed.
    const field = document.createElement('input');
    document.body.prepend(field);
    const done: string[] = [];
    field.addEventListener('blur', () => field.isConnected && done.push('commit'));
    if (moves)
      field.addEventListener('keydown', (event) => {
        if (event.key !== 'Escape') return;
        done.push('cancel');
        field.remove();
        tree.focus();
      });
    field.focus();
    releases.push(holdWhenTurnedTo(box));
    expect(key(field, 'Escape').defaultPrevented).toBe(false);
    await new Promise((resolve) => setTimeout(resolve));
    expect(done).toEqual(moves ? ['cancel'] : ['commit']);
    expect(document.activeElement).toBe(box);
  });

  it('is turned to when the focus stays nowhere, not while the editor is built again', async () => {
    const { chapter, box } = page();
    releases.push(holdWhenTurnedTo(box));
    chapter.blur();
    chapter.focus();
    await frames();
    expect(document.activeElement).toBe(chapter);
    chapter.blur();
    await frames();
    expect(document.activeElement).toBe(box);
  });

  it('holds at once when the writer was not typing or another overlay holds the keyboard', () => {
    const { chapter, box, tree } = page();
    tree.focus();
    releases.push(holdWhenTurnedTo(box));
    expect(document.activeElement).toBe(box);
    releases.pop()?.();

    const settings = document.createElement('div');
    settings.tabIndex = -1;
    settings.innerHTML = '<input type="text">';
    document.body.append(settings);
    releases.push(holdKeys(settings));
    settings.querySelector('input')?.focus();
    releases.push(holdWhenTurnedTo(box));
    expect(document.activeElement).toBe(box);
    expect(key(chapter, 'a').defaultPrevented).toBe(true);
  });

  it('gone before it was turned to, leaves the keyboard and the keys as they were', () => {
    const { chapter, box } = page();
    holdWhenTurnedTo(box)();
    expect(heldOverlays()).not.toContain('dialog');
    expect(key(chapter, 'Tab').defaultPrevented).toBe(false);
    expect(document.activeElement).toBe(chapter);
  });
});
