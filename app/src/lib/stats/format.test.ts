// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { formatFileSize } from '../layout/statusBar';
import { i18n } from '../i18n';
import { formatMinutes } from './duration';
import { chapterRows, formatSnapshotTime, formatWordDelta, lastSevenDays, todayPercent } from './format';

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
    [0, '0m', '0 分钟'],
    [7, '7m', '7 分钟'],
    [60, '1h', '1 小时'],
    [75, '1h 15m', '1 小时 15 分钟'],
  ])('%i minutes read %s, in Chinese %s', async (minutes, text, chinese) => {
    await i18n.loadParts(['stats']);
    expect(formatMinutes(minutes)).toBe(text);
    i18n.locale = 'zh-CN';
    try {
      await i18n.load('zh-CN');
      expect(formatMinutes(minutes)).toBe(chinese);
    } finally {
      i18n.locale = 'en';
    }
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

  it('names the folder of each chapter, so that two of one name are told apart', () => {
    const chapters = ['/p/第一卷/第一章.md', '/p/第二卷/上/第一章.md', '/p/序.md'].map((file_path, i) => ({
      file_name: file_path.slice(file_path.lastIndexOf('/') + 1),
      file_path,
      word_count: 30 - i,
    }));
    expect(chapterRows(chapters, 0, '/p').map((row) => [row.name, row.folder])).toEqual([
      ['第一章.md', '第一卷'],
      ['第一章.md', '第二卷/上'],
      ['序.md', ''],
    ]);
    expect(chapterRows(chapters, 0, '/p/').map((row) => row.folder)).toEqual(['第一卷', '第二卷/上', '']);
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
