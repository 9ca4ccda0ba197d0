// How much editor a document gets, by its size: the preview and heavy aids
// cost layout time that very large or very tall documents cannot afford.

export const LARGE_FILE_BYTES = 1_048_576;
export const READ_ONLY_BYTES = 3_670_016;
export const TALL_DOC_LINES = 5_000;

export interface EditorModeOptions {
  wysiwyg?: boolean;
  zen?: boolean;
  largeFile?: boolean;
  tallDoc?: boolean;
  readOnly?: boolean;
  indentStyle?: number | 'tab';
  highlightMatches?: boolean;
}

/** Lines as the editor counts them: line feeds plus one. */
export function lineCount(text: string): number {
  let n = 1;
  for (let i = text.indexOf('\n'); i !== -1; i = text.indexOf('\n', i + 1)) n++;
  return n;
}

/** The size a tab is judged by, in bytes: the tree's size when known, else the text's size as UTF-8. */
export function documentSize(text: string, treeSize?: number | null): number {
  return typeof treeSize === 'number' ? treeSize : utf8Length(text);
}

/** The bytes `text` takes as UTF-8 (a lone surrogate as U+FFFD, three bytes), without encoding it. */
export function utf8Length(text: string): number {
  let bytes = text.length;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    if (unit < 0x80) continue;
    if (unit < 0x800) bytes += 1;
    else if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < text.length && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
      bytes += 2; // a pair: four bytes for two units
      i++;
    } else bytes += 2;
  }
  return bytes;
}

export interface ModeInputs {
  size: number;
  /**
   * The document's line count, or how to count it: counted only when the size
   * leaves the mode open (under the large-file threshold), so a large chapter
   * is not walked for a number that changes nothing.
   */
  lines: number | (() => number);
  zen: boolean;
  indentStyle?: number | 'tab';
  highlightMatches?: boolean;
}

export function chooseMode({ size, lines, zen, indentStyle, highlightMatches }: ModeInputs): EditorModeOptions {
  const readOnly = size >= READ_ONLY_BYTES;
  const small = size < LARGE_FILE_BYTES;
  const count = small ? (typeof lines === 'function' ? lines() : lines) : 0;
  return {
    readOnly,
    largeFile: !small && !readOnly,
    tallDoc: small && count > TALL_DOC_LINES,
    wysiwyg: small && count <= TALL_DOC_LINES,
    zen: zen && small,
    indentStyle,
    highlightMatches,
  };
}

/** Whether a mode's editor reads the text as Markdown: the plain and read-only modes have no grammar. */
export function parsesMarkdown(mode: EditorModeOptions): boolean {
  return !mode.readOnly && !mode.largeFile;
}

/** The word count shown for tall documents, where counting every word would stall typing. */
export function estimatedWords(text: string): number {
  return Math.round(text.length / 4);
}

/** Delay before a scheduled word count, longer for longer documents. */
export function wordCountDelay(lines: number): number {
  if (lines > TALL_DOC_LINES) return 2000;
  if (lines > 2000) return 1000;
  return 500;
}

/** The read-only banner's size: mebibytes with one decimal. */
export function sizeInMiB(size: number): string {
  return (size / 1_048_576).toFixed(1);
}
