// @vitest-environment node
import { describe, expect, it } from 'vitest';

import type { Result } from '../ipc/bindings';
import { hasExtension, openKind, opensInTab } from './openable';

const moodHandler = (name: string) => name.toLowerCase().endsWith('.mood');

describe('which files open in a tab', () => {
  it.each<[string, ReturnType<typeof openKind>]>([
    ['Chapter 1.md', 'text'],
    ['plot.KANBAN', 'text'],
    ['week.mood', 'plugin'],
    ['Week.MOOD', 'plugin'],
    ['README', 'content'],
    ['.profile', 'content'],
    ['notes.', 'content'],
    ['/p/v1.2/Makefile', 'content'],
    ['cover.png', 'other'],
    ['book.pdf', 'other'],
    ['archive.tar.gz', 'other'],
  ])('%s: by its name, %s', (name, kind) => {
    expect(openKind(name, moodHandler)).toBe(kind);
  });

  it('takes an extension to be a dot neither first nor last in the last component', () => {
    expect([
      hasExtension('a.b'),
      hasExtension('.b'),
      hasExtension('a.'),
      hasExtension('/x.y/README'),
      hasExtension('C:\\x.y\\LICENSE'),
    ]).toEqual([true, false, false, false, false]);
  });

  it('asks the back end about a file without an extension, and only then', async () => {
    const asked: string[] = [];
    const answers: Record<string, Result<boolean, string>> = {
      '/p/README': { status: 'ok', data: true },
      '/p/core': { status: 'ok', data: false },
      '/p/gone': { status: 'error', error: 'File not found: /p/gone' },
    };
    const checks = {
      claimed: async (name: string) => moodHandler(name),
      isTextFile: async (path: string) => {
        asked.push(path);
        return answers[path];
      },
    };
    const results = [];
    for (const path of ['/p/a.md', '/p/week.mood', '/p/cover.png', '/p/README', '/p/core', '/p/gone'])
      results.push(await opensInTab(path, checks));
    expect(results).toEqual([true, true, false, true, false, true]);
    expect(asked).toEqual(['/p/README', '/p/core', '/p/gone']);
  });
});
