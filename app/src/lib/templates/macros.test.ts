// @vitest-environment node
import { describe, expect, it } from 'vitest';

import { buildTemplateMacroContext, expandTemplateMacros, formatTemplateDate } from './macros';

// 7 March 2026, 09:05:03 local time.
const now = new Date(2026, 2, 7, 9, 5, 3);
const context = buildTemplateMacroContext('/p/Chapter 1.md', '/home/u/Book/', now);

describe('expandTemplateMacros', () => {
  it.each([
    ['{date}', '2026-03-07'],
    ['{time}', '09:05'],
    ['{datetime}', '2026-03-07 09:05'],
    ['{date:D.M.YY}', '7.3.26'],
    ['{time:HH:mm:ss}', '09:05:03'],
    ['{date:YYYYMMDD}', '20260307'],
    ['{datetime:YYMMDD}', '260307'],
    ['{date:Day D}', '7ay 7'],
    ['{date:}', '2026-03-07'],
    ['{filename}', 'Chapter 1'],
    ['{filename:YYYY}', 'Chapter 1'],
    ['{project}', 'Book'],
    ['{title}-{N}', '{title}-{N}'],
    ['{Date} { date} {date', '{Date} { date} {date'],
    ['{unknown:YYYY}', '{unknown:YYYY}'],
    ['{date:timestamp}', String(Math.floor(now.getTime() / 1000))],
    ['a{project}b{filename}c', 'aBookbChapter 1c'],
  ])('%s gives %s', (text, expected) => {
    expect(expandTemplateMacros(text, context)).toBe(expected);
  });

  it('does not scan replacements again', () => {
    const tricky = buildTemplateMacroContext('/p/{date}.md', null, now);
    expect(expandTemplateMacros('{filename}', tricky)).toBe('{date}');
  });
});

describe('the context', () => {
  it.each([
    ['/p/.hidden', 'x', '.hidden'],
    ['C:\\notes\\draft.v2.md', 'x', 'draft.v2'],
    [null, null, ''],
  ] as [string | null, string | null, string][])('file %s gives %s', (file, project, filename) => {
    const built = buildTemplateMacroContext(file, project, now);
    expect(built.filename).toBe(filename);
    expect(built.project).toBe(project ?? '');
  });
});

describe('formatTemplateDate', () => {
  it.each([
    ['Asia/Kolkata', '2026-03-07T09:05:03+05:30'],
    ['America/New_York', '2026-03-07T09:05:03-05:00'],
    ['UTC', '2026-03-07T09:05:03+00:00'],
  ])('writes iso in %s with its offset from UTC', (zone, expected) => {
    const saved = process.env.TZ;
    process.env.TZ = zone;
    try {
      expect(formatTemplateDate(new Date(2026, 2, 7, 9, 5, 3), 'iso')).toBe(expected);
    } finally {
      if (saved === undefined) delete process.env.TZ;
      else process.env.TZ = saved;
    }
  });

  it('leaves lower-case and single letters that are no tokens', () => {
    expect(formatTemplateDate(now, 'yyyy dd hh Y H s')).toBe('yyyy dd hh Y H s');
  });

  it('pads a year before 100 only where YY asks for it', () => {
    const early = new Date(2026, 0, 2, 3, 4, 5);
    early.setFullYear(5);
    expect(formatTemplateDate(early, 'YYYY|YY|M|D')).toBe('5|05|1|2');
  });
});
