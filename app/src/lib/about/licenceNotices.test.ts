// @vitest-environment node
import { describe, expect, it } from 'vitest';

import { filterNotices, listKeyTarget, parseNotices } from './licenceNotices';
import { NOTICES_SEPARATOR } from './noticesFormat';

const sample = [
  'Kestrane: licences\n\nIntro line.',
  'Name: Kestrane\nVersion: 0.2.10\nLicense: MIT\n\nMIT License\n\nCopyright (c) The Kestrane developers',
  'Name: @lezer/markdown\nVersion: 1.8.3\nLicense: MIT\nNote: The program also embeds these files: a.woff2.\n\nMIT text\nwith: a colon line',
  'Name: dompurify\nVersion: 3.2.0\nLicense: (MPL-2.0 OR Apache-2.0)\n\nMozilla text\n\nApache text',
].join(`\n\n${NOTICES_SEPARATOR}\n\n`);

describe('parseNotices', () => {
  it('reads the intro and every section with its fields and full text', () => {
    const { intro, notices } = parseNotices(sample + '\n');
    expect(intro).toBe('Kestrane: licences\n\nIntro line.');
    expect(notices.map((n) => [n.name, n.version, n.license])).toEqual([
      ['Kestrane', '0.2.10', 'MIT'],
      ['@lezer/markdown', '1.8.3', 'MIT'],
      ['dompurify', '3.2.0', '(MPL-2.0 OR Apache-2.0)'],
    ]);
    expect(notices[1].note).toBe('The program also embeds these files: a.woff2.');
    // A line of the licence text that looks like a field stays text.
    expect(notices[1].text).toBe('MIT text\nwith: a colon line');
    expect(notices[2].text).toBe('Mozilla text\n\nApache text');
    expect(notices[0].note).toBe('');
  });

  it('takes a text with Windows line ends, and one without sections (the page outside a build)', () => {
    expect(parseNotices(sample.replace(/\n/g, '\r\n')).notices).toHaveLength(3);
    expect(parseNotices('__KESTRANE_THIRD_PARTY_NOTICES__')).toEqual({
      intro: '__KESTRANE_THIRD_PARTY_NOTICES__',
      notices: [],
    });
  });
});

describe('filterNotices', () => {
  const { notices } = parseNotices(sample);
  it.each([
    ['', ['Kestrane', '@lezer/markdown', 'dompurify']],
    ['  LEZER ', ['@lezer/markdown']],
    ['apache', ['dompurify']],
    ['mit', ['Kestrane', '@lezer/markdown']],
    ['nothing', []],
  ])('query %j', (query, names) => {
    expect(filterNotices(notices, query).map((n) => n.name)).toEqual(names);
  });
});

describe('listKeyTarget', () => {
  it.each([
    ['ArrowDown', 0, 5, 1],
    ['ArrowDown', 4, 5, 4],
    ['ArrowUp', 0, 5, 0],
    ['PageDown', 1, 30, 11],
    ['PageUp', 3, 30, 0],
    ['Home', 3, 5, 0],
    ['End', 0, 5, 4],
    ['Enter', 0, 5, null],
    ['ArrowDown', 0, 0, null],
  ] as const)('%s from %i of %i', (key, index, count, expected) => {
    expect(listKeyTarget(key, index, count)).toBe(expected);
  });
});
