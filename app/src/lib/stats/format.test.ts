// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { formatFileSize } from '../layout/statusBar';
import { chapterRows, formatMinutes, formatSnapshotTime, formatWordDelta, lastSevenDays, todayPercent } from './format';

describe('statistics panel figures', () => {
  it.each([
    [1500, 1000, 100],
    [-20, 1000, 0],
    [250, 1000, 25],
    [1000, 2000, 50],
    [10, 0, 0],
  ])('today %i of a goal of %i fills %i%%', (words, goal, percent) => {
    expect(todayPercent(words, goal)).toBe(percent);
  });

  it.each([
    [0, '0m'],
    [45, '45m'],
    [60, '1h'],
    [75, '1h 15m'],
  ])('%i minutes read %s', (minutes, text) => {
    expect(formatMinutes(minutes)).toBe(text);
  });

  it('signs today’s words and sizes snapshots', () => {
    expect([formatWordDelta(12), formatWordDelta(-3), formatWordDelta(0)]).toEqual(['+12', '-3', '0']);
    expect([formatFileSize(1023), formatFileSize(1536), formatFileSize(3 * 1024 * 1024)]).toEqual([
      '1023 B',
      '1.5 KB',
      '3.0 MB',
    ]);
  });

  it('scales the last seven days to the largest and names their weekdays', () => {
    const daily = [
      '2026-03-08',
      '2026-03-09',
      '2026-03-10',
      '2026-03-11',
      '2026-03-12',
      '2026-03-13',
      '2026-03-14',
      '2026-03-15',
    ].map((date, i) => ({ date, words_written: [9, 0, 50, -100, 0, 25, 100, 1][i], time_minutes: i }));
    const bars = lastSevenDays(daily);
    expect(bars.map((bar) => bar.date)).toEqual(daily.slice(1).map((day) => day.date));
    expect(bars.map((bar) => bar.height)).toEqual([2, 50, 100, 2, 25, 100, 2]);
    expect(bars.map((bar) => bar.tone)).toEqual(['none', 'up', 'down', 'none', 'up', 'up', 'up']);
    expect(bars[0].weekday).toBe(1); // 2026-03-09 is a Monday
    expect(lastSevenDays([{ date: '2026-03-15', words_written: 0, time_minutes: 0 }])[0].height).toBe(2);
  });

  it('sorts chapters by words, keeps ties in order and shows shares only with a total', () => {
    const chapters = [10, 30, 20, 30].map((word_count, i) => ({
      file_name: `c${i}.md`,
      file_path: `/p/c${i}.md`,
      word_count,
    }));
    const rows = chapterRows(chapters, 90);
    expect(rows.map((row) => row.name)).toEqual(['c1.md', 'c3.md', 'c2.md', 'c0.md']);
    expect(rows.map((row) => row.percent)).toEqual([33, 33, 22, 11]);
    expect(chapterRows(chapters, 0).every((row) => row.percent === null)).toBe(true);
  });
});

describe('the snapshot time', () => {
  it('is written in the interface language', () => {
    // 2026-12-13 12:43:15 UTC: the same date in every time zone but the farthest.
    const at = Date.UTC(2026, 11, 13, 12, 43, 15) / 1000;
    expect(formatSnapshotTime(at, 'zh-CN')).toMatch(/^2026\/12\/1[34] \d{1,2}:43:15$/);
    expect(formatSnapshotTime(at, 'en')).toMatch(/^12\/1[34]\/2026, \d{1,2}:43:15\s[AP]M$/);
  });
});
