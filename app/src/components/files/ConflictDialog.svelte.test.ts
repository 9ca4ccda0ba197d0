import { afterEach, describe, expect, it } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

import ConflictDialog from './ConflictDialog.svelte';

let app: ReturnType<typeof mount> | null = null;
afterEach(async () => {
  if (app) await unmount(app);
  app = null;
  document.body.replaceChildren();
});

const frames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
const tab = (target: EventTarget | null) =>
  target?.dispatchEvent(new KeyboardEvent('keydown', { key: 'Tab', bubbles: true, cancelable: true }));

describe('the outside-change question answered from the keyboard', () => {
  it('keeps the button the writer tabbed to before the next frame: the box does not take the focus back', async () => {
    const chapter = document.createElement('div');
    chapter.contentEditable = 'true';
    document.body.append(chapter);
    chapter.focus();
    const answers: string[] = [];
    app = mount(ConflictDialog, {
      target: document.body,
      props: {
        path: '/novel/one.md',
        externalChanges: {
          conflicts: ['/novel/one.md'],
          keepMine: async () => void answers.push('keep'),
          loadTheirs: async () => void answers.push('theirs'),
        },
      },
    });
    flushSync();
    expect(document.activeElement).toBe(chapter);
    // Tab turns to the question, and two more reach its second button, all
    // typed quicker than a frame on a busy machine.
    tab(chapter);
    const box = document.querySelector('[role=dialog]');
    expect(document.activeElement).toBe(box);
    tab(document.activeElement);
    tab(document.activeElement);
    const theirs = document.querySelector('[role=dialog] button.accent');
    expect(document.activeElement).toBe(theirs);
    await frames();
    expect(document.activeElement).toBe(theirs);
    (document.activeElement as HTMLButtonElement).click();
    expect(answers).toEqual(['theirs']);
  });
});
