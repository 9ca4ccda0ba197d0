// Asks the writer for a line of text in a box of the page, over the window.
// Loaded on first use: the entry only knows how to import it.

import { mount, unmount } from 'svelte';
import type { AskText } from '../../lib/dialogs';
import TextQuestion from './TextQuestion.svelte';

/** Shows the question; resolves with the text the writer gave, or null when they cancelled. */
export const askText: AskText = (question) => {
  return new Promise((resolve) => {
    const host = document.createElement('div');
    document.body.append(host);
    let shown: ReturnType<typeof mount> | null = null;
    const answer = (text: string | null): void => {
      if (shown === null) return;
      const closing = shown;
      shown = null;
      void unmount(closing);
      host.remove();
      resolve(text);
    };
    shown = mount(TextQuestion, { target: host, props: { question, onAnswer: answer } });
  });
};
