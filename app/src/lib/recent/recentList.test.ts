// @vitest-environment node
import { describe, expect, it } from 'vitest';

import type { RecentProject } from '../ipc/bindings';
import { menuRecentEntries, moveByDrop, shortenPath, switcherNumber, withOpenedProject } from './recentList';

const entry = (path: string, pinned = false): RecentProject => ({
  path,
  name: path.slice(1),
  last_opened: '1',
  pinned,
  sort_order: null,
});
const paths = (list: RecentProject[] | undefined) => list?.map((p) => p.path);

describe('shortenPath', () => {
  it.each([
    ['/home/ann/novels/book', '~/novels/book'],
    ['/Users/ann/book', '~/book'],
    ['/home/ann', '~'],
    ['/home/ann/', '~/'],
    ['/home', '/home'],
    ['/srv/home/ann/x', '/srv/home/ann/x'],
    ['/mnt/books', '/mnt/books'],
  ])('%s shows as %s', (path, shown) => expect(shortenPath(path)).toBe(shown));
});

describe('moveByDrop', () => {
  const three = [entry('/a'), entry('/b'), entry('/c')];

  it('moves within a group to the index the target had', () => {
    expect(paths(moveByDrop(three, '/a', '/c'))).toEqual(['/b', '/c', '/a']);
    expect(paths(moveByDrop(three, '/c', '/a'))).toEqual(['/c', '/a', '/b']);
  });

  it('moves nothing across groups, onto itself or for an unknown path', () => {
    const mixed = [entry('/p', true), entry('/a'), entry('/b')];
    expect(moveByDrop(mixed, '/p', '/b')).toBeUndefined();
    expect(moveByDrop(mixed, '/b', '/p')).toBeUndefined();
    expect(moveByDrop(mixed, '/a', '/a')).toBeUndefined();
    expect(moveByDrop(mixed, '/x', '/a')).toBeUndefined();
  });
});

describe('the lists shown', () => {
  it('numbers nine switcher rows and marks the rest', () => {
    expect([0, 8, 9, 14].map(switcherNumber)).toEqual(['1', '9', '·', '·']);
  });

  it('gives the menu the first ten and appends a newly opened folder at the end', () => {
    const fifteen = Array.from({ length: 15 }, (_, i) => entry(`/p${i}`));
    expect(menuRecentEntries(fifteen)).toHaveLength(10);
    expect(menuRecentEntries(fifteen)[0]).toEqual({ name: 'p0', path: '/p0' });
    const opened = withOpenedProject([entry('/pin', true), entry('/a')], '/new', 'New', 1_700_000_000_999);
    // First after the pinned ones, where the stored list puts it, so it is among the numbered rows.
    expect(opened[1]).toEqual({
      path: '/new',
      name: 'New',
      last_opened: '1700000000',
      pinned: false,
      sort_order: null,
    });
    expect(paths(opened)).toEqual(['/pin', '/new', '/a']);
    expect(withOpenedProject(opened, '/a', 'A', 0)).toHaveLength(3);
    const twenty = Array.from({ length: 20 }, (_, i) => ({ ...entry(`/p${i}`), sort_order: i }));
    expect(paths(withOpenedProject(twenty, '/just', 'Just', 0))?.slice(0, 2)).toEqual(['/just', '/p0']);
  });
});
