// Chapter numbers as file names write them: decimal with an optional width,
// Chinese lower-case numerals (一 ... 九百九十九) and upper-case Roman numerals.

/** How a chapter number is written in a file name. */
export type NumberStyle = { kind: 'arabic'; width: number } | { kind: 'chinese-lower' } | { kind: 'roman-upper' };

const CHINESE_DIGITS = ['零', '一', '二', '三', '四', '五', '六', '七', '八', '九'];

function chineseBelowHundred(n: number): string {
  if (n < 10) return CHINESE_DIGITS[n];
  if (n === 10) return '十';
  if (n < 20) return `十${CHINESE_DIGITS[n - 10]}`;
  const ones = n % 10;
  return `${CHINESE_DIGITS[Math.floor(n / 10)]}十${ones === 0 ? '' : CHINESE_DIGITS[ones]}`;
}

/** 1..999 in Chinese lower-case numerals; other values throw. */
export function formatChineseLower(n: number): string {
  if (!Number.isInteger(n) || n < 1 || n > 999) throw new RangeError(`formatChineseLower: out of range ${n}`);
  if (n < 100) return chineseBelowHundred(n);
  const rest = n % 100;
  const hundreds = `${CHINESE_DIGITS[Math.floor(n / 100)]}百`;
  if (rest === 0) return hundreds;
  if (rest < 10) return `${hundreds}零${CHINESE_DIGITS[rest]}`;
  if (rest < 20) return `${hundreds}一十${rest === 10 ? '' : CHINESE_DIGITS[rest - 10]}`;
  return hundreds + chineseBelowHundred(rest);
}

const ROMAN: readonly [number, string][] = [
  [1000, 'M'],
  [900, 'CM'],
  [500, 'D'],
  [400, 'CD'],
  [100, 'C'],
  [90, 'XC'],
  [50, 'L'],
  [40, 'XL'],
  [10, 'X'],
  [9, 'IX'],
  [5, 'V'],
  [4, 'IV'],
  [1, 'I'],
];

/** 1..3999 in upper-case Roman numerals; other values throw. */
export function formatRoman(n: number): string {
  if (!Number.isInteger(n) || n < 1 || n > 3999) throw new RangeError(`formatRoman: out of range ${n}`);
  let rest = n;
  let out = '';
  for (const [value, letters] of ROMAN) {
    while (rest >= value) {
      out += letters;
      rest -= value;
    }
  }
  return out;
}

/** `n` written in `style`; throws where the style has no form for it. */
export function formatNumber(n: number, style: NumberStyle): string {
  switch (style.kind) {
    case 'arabic':
      return String(n).padStart(style.width, '0');
    case 'chinese-lower':
      return formatChineseLower(n);
    case 'roman-upper':
      return formatRoman(n);
  }
}

// Only the exact forms the formatter writes count as numbers, so reading
// is a look-up in the table of all 999 of them.
let chineseValues: Map<string, number> | undefined;

function chineseValue(text: string): number | undefined {
  if (!chineseValues) {
    chineseValues = new Map();
    for (let n = 1; n <= 999; n++) chineseValues.set(formatChineseLower(n), n);
  }
  return chineseValues.get(text);
}

/** The number a name's token stands for and its style: digits ("007" is 7, width 3) or a canonical Chinese numeral. */
export function parseNumberToken(text: string): { value: number; style: NumberStyle } | undefined {
  if (/^[0-9]+$/.test(text)) return { value: Number(text), style: { kind: 'arabic', width: text.length } };
  const value = chineseValue(text);
  return value === undefined ? undefined : { value, style: { kind: 'chinese-lower' } };
}

/** A key that tells styles apart: "arabic:" + width, or the style's kind. */
export function styleKey(style: NumberStyle): string {
  return style.kind === 'arabic' ? `arabic:${style.width}` : style.kind;
}
