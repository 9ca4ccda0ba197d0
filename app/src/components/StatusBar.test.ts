import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

import { i18n } from '../lib/i18n';
import StatusBar from './StatusBar.svelte';

beforeAll(() => i18n.loadParts(['layout']));

let app: ReturnType<typeof mount> | null = null;
afterEach(async () => {
  if (app) await unmount(app);
  app = null;
});

const shown = (props: Record<string, unknown>) => {
  app = mount(StatusBar, {
    target: document.body,
    props: { figures: { words: 5000, line: 1, col: 1 }, fileName: 'a.md', ...props },
  });
  flushSync();
  return document.querySelector('[data-status=today]');
};

describe('the status bar', () => {
  it('measures the daily goal by today’s words, as the statistics panel does, and says what they are', () => {
    // A long chapter is not a day's writing: 300 words today of a 2000 goal is 15 %.
    const today = shown({ dailyGoal: 2000, todayWords: 300 });
    expect(today?.textContent?.replace(/\s+/g, ' ').trim()).toBe('Today +300 · 15% of 2000');
    expect(today?.getAttribute('title')).toContain('less what it deleted');
  });

  it('shows no goal while today’s words are unknown', () => {
    expect(shown({ dailyGoal: 2000, todayWords: null })).toBeNull();
    expect(document.body.textContent).not.toContain('%');
  });
});
