import { describe, expect, it } from 'vitest';
import { EditorState, Text } from '@codemirror/state';
import { markdown } from '@codemirror/lang-markdown';
import { countWords } from './words';
import { extractHeadings } from './headings';
import { chooseMode, documentSize, lineCount, wordCountDelay, sizeInMiB } from './modes';
import { chunkBaseName, splitIntoChunks, CHUNK_LINES } from './chunks';
import { WritingPeriod } from './writingPeriod';
import { cellHtml, parseTable } from './tableModel';
import { expandItem, filterItems, labelledItems, SLASH_ITEMS } from './slash/items';
import { markdownLanguageSupport } from './language';
import { lineSelection } from './session';
// The table the back end's counter runs too (core/tests/writing_stats_test.cpp).
import sharedWordCases from '../../../../core/tests/fixtures/word_count_cases.json';

describe('countWords', () => {
  it.each([
    ['', 0],
    ['  \n\t', 0],
    ['Hello 中文。', 4],
    ['one two\tthree\nfour', 4],
    ['naïve café', 2],
    ['a\u00a0b', 1],
    ['𠀀𠀁x', 3],
    ['ＡＢ', 2],
  ])('%j counts %i', (text, n) => {
    expect(countWords(text)).toBe(n);
  });

  it.each(sharedWordCases.map((c) => [c.text, c.words] as const))('counts %j as the back end does: %i', (text, n) => {
    expect(countWords(text)).toBe(n);
  });
});

describe('extractHeadings', () => {
  const state = (doc: string) => EditorState.create({ doc, extensions: markdownLanguageSupport() });
  it('lists ATX headings only, keeping closing runs and skipping empty ones', () => {
    const doc = '# One\ntext\n## Two ##\n#\nSetext\n===\n> ### Quoted\n```\n# not\n```\n';
    expect(extractHeadings(state(doc))).toEqual([
      { level: 1, text: 'One', from: 0 },
      { level: 2, text: 'Two ##', from: 11 },
      { level: 3, text: 'Quoted', from: doc.indexOf('###') },
    ]);
  });
  it('is empty without the grammar', () => {
    expect(extractHeadings(EditorState.create({ doc: '# x' }))).toEqual([]);
    expect(extractHeadings(EditorState.create({ doc: '# x', extensions: markdown() }))).toHaveLength(1);
  });
});

describe('mode table', () => {
  const MiB = 1_048_576;
  const READ_ONLY_CHARACTERS = 3_670_016;
  it.each([
    [100, 10, { readOnly: false, largeFile: false, tallDoc: false, wysiwyg: true }],
    [100, 5000, { readOnly: false, largeFile: false, tallDoc: false, wysiwyg: true }],
    [100, 5001, { readOnly: false, largeFile: false, tallDoc: true, wysiwyg: false }],
    [MiB - 1, 6000, { readOnly: false, largeFile: false, tallDoc: true, wysiwyg: false }],
    [MiB, 6000, { readOnly: false, largeFile: true, tallDoc: false, wysiwyg: false }],
    [3_670_015, 1, { readOnly: false, largeFile: true, tallDoc: false, wysiwyg: false }],
    [3_670_016, 1, { readOnly: true, largeFile: false, tallDoc: false, wysiwyg: false }],
  ])('size %i, %i lines', (size, lines, want) => {
    expect(chooseMode({ size, lines, zen: false })).toMatchObject(want);
  });
  it('counts the lines only when the size leaves the mode open', () => {
    const counted: number[] = [];
    const modeOf = (size: number, lines: number) =>
      chooseMode({ size, lines: () => (counted.push(size), lines), zen: false });
    expect(modeOf(100, 5001)).toMatchObject({ tallDoc: true, wysiwyg: false });
    expect(modeOf(MiB, 6000)).toMatchObject({ largeFile: true, tallDoc: false, wysiwyg: false });
    expect(modeOf(3_670_016, 200_000)).toMatchObject({ readOnly: true, tallDoc: false, wysiwyg: false });
    expect(counted).toEqual([100]);
  });
  it('zen only below the large-file threshold', () => {
    expect(chooseMode({ size: 10, lines: 1, zen: true }).zen).toBe(true);
    expect(chooseMode({ size: MiB, lines: 1, zen: true }).zen).toBe(false);
  });
  it('counts lines and delays by length', () => {
    expect(lineCount('')).toBe(1);
    expect(lineCount('a\nb\n')).toBe(3);
    expect([wordCountDelay(2000), wordCountDelay(2001), wordCountDelay(5001)]).toEqual([500, 1000, 2000]);
    expect(sizeInMiB(4 * MiB + 52_429)).toBe('4.1');
  });
  it.each([
    ['', 0],
    ['plain', 5],
    ['é', 2],
    ['中文', 6],
    ['🙂', 4],
    ['\ud800x', 4], // a lone surrogate is written as U+FFFD
  ])('sizes %j as %i bytes of UTF-8 when the tree does not know the file', (text, bytes) => {
    expect(documentSize(text)).toBe(bytes);
  });
  it('judges and names a chapter of 5 MiB by its bytes, not its characters', () => {
    // Two characters of English to one of Chinese: 5 MiB of UTF-8 in 3.3 million characters.
    const text = 'ab中'.repeat((5 * MiB) / 5);
    expect(text.length).toBeLessThan(READ_ONLY_CHARACTERS);
    const size = documentSize(text);
    expect([sizeInMiB(size), chooseMode({ size, lines: 1, zen: false }).readOnly]).toEqual(['5.0', true]);
    expect(documentSize(text, 123)).toBe(123);
  });
});

describe('splitIntoChunks', () => {
  it('splits at level-one headings', () => {
    const chunks = splitIntoChunks('intro\n# A\na\n# B\nb');
    expect(chunks).toEqual([
      { name: 'part-001', text: 'intro\n' },
      { name: 'part-002', text: '# A\na\n' },
      { name: 'part-003', text: '# B\nb\n' },
    ]);
  });
  it('falls back to runs of lines when headings do not split', () => {
    const lines = Array.from({ length: CHUNK_LINES * 2 + 1 }, (_, i) => `line ${i}`);
    const chunks = splitIntoChunks(`# Only\n${lines.join('\n')}`);
    expect(chunks.map((c) => c.name)).toEqual(['part-001', 'part-002', 'part-003']);
    expect(chunks[0].text.split('\n')).toHaveLength(CHUNK_LINES + 1);
    expect(chunks.map((c) => c.text).join('')).toBe(`# Only\n${lines.join('\n')}\n`);
  });
  it.each([
    ['/p/book.md', 'book'],
    ['/p/notes.txt', 'notes.txt'],
    ['/p/.md', 'split'],
    ['', 'split'],
  ])('base name of %j', (path, want) => {
    expect(chunkBaseName(path)).toBe(want);
  });
});

describe('WritingPeriod', () => {
  const clock = () => {
    let t = 0;
    return { now: () => t, advance: (ms: number) => (t += ms) };
  };
  it('counts the words added less the words deleted, and rounds minutes, at least one', () => {
    const c = clock();
    const p = new WritingPeriod(c.now);
    p.begin(100);
    p.feed(110);
    p.feed(90);
    p.feed(95);
    c.advance(89_000);
    expect(p.end()).toEqual({ wordDelta: -5, minutes: 1 });
    // Typing 300 words and deleting 100 of them is 200 words of the day, not 300.
    p.begin(0);
    p.feed(300);
    p.feed(200);
    expect(p.end()).toEqual({ wordDelta: 200, minutes: 1 });
    expect(p.running).toBe(false);
  });
  it('skips short periods that changed no words, and reports deletions', () => {
    const c = clock();
    const p = new WritingPeriod(c.now);
    p.begin(50);
    c.advance(89_999);
    expect(p.end(50)).toBeNull();
    p.begin(50);
    c.advance(89_999);
    expect(p.end(40)).toEqual({ wordDelta: -10, minutes: 1 });
    p.begin(50);
    c.advance(90_000);
    expect(p.end(50)).toEqual({ wordDelta: 0, minutes: 2 });
    expect(p.end()).toBeNull();
  });
});

describe('tables', () => {
  it('parses header, alignment and rows fitted to the header', () => {
    expect(parseTable('| a | b | c |\n|:--|:-:|--:|\n| 1 | 2 | 3 | 4 |\n\n| x |')).toEqual({
      header: ['a', 'b', 'c'],
      align: ['left', 'center', 'right'],
      rows: [
        ['1', '2', '3'],
        ['x', '', ''],
      ],
    });
  });
  it.each([['| a |\n| b |'], ['| a |'], ['a | b\n--- | -x-']])('leaves %j as source', (text) => {
    expect(parseTable(text)).toBeNull();
  });
  it('splits at every pipe, escaped or not', () => {
    expect(parseTable('a | b\n- | -\nx \\| y | z')?.rows).toEqual([['x \\', 'y']]);
  });
  it('escapes before formatting', () => {
    expect(cellHtml('<img onerror="x"> **b** *i* ~~s~~ `c<`')).toBe(
      '&lt;img onerror=&quot;x&quot;&gt; <strong>b</strong> <em>i</em> <del>s</del> <code class="cm-kestrane-table-code">c&lt;</code>',
    );
  });
});

describe('slash items', () => {
  it('filters by label, description and keywords', () => {
    expect(filterItems(SLASH_ITEMS, 'tab').map((i) => i.id)).toEqual(['table']);
    expect(filterItems(SLASH_ITEMS, '标题').map((i) => i.id)).toEqual(['heading1', 'heading2', 'heading3']);
    expect(filterItems(SLASH_ITEMS, 'LIST').map((i) => i.id)).toEqual(['bulletList', 'numberedList', 'taskList']);
    expect(filterItems(SLASH_ITEMS, '')).toHaveLength(13);
    expect(filterItems(SLASH_ITEMS, 'zzz')).toEqual([]);
  });
  it('filters translated labels but keeps keywords', () => {
    const items = labelledItems({ table: { label: '表格', description: '插入表格' } });
    expect(filterItems(items, '插入').map((i) => i.id)).toEqual(['table']);
    expect(filterItems(items, 'table').map((i) => i.id)).toEqual(['table']);
  });
  it('places the cursor where the marker stood', () => {
    const table = SLASH_ITEMS.find((i) => i.id === 'table')!;
    const { text, cursor } = expandItem(table);
    expect(text.split('\n')).toHaveLength(3);
    expect(text.slice(cursor)).toBe(' |  |  |');
    expect(expandItem({ ...table, insert: '---' })).toEqual({ text: '---', cursor: 3 });
  });
});

describe('lineSelection', () => {
  const doc = Text.of(['# Title', 'the ferry 🚢 left', '']);
  it.each([
    ['a span selects that part of its line', 2, { start: 4, end: 9 }, { anchor: 12, head: 17 }],
    ['positions after an astral character count it twice', 2, { start: 13, end: 17 }, { anchor: 21, head: 25 }],
    ['a span past the line end stops at it (the file changed)', 2, { start: 12, end: 99 }, { anchor: 20, head: 25 }],
    ['without a span the cursor goes to the line start', 2, undefined, { anchor: 8, head: 8 }],
    ['an empty last line', 3, { start: 0, end: 3 }, { anchor: 26, head: 26 }],
  ])('%s', (_name, line, span, expected) => {
    expect(lineSelection(doc, line, span)).toEqual(expected);
  });
  it('is null for a line the document does not have', () => {
    expect([0, 4, 1.5].map((line) => lineSelection(doc, line, { start: 0, end: 1 }))).toEqual([null, null, null]);
  });
});
