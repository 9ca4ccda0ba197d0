// Word counting for the status bar and the writing statistics: runs of
// non-blank text count one word each, and every CJK character (punctuation and
// full-width forms included) counts as a word by itself.

function isCjkUnit(code: number): boolean {
  return (
    (code >= 0x4e00 && code <= 0x9fff) ||
    (code >= 0x3400 && code <= 0x4dbf) ||
    (code >= 0xf900 && code <= 0xfaff) ||
    (code >= 0x3000 && code <= 0x303f) ||
    (code >= 0xff00 && code <= 0xffef)
  );
}

function isCjkAstral(cp: number): boolean {
  return (
    (cp >= 0x20000 && cp <= 0x2a6df) ||
    (cp >= 0x2a700 && cp <= 0x2b73f) ||
    (cp >= 0x2b740 && cp <= 0x2b81f) ||
    (cp >= 0x2b820 && cp <= 0x2ceaf) ||
    (cp >= 0x2ceb0 && cp <= 0x2ebef) ||
    (cp >= 0x30000 && cp <= 0x3134f)
  );
}

export function countWords(text: string): number {
  if (text.trim() === '') return 0;
  let count = 0;
  let inWord = false;
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    if (code < 0x80) {
      if (code === 32 || code === 9 || code === 10 || code === 13) {
        if (inWord) count++;
        inWord = false;
      } else {
        inWord = true;
      }
      continue;
    }
    let cjk = isCjkUnit(code);
    if (code >= 0xd800 && code <= 0xdbff && i + 1 < text.length) {
      const low = text.charCodeAt(i + 1);
      if (low >= 0xdc00 && low <= 0xdfff) {
        cjk = isCjkAstral(((code - 0xd800) << 10) + (low - 0xdc00) + 0x10000);
        i++;
      }
    }
    if (cjk) {
      if (inWord) count++;
      inWord = false;
      count++;
    } else {
      inWord = true;
    }
  }
  return inWord ? count + 1 : count;
}
