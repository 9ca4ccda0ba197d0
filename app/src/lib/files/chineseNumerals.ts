const DIGITS = '零一二三四五六七八九';

/** The Chinese lower-case numeral of 1 to 999, as chapter names write it (十二, 二十, 一百零五, 三百一十). */
export function formatChineseLower(n: number): string {
  if (!Number.isInteger(n) || n < 1 || n > 999) throw new Error(`formatChineseLower: out of range ${n}`);
  const belowHundred = (value: number): string => {
    if (value < 10) return DIGITS[value];
    const tens = Math.floor(value / 10);
    const ones = value % 10;
    return (tens === 1 ? '' : DIGITS[tens]) + '十' + (ones === 0 ? '' : DIGITS[ones]);
  };
  if (n < 100) return belowHundred(n);
  const rest = n % 100;
  let text = DIGITS[Math.floor(n / 100)] + '百';
  if (rest === 0) return text;
  if (rest < 10) text += '零' + DIGITS[rest];
  else if (rest < 20) text += '一十' + (rest % 10 === 0 ? '' : DIGITS[rest % 10]);
  else text += belowHundred(rest);
  return text;
}

let canonical: Map<string, number> | null = null;

/** The value of a canonical Chinese lower-case numeral (1 to 999); null for any other text (零, 一十, 两). */
export function parseChineseLower(text: string): number | null {
  if (canonical === null) {
    canonical = new Map();
    for (let n = 1; n <= 999; n++) canonical.set(formatChineseLower(n), n);
  }
  return canonical.get(text) ?? null;
}
