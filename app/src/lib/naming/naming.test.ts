// @vitest-environment node
import { describe, expect, it } from 'vitest';

import { formatMessage } from '../i18n/format';
import { allChinese, allEnglish } from '../i18n/testing/tables';
import { slugFromHeading } from './heading';
import { newHandlerFileName } from './handlerName';
import { isUntitledName, renameByHeadingChange, renameFromTemplate, renameUntitled } from './rename';
import { avoidCollision, nextNewFileName } from './series';
import { isValidFileName, parseFileNameTemplate } from './template';

const next = (names: string[], template: string) => nextNewFileName(names, parseFileNameTemplate(template)!, () => 42);

describe('parseFileNameTemplate', () => {
  it('takes a template apart at its number slot', () => {
    expect(parseFileNameTemplate('第{N}章-{title}')).toEqual({
      raw: '第{N}章-{title}',
      hasNumberSlot: true,
      prefix: '第',
      suffix: '章-{title}',
      hasTitleSlot: true,
      forceStyle: undefined,
    });
    expect(parseFileNameTemplate('{3N}')?.forceStyle).toEqual({ kind: 'arabic', width: 3 });
    expect(parseFileNameTemplate('第{CN}章')?.forceStyle).toEqual({ kind: 'chinese-lower' });
    expect(parseFileNameTemplate('Chapter {rN}')?.forceStyle).toEqual({ kind: 'roman-upper' });
    expect(parseFileNameTemplate('notes-{title}')).toMatchObject({
      hasNumberSlot: false,
      prefix: 'notes-',
      suffix: '',
    });
  });

  it.each(['', 'plain', '{N}-{N}', '{title}{title}', '{N}-{date}', '{N}-{Title}', '{xN}'])('refuses %j', (text) => {
    expect(parseFileNameTemplate(text)).toBeUndefined();
  });
});

describe('nextNewFileName', () => {
  it.each([
    [[], '第{N}章-{title}', '第1章-Untitled.md'],
    [['第1章-Untitled.md'], '第{N}章-{title}', '第2章-Untitled.md'],
    [['第一章.md', '第二章.md'], '第{N}章', '第三章.md'],
    [['01-a.md', '02-b.md', '10-c.md'], '{N}-{title}', '11-Untitled.md'],
    [['Chapter 1.md', 'Chapter 2.md'], '第{N}章-{title}', 'Chapter 3.md'],
    [['1-x.md'], '{2N}-{title}', '02-Untitled.md'],
    [['序章.md'], '{N}章', '1章.md'],
    [['序章.md', '第1章.md'], '第{N}章', '第2章.md'],
    [['第1章.md', '第2章.md', '第3章.md'], '第{CN}章', '第四章.md'],
    [['第1章.md', '第5章.md'], '第{N}章', '第6章.md'],
    [[], 'Chapter {rN}', 'Chapter I.md'],
    [['Chapter I.md'], 'Chapter {rN}', 'Chapter II.md'],
    [['Untitled.md'], '{title}', 'Untitled 2.md'],
    // the folder's own style wins over the writer's plain {N}
    [['第1章.md', '第二章.md', '第三章.md'], '第{N}章', '第四章.md'],
    // a single match of a built-in series is not enough to follow it
    [['Chapter 7.md'], '{N}', '1.md'],
    // the numbering under the template has a gap: the next after the largest
    [['3.md'], '{N}', '4.md'],
  ])('%j under %s gives %s', (names, template, expected) => {
    expect(next(names, template)).toBe(expected);
  });

  it('skips names that are taken and gives up after ten thousand tries', () => {
    expect(next(['Untitled 1.md', 'Untitled 2.md'], 'Untitled {N}')).toBe('Untitled 3.md');
    expect(() => next(['第999章.md'], '第{CN}章')).toThrow('formatChineseLower: out of range 1000');
  });
});

describe('avoidCollision', () => {
  it('numbers a taken name and lets a file keep its own', () => {
    expect(avoidCollision('a.md', ['a.md', 'a 2.md'])).toBe('a 3.md');
    expect(avoidCollision('a.md', ['a.md'], 'a.md')).toBe('a.md');
    expect(avoidCollision('b.md', ['a.md'])).toBe('b.md');
  });
});

describe('slugFromHeading', () => {
  it.each([
    ['Hello: World', 'Hello- World'],
    ['# A/B\\C*?"<>|D #', 'A-B-C-D'],
    ['notes.MD', 'notes'],
    ['.hidden', '_.hidden'],
    ['Wait...', 'Wait…'],
    ['And... then', 'And… then'],
    ['The end.', 'The end'],
    ['  spaced  ', 'spaced'],
    ['###', ''],
  ])('%j gives %j', (heading, slug) => {
    expect(slugFromHeading(heading)).toBe(slug);
  });

  it('keeps at most 80 code points', () => {
    expect(slugFromHeading('字'.repeat(100))).toBe('字'.repeat(80));
    expect(Array.from(slugFromHeading('😀'.repeat(90)))).toHaveLength(80);
  });

  it('gives names the file commands accept', () => {
    for (const heading of ['a..b', '..', 'x/../y', 'Ends with.', '...']) {
      const slug = slugFromHeading(heading);
      if (slug !== '') expect(isValidFileName(`${slug}.md`), heading).toBe(true);
    }
  });
});

describe('renaming a placeholder', () => {
  it.each([
    ['Untitled.md', 'Hello', 'Hello.md'],
    ['Untitled 3.md', 'Hello: World', 'Hello- World.md'],
    ['kestrane_scratch_1700000000000.md', 'Scene', 'Scene.md'],
    ['03-Untitled.md', 'Rain', '03-Rain.md'],
    ['03_Untitled 2.md', 'Rain', '03_Rain.md'],
    ['第3章.md', '风起', '第3章 风起.md'],
    ['Chapter 2.md', 'Storm', 'Chapter 2 Storm.md'],
    ['Ch.4.md', 'Storm', 'Ch.4 Storm.md'],
    // A heading that repeats the name is not written twice.
    ['第一章.md', '第一章 风起', '第一章 风起.md'],
    ['Chapter 2.md', 'Chapter 2 Storm', 'Chapter 2 Storm.md'],
  ])('%s with the heading %s becomes %s', (name, heading, expected) => {
    expect(isUntitledName(name)).toBe(true);
    expect(renameUntitled(name, heading, [name])).toBe(expected);
  });

  it.each([
    ['第一章.md', '第一章'],
    ['第一章.md', '  第一章  '],
    ['Chapter 2.md', 'Chapter 2'],
    ['Part 3.md', 'Part 3'],
  ])('%s already holds the heading %j and keeps its name', (name, heading) => {
    expect(renameUntitled(name, heading, [name])).toBeUndefined();
  });

  it('gives nothing for a blank slug or the same name, and avoids a taken one', () => {
    expect(renameUntitled('Untitled.md', '###', [])).toBeUndefined();
    expect(renameUntitled('Untitled.md', 'Untitled', [])).toBeUndefined();
    expect(renameUntitled('Untitled.md', 'Hello', ['Untitled.md', 'Hello.md'])).toBe('Hello 2.md');
    expect(renameUntitled('Notes.md', 'Hello', [])).toBeUndefined();
  });

  it.each([
    ['第3章-Untitled.md', '第{N}章-{title}', '雨夜', '第3章-雨夜.md'],
    ['第三章-Untitled 2.md', '第{N}章-{title}', '雨夜', '第三章-雨夜.md'],
    ['Chapter IV - Untitled.md', 'Chapter {rN} - {title}', 'Dawn', 'Chapter IV - Dawn.md'],
    ['Untitled (draft).md', '{title} (draft)', 'Dawn', 'Dawn (draft).md'],
    ['第3章-Untitled.md', '第{N}章', '雨夜', undefined],
    ['第3章-其他.md', '第{N}章-{title}', '雨夜', undefined],
  ])('%s under %s with the heading %s becomes %s', (name, template, heading, expected) => {
    expect(renameFromTemplate(name, heading, template, [name])).toBe(expected);
  });
});

describe('renaming after a heading change', () => {
  it.each([
    ['第3章-雨夜.md', '雨夜', '夜雨', [], '第3章-夜雨.md'],
    ['My own name.md', '雨夜', '夜雨', [], undefined],
    ['a-b-a.md', 'a', 'c', [], 'a-b-c.md'],
    ['Rain.md', 'Rain', 'Rain', [], undefined],
    ['Rain.md', 'Rain', 'Snow', ['Snow.md'], 'Snow 2.md'],
  ] as [string, string, string, string[], string | undefined][])(
    '%s from %s to %s',
    (name, from, to, others, expected) => {
      expect(renameByHeadingChange(name, from, to, [name, ...others])).toBe(expected);
    },
  );
});

describe('naming a new board', () => {
  it.each([
    [allChinese, '看板', '.kanban', '未命名看板.kanban'],
    [allChinese, '画布', '.canvas', '未命名画布.canvas'],
    [allEnglish, 'Kanban', '.kanban', 'Untitled Kanban.kanban'],
    [allEnglish, 'A/B', '.board', 'Untitled A-B.board'],
  ])('is named in the interface language', (table, type, extension, expected) => {
    expect(newHandlerFileName(formatMessage(table['sidebar.untitledOfType'], { type }), extension)).toBe(expected);
  });

  it('falls back to a plain name when the words make no file name', () => {
    expect(newHandlerFileName('  ', '.kanban')).toBe('untitled.kanban');
    expect(newHandlerFileName('..', '.kanban')).toBe('untitled.kanban');
  });
});
