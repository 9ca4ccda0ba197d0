// @vitest-environment node
import { describe, expect, it } from 'vitest';

import { formatChineseLower, formatNumber, formatRoman, parseNumberToken } from './numbers';

describe('Chinese numerals', () => {
  it.each([
    [1, '一'],
    [9, '九'],
    [10, '十'],
    [11, '十一'],
    [19, '十九'],
    [20, '二十'],
    [21, '二十一'],
    [99, '九十九'],
    [100, '一百'],
    [101, '一百零一'],
    [110, '一百一十'],
    [115, '一百一十五'],
    [120, '一百二十'],
    [305, '三百零五'],
    [310, '三百一十'],
    [999, '九百九十九'],
  ])('%i is %s, and reads back', (n, text) => {
    expect(formatChineseLower(n)).toBe(text);
    expect(parseNumberToken(text)).toEqual({ value: n, style: { kind: 'chinese-lower' } });
  });

  it.each([0, 1000, 2.5])('refuses %s', (n) => {
    expect(() => formatChineseLower(n)).toThrow(`formatChineseLower: out of range ${n}`);
  });

  it.each(['零', '一十', '一十二', '二百一', '十十', '两', '一百十', 'abc', ''])(
    'does not read %s as a number',
    (text) => {
      expect(parseNumberToken(text)).toBeUndefined();
    },
  );
});

describe('Roman numerals', () => {
  it.each([
    [1, 'I'],
    [4, 'IV'],
    [9, 'IX'],
    [14, 'XIV'],
    [40, 'XL'],
    [90, 'XC'],
    [400, 'CD'],
    [1994, 'MCMXCIV'],
    [3999, 'MMMCMXCIX'],
  ])('%i is %s', (n, text) => expect(formatRoman(n)).toBe(text));

  it('refuses values beyond 3999 and below 1, and is never read back', () => {
    expect(() => formatRoman(4000)).toThrow('formatRoman: out of range 4000');
    expect(() => formatRoman(0)).toThrow('formatRoman: out of range 0');
    expect(parseNumberToken('IV')).toBeUndefined();
  });
});

describe('digits', () => {
  it('keep their width', () => {
    expect(parseNumberToken('007')).toEqual({ value: 7, style: { kind: 'arabic', width: 3 } });
    expect(formatNumber(7, { kind: 'arabic', width: 3 })).toBe('007');
    expect(formatNumber(1234, { kind: 'arabic', width: 2 })).toBe('1234');
    expect(formatNumber(5, { kind: 'arabic', width: 0 })).toBe('5');
  });
});
