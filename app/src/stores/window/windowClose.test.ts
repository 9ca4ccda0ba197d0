// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';

const declined = vi.hoisted(() => ({ count: 0 }));
vi.mock('../../lib/lifecycle/thisWindow', () => ({
  thisWindow: { declineClose: async () => void declined.count++ },
}));

import { NoticeStore } from '../notices/notices.svelte';
import { windowCloseOf } from './windowOutside.svelte';

describe('the window’s close, whose questions load with the first close', () => {
  it('keeps the window and tells the writer when they do not load, and loads them again at the next close', async () => {
    const notices = new NoticeStore();
    let loads = 0;
    const closer = windowCloseOf({ notices } as unknown as Parameters<typeof windowCloseOf>[0], async () => {
      loads++;
      throw new Error('Importing a module script failed.');
    });
    expect(await closer.onCloseRequested()).toBe(false);
    expect(declined.count).toBe(1);
    expect(notices.items.map(({ text, detail }) => [text, detail])).toEqual([
      ['This part of the window could not be loaded.', 'Importing a module script failed.'],
    ]);
    // Closing a tab asks through the same questions: it closes nothing, and its failure is not lost either.
    await expect(closer.closeTab()).resolves.toBeUndefined();
    expect([loads, closer.confirmed, notices.items.length]).toEqual([2, false, 1]);
  });
});
