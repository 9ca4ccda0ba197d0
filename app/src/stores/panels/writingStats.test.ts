// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';

import type { Result, WritingStatsOverview } from '../../lib/ipc/bindings';
import { WritingStatsStore, type StatsBackend } from './writingStats.svelte';

const overview = (today_words: number): WritingStatsOverview => ({
  daily: [],
  total_words: 0,
  chapters: [],
  streak_days: 0,
  today_words,
  today_minutes: 0,
});

function setup(
  recordResult: Result<null, string> = { status: 'ok', data: null },
  todayResult?: Result<number, string>,
) {
  let today = 0;
  const calls: string[] = [];
  const warnings: string[] = [];
  const store = new WritingStatsStore({
    backend: {
      getWritingStats: async (dir) => {
        calls.push(`get ${dir}`);
        return { status: 'ok', data: overview(today) };
      },
      getTodayWords: async (dir) => {
        calls.push(`today ${dir}`);
        return todayResult ?? { status: 'ok', data: today };
      },
      recordWritingStats: async (dir, wordDelta, minutes) => {
        calls.push(`record ${dir} ${wordDelta} ${minutes}`);
        if (recordResult.status === 'ok') today += wordDelta;
        return recordResult;
      },
    },
    log: (message, detail) => warnings.push(`${message} ${String(detail)}`),
  });
  return { store, calls, warnings };
}

describe('the writing statistics', () => {
  it('follow a recording while the panel shows the project, and only then', async () => {
    const { store, calls } = setup();
    await store.record('/p', 40, 3);
    expect(calls).toEqual(['record /p 40 3']);
    store.setPanelOpen(true);
    await store.load('/p');
    await store.record('/p', 60, 2);
    expect(store.overview?.today_words).toBe(100);
    await store.record('/other', 5, 1);
    expect(calls.at(-1)).toBe('record /other 5 1');
  });

  it('give one figure of today’s words, which follows each recording without walking the project again', async () => {
    const { store, calls } = setup();
    expect(store.todayWords('/p')).toBeNull();
    await store.load('/p');
    await store.record('/p', 120, 3);
    await store.record('/p', -20, 1);
    expect(store.todayWords('/p')).toBe(100);
    expect(calls.filter((call) => call.startsWith('get'))).toEqual(['get /p']);
    store.setPanelOpen(true);
    await store.record('/p', 5, 1);
    // The panel shows the back end's figure, the same one.
    expect(store.todayWords('/p')).toBe(105);
    expect(store.todayWords('/other')).toBeNull();
  });

  it('give the status bar today’s words without counting the project’s files, once, following each recording', async () => {
    const { store, calls } = setup();
    await store.record('/p', 30, 1);
    store.ensure('/p');
    store.ensure('/p');
    await Promise.resolve();
    expect(store.todayWords('/p')).toBe(30);
    await store.record('/p', -10, 1);
    expect(store.todayWords('/p')).toBe(20);
    store.ensure('/p');
    // Asked once, and read again after the recording.
    expect(calls.filter((call) => !call.startsWith('record'))).toEqual(['today /p', 'today /p']);
    // The panel's figures, once loaded, give the same figure.
    store.setPanelOpen(true);
    await store.load('/p');
    await store.record('/p', 5, 1);
    expect(store.todayWords('/p')).toBe(25);
    expect(store.todayWords('/other')).toBeNull();
  });

  it('give the figure the statistics hold: another window’s writing, and from 0 on a new day', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(Date.UTC(2026, 2, 15, 23, 50));
    // One statistics file for two windows: words by UTC day.
    const days = new Map<number, number>();
    const day = () => Math.floor(Date.now() / 86_400_000);
    const backend: StatsBackend = {
      getWritingStats: async () => ({ status: 'ok', data: overview(days.get(day()) ?? 0) }),
      getTodayWords: async () => ({ status: 'ok', data: days.get(day()) ?? 0 }),
      recordWritingStats: async (_dir, wordDelta) => {
        days.set(day(), (days.get(day()) ?? 0) + wordDelta);
        return { status: 'ok', data: null };
      },
    };
    const [one, two] = [0, 1].map(() => new WritingStatsStore({ backend, log: () => {} }));
    one.ensure('/p');
    two.ensure('/p');
    await vi.waitFor(() => expect(two.todayWords('/p')).toBe(0));
    await one.record('/p', 100, 5);
    await two.record('/p', 20, 1);
    expect(two.todayWords('/p')).toBe(120);
    await one.record('/p', 3, 1);
    two.refresh(); // the same day: nothing read
    expect(two.todayWords('/p')).toBe(120);
    two.refresh(true); // looked at again
    await vi.waitFor(() => expect(two.todayWords('/p')).toBe(123));

    vi.setSystemTime(Date.UTC(2026, 2, 16, 0, 1));
    one.refresh();
    await vi.waitFor(() => expect(one.todayWords('/p')).toBe(0));
    await two.record('/p', 7, 1);
    expect(two.todayWords('/p')).toBe(7);
    vi.useRealTimers();
  });

  it('read today’s words again after a failed read, when the window is looked at again and after a recording', async () => {
    let failing = true;
    let today = 0;
    const backend: StatsBackend = {
      getWritingStats: async () => ({ status: 'ok', data: overview(today) }),
      getTodayWords: async () =>
        failing ? { status: 'error', error: 'IO error: Too many open files' } : { status: 'ok', data: today },
      recordWritingStats: async (_dir, wordDelta) => {
        today += wordDelta;
        return { status: 'ok', data: null };
      },
    };
    const store = new WritingStatsStore({ backend, log: () => {} });
    store.ensure('/p');
    await vi.waitFor(() => expect(store.todayWords('/p')).toBeNull());
    failing = false;
    store.refresh(true);
    await vi.waitFor(() => expect(store.todayWords('/p')).toBe(0));

    failing = true;
    store.refresh(true);
    await vi.waitFor(() => expect(store.todayWords('/p')).toBeNull());
    failing = false;
    await store.record('/p', 12, 1);
    expect(store.todayWords('/p')).toBe(12);
  });

  it('only warn when a recording or today’s words fail', async () => {
    const today = setup(undefined, { status: 'error', error: 'IO error: denied' });
    today.store.ensure('/p');
    await Promise.resolve();
    expect(today.store.todayWords('/p')).toBeNull();
    expect(today.warnings).toEqual(['Failed to load stats: IO error: denied']);

    const { store, warnings } = setup({ status: 'error', error: 'JSON error: expected value' });
    store.setPanelOpen(true);
    await store.record('/p', 1, 1);
    expect(warnings).toEqual(['[Stats] Failed to record: JSON error: expected value']);
    expect(store.overview).toBeNull();
  });
});
