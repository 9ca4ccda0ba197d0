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

/** The size a tab is judged by: the tree's byte size when known, else the text's UTF-16 length. */
export function documentSize(text: string, treeSize?: number | null): number {
  return typeof treeSize === 'number' ? treeSize : text.length;
}

export interface ModeInputs {
  size: number;
  lines: number;
  zen: boolean;
  indentStyle?: number | 'tab';
  highlightMatches?: boolean;
}

export function chooseMode({ size, lines, zen, indentStyle, highlightMatches }: ModeInputs): EditorModeOptions {
  const readOnly = size >= READ_ONLY_BYTES;
  const small = size < LARGE_FILE_BYTES;
  return {
    readOnly,
    largeFile: !small && !readOnly,
    tallDoc: lines > TALL_DOC_LINES && small,
    wysiwyg: small && lines <= TALL_DOC_LINES,
    zen: zen && small,
    indentStyle,
    highlightMatches,
  };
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
