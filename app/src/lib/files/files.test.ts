// @vitest-environment node
import { beforeAll, describe, expect, it } from 'vitest';

import { formatChineseLower, parseChineseLower } from './chineseNumerals';
import {
  baseName,
  dirName,
  folderOf,
  isInsidePath,
  joinPath,
  rebasePath,
  relativeToRoot,
  textFileLabel,
} from './paths';
import { compareEntries, numberToken, setCollatorLocale, sortEntries, type SortMode } from './sort';
import { renameSelection, treeKeyAction, visibleWindow, type KeyRow } from './treeKeys';

beforeAll(() => setCollatorLocale('en'));

describe('paths', () => {
  it.each([
    ['/p/novel/ch1.md', 'ch1.md', '/p/novel'],
    ['/p/novel/', 'novel', '/p/novel'],
    ['ch1.md', 'ch1.md', ''],
    ['/ch1.md', 'ch1.md', ''],
    ['C:\\novel\\ch1.md', 'ch1.md', 'C:\\novel'],
  ])('%s: base %s, folder %j', (path, base, folder) => {
    expect(baseName(path)).toBe(base);
    expect(dirName(path)).toBe(folder);
  });

  it.each([
    ['/ch1.md', '/'],
    ['/p/ch1.md', '/p'],
    ['ch1.md', ''],
  ])('the folder to list for %s is %j', (path, folder) => {
    expect(folderOf(path)).toBe(folder);
  });

  it('joins with the folder’s own separator and tests strict containment', () => {
    expect(joinPath('/p', 'a.md')).toBe('/p/a.md');
    expect(joinPath('C:\\p', 'a.md')).toBe('C:\\p\\a.md');
    expect(isInsidePath('/p/notes/a.md', '/p/notes')).toBe(true);
    expect(isInsidePath('/p/notes', '/p/notes')).toBe(false);
    expect(isInsidePath('/p/notes-old/a.md', '/p/notes')).toBe(false);
    expect(isInsidePath('C:\\P\\A.md', 'c:\\p')).toBe(true);
    expect(isInsidePath('/P/a.md', '/p')).toBe(false);
  });

  it('rebases a path and the paths inside a moved folder only', () => {
    expect(rebasePath('/p/a.md', '/p/a.md', '/p/b.md')).toBe('/p/b.md');
    expect(rebasePath('/p/notes/x/a.md', '/p/notes', '/p/old')).toBe('/p/old/x/a.md');
    expect(rebasePath('/p/notes2/a.md', '/p/notes', '/p/old')).toBeNull();
  });

  it('labels text files and copies paths relative to the project', () => {
    expect(textFileLabel('ch1.MD')).toEqual({ stem: 'ch1', tag: '.MD' });
    // A board's extension shows once, in the tag.
    expect(textFileLabel('情节.kanban')).toEqual({ stem: '情节', tag: '.kanban' });
    expect(textFileLabel('notes.v2.md')).toEqual({ stem: 'notes.v2', tag: '.md' });
    expect(relativeToRoot('/p/notes/a.md', '/p')).toBe('notes/a.md');
    expect(relativeToRoot('/elsewhere/a.md', '/p')).toBe('/elsewhere/a.md');
    expect(relativeToRoot('/p/a.md', null)).toBe('/p/a.md');
  });
});

describe('Chinese numerals', () => {
  it('round-trips 1 to 999 and refuses other forms', () => {
    for (let n = 1; n <= 999; n++) expect(parseChineseLower(formatChineseLower(n))).toBe(n);
    expect([101, 110, 115, 310].map(formatChineseLower)).toEqual(['一百零一', '一百一十', '一百一十五', '三百一十']);
    for (const text of ['零', '一十', '两', '十十', '一百五']) expect(parseChineseLower(text)).toBeNull();
  });
});

describe('sorting', () => {
  it.each([
    ['第2章.md', { prefix: '第', value: 2, suffix: '章' }],
    ['第十二章.md', { prefix: '第', value: 12, suffix: '章' }],
    ['Part 007 draft.txt', { prefix: 'Part ', value: 7, suffix: ' draft' }],
    ['第零章.md', null],
    ['一十 and 3.md', { prefix: '一十 and ', value: 3, suffix: '' }],
    ['v2.10.md', { prefix: 'v', value: 2, suffix: '.10' }],
    ['Appendix.md', null],
  ])('numberToken(%s)', (name, token) => {
    expect(numberToken(name)).toEqual(token);
  });

  const entry = (
    name: string,
    extra: Partial<{ is_dir: boolean; mtime: number | null; ctime: number | null }> = {},
  ) => ({
    name,
    is_dir: false,
    mtime: null,
    ctime: null,
    ...extra,
  });
  const names = (mode: SortMode, list: ReturnType<typeof entry>[]) => sortEntries(list, mode).map((e) => e.name);

  it('orders numbered chapters by their numbers, folders first, in both directions', () => {
    const list = [
      entry('第10章.md'),
      entry('Appendix.md'),
      entry('第2章.md'),
      entry('第十章.md'),
      entry('第九章.md'),
      entry('drafts', { is_dir: true }),
      entry('第一百零五章.md'),
      entry('第九十九章.md'),
    ];
    expect(names('numeric-asc', list)).toEqual([
      'drafts',
      '第2章.md',
      '第九章.md',
      '第10章.md',
      '第十章.md',
      '第九十九章.md',
      '第一百零五章.md',
      'Appendix.md',
    ]);
    expect(names('numeric-desc', list)).toEqual([
      'drafts',
      'Appendix.md',
      '第一百零五章.md',
      '第九十九章.md',
      '第十章.md',
      '第10章.md',
      '第九章.md',
      '第2章.md',
    ]);
  });

  it('breaks equal numbers by the suffix, then the whole name', () => {
    expect(
      names('numeric-asc', [
        entry('Part 01 - c.md'),
        entry('Part 1 - b.md'),
        entry('Chapter 10.md'),
        entry('Chapter 2.md'),
      ]),
    ).toEqual(['Chapter 2.md', 'Chapter 10.md', 'Part 1 - b.md', 'Part 01 - c.md']);
  });

  it('sorts by name case-folded first, and by times with absent ones as 0, stably', () => {
    expect(names('name-asc', [entry('b.md'), entry('B.md'), entry('a.md')])).toEqual(['a.md', 'b.md', 'B.md']);
    expect(names('name-desc', [entry('a.md'), entry('c.md'), entry('b.md')])).toEqual(['c.md', 'b.md', 'a.md']);
    const timed = [
      entry('old', { mtime: 1 }),
      entry('none'),
      entry('new', { mtime: 9, ctime: 2 }),
      entry('same', { mtime: 1 }),
    ];
    expect(names('mtime-desc', timed)).toEqual(['new', 'old', 'same', 'none']);
    expect(names('mtime-asc', timed)).toEqual(['none', 'old', 'same', 'new']);
    // ctime falls back to mtime.
    expect(names('ctime-desc', timed)).toEqual(['new', 'old', 'same', 'none']);
    expect(compareEntries(entry('z', { is_dir: true }), entry('a'), 'mtime-asc')).toBeLessThan(0);
  });
});

describe('tree keys and the drawn window', () => {
  const rows: KeyRow[] = [
    { depth: 0, isDir: true, expanded: true },
    { depth: 1, isDir: false, expanded: false },
    { depth: 0, isDir: true, expanded: false },
    { depth: 0, isDir: false, expanded: false },
  ];

  it.each([
    [0, 'ArrowDown', { kind: 'focus', index: 1 }],
    [3, 'ArrowDown', { kind: 'focus', index: 3 }],
    [0, 'ArrowRight', { kind: 'focus', index: 1 }],
    [2, 'ArrowRight', { kind: 'expand' }],
    [0, 'ArrowLeft', { kind: 'collapse' }],
    [1, 'ArrowLeft', { kind: 'focus', index: 0 }],
    [2, 'Enter', { kind: 'toggle' }],
    [3, ' ', { kind: 'open' }],
    [3, 'F2', { kind: 'rename' }],
    [3, 'Delete', { kind: 'delete' }],
    [3, 'ContextMenu', { kind: 'menu' }],
    [3, 'x', null],
  ] as const)('row %i, %s', (index, key, action) => {
    expect(treeKeyAction(rows, index, key)).toEqual(action);
  });

  it('draws only the rows in view with a margin', () => {
    expect(visibleWindow(10_000, 20, 0, 400, 8)).toEqual({ start: 0, end: 28 });
    expect(visibleWindow(10_000, 20, 100_000, 400, 8)).toEqual({ start: 4992, end: 5028 });
    expect(visibleWindow(10_000, 20, 400_000, 400, 8)).toEqual({ start: 9972, end: 10_000 });
    expect(visibleWindow(0, 20, 0, 400)).toEqual({ start: 0, end: 0 });
  });

  it('selects a file’s name up to its extension, a folder’s whole', () => {
    expect(renameSelection('ch1.md', false)).toEqual([0, 3]);
    expect(renameSelection('.env', false)).toEqual([0, 4]);
    expect(renameSelection('v1.0', true)).toEqual([0, 4]);
  });
});
