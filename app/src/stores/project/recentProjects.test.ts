// @vitest-environment node
import { describe, expect, it } from 'vitest';

import type { RecentProject, Result } from '../../lib/ipc/bindings';
import { RecentProjectsList } from './recentProjects.svelte';

const ok = <T>(data: T): Result<T, string> => ({ status: 'ok', data });
const entry = (path: string, pinned = false): RecentProject => ({
  path,
  name: path,
  last_opened: '1',
  pinned,
  sort_order: null,
});
const paths = (list: readonly RecentProject[]) => list.map((p) => p.path);

// A list whose back end answers a load only when the test says so.
function list(options: { followsUpdates?: boolean } = {}) {
  const pruned: string[][] = [];
  let answer: (value: Result<RecentProject[], string>) => void = () => {};
  const recent = new RecentProjectsList(
    {
      getRecentProjects: () => new Promise((resolve) => (answer = resolve)),
      removeRecentProject: async () => ok(null),
      setProjectPinned: async () => ok(null),
      reorderRecentProjects: async () => ok(null),
    },
    { ...options, onPruned: (dropped) => pruned.push(paths(dropped)) },
  );
  return { recent, pruned, answer: (data: RecentProject[]) => answer(ok(data)) };
}

describe('a recent-projects list', () => {
  it('reports what an update dropped, and reorders only inside a group', async () => {
    const { recent, pruned, answer } = list();
    const loading = recent.load();
    answer([entry('/a', true), entry('/b'), entry('/c')]);
    await loading;
    recent.applyUpdate([entry('/a', true), entry('/c')]);
    expect(pruned).toEqual([['/b']]);
    expect(recent.reorder('/a', '/c')).toBe(false);
    recent.replace([entry('/a'), entry('/b'), entry('/c')]);
    expect(recent.reorder('/a', '/c')).toBe(true);
    expect(paths(recent.items)).toEqual(['/b', '/c', '/a']);
  });

  it('keeps the pruned list when it overtakes the answer to a load, and reports the rest', async () => {
    const { recent, pruned, answer } = list();
    const loading = recent.load();
    recent.applyUpdate([entry('/kept')]);
    answer([entry('/gone'), entry('/kept')]);
    await loading;
    expect(pruned).toEqual([['/gone']]);
    expect(paths(recent.items)).toEqual(['/kept']);
  });

  it("in the welcome screen's copy keeps its own order and only loses the pruned", async () => {
    const { recent, pruned, answer } = list({ followsUpdates: false });
    const loading = recent.load();
    recent.applyUpdate([entry('/b'), entry('/a')]);
    answer([entry('/a'), entry('/gone'), entry('/b')]);
    await loading;
    expect(pruned).toEqual([['/gone']]);
    expect(paths(recent.items)).toEqual(['/a', '/b']);
    recent.applyUpdate([entry('/b')]);
    expect(paths(recent.items)).toEqual(['/b']);
  });

  it('keeps folders found gone out of later loads until one is opened again', async () => {
    const { recent, answer } = list();
    recent.forgetVanished(['/gone']);
    let loading = recent.load();
    answer([entry('/kept'), entry('/gone')]);
    await loading;
    expect(paths(recent.items)).toEqual(['/kept']);
    recent.allowAgain('/gone');
    loading = recent.load();
    answer([entry('/kept'), entry('/gone')]);
    await loading;
    expect(paths(recent.items)).toEqual(['/kept', '/gone']);
  });
});
