// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { SearchMatch } from '../ipc/bindings';
import { groupMatches, searchStatus, splitMatch } from './results';

const row = (file_path: string, line_number: number, match_start = 0, match_end = 1): SearchMatch => ({
  file_path,
  file_name: file_path.split('/').pop()!,
  line_number,
  line_text: 'x',
  match_start,
  match_end,
});

describe('groupMatches', () => {
  it('groups by file in the order each file first arrived, keeping row order', () => {
    const groups = groupMatches([row('/p/b.md', 3), row('/p/a.md', 1), row('/p/b.md', 9), row('/p/b.md', 9, 4, 5)]);
    expect(groups.map((g) => [g.fileName, g.rows.map((r) => [r.line_number, r.match_start])])).toEqual([
      [
        'b.md',
        [
          [3, 0],
          [9, 0],
          [9, 4],
        ],
      ],
      ['a.md', [[1, 0]]],
    ]);
  });
});

describe('splitMatch', () => {
  it.each([
    ['plain', 'say hello there', 4, 9, ['say ', 'hello', ' there']],
    ['markup stays text', 'a <b>&amp; c', 2, 5, ['a ', '<b>', '&amp; c']],
    ['after astral characters', '😀😀 word', 5, 9, ['😀😀 ', 'word', '']],
    ['CJK', '第一章 龍', 4, 5, ['第一章 ', '龍', '']],
    ['past the end marks to the end', 'abc', 1, 99, ['a', 'bc', '']],
    ['start past the end', 'abc', 7, 9, ['abc', '', '']],
    ['inside a surrogate pair widens', 'a😀b', 2, 3, ['a', '😀', 'b']],
    ['reversed offsets mark nothing', 'abc', 2, 1, ['ab', '', 'c']],
  ])('%s', (_, line, start, end, parts) => {
    expect(Object.values(splitMatch(line as string, start as number, end as number))).toEqual(parts);
  });

  it('gives two matches on one line two different cuts', () => {
    const line = 'cat and cat';
    expect(splitMatch(line, 0, 3)).toEqual({ before: '', match: 'cat', after: ' and cat' });
    expect(splitMatch(line, 8, 11)).toEqual({ before: 'cat and ', match: 'cat', after: '' });
  });
});

describe('searchStatus', () => {
  it.each([
    [true, 'x', 0, false, 'searching'],
    [true, 'x', 300, false, 'searching'],
    [true, 'x', 0, true, 'searching'],
    [false, 'x', 0, true, 'failed'],
    [false, 'x', 0, false, 'noResults'],
    [false, '   ', 0, false, null],
    [false, 'x', 199, false, null],
    [false, 'x', 200, false, 'showingFirst200'],
  ])('searching=%s query=%j rows=%i failed=%s → %s', (searching, query, rows, failed, status) => {
    expect(searchStatus(searching, query, rows, failed)).toBe(status);
  });
});
