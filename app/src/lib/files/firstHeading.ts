// Where a chapter's own text starts: after the front matter that opens it,
// and its first heading. The page reads the first heading of every chapter
// it opens (the documents store, new-file naming), so this stays apart from
// the rest of the front matter's reading (files/frontMatter).

const OPENING = /^---[ \t]*$/;
const CLOSING = /^(---|\.\.\.)[ \t]*$/;
/**
 * "key: value", or "key:" with its value on the lines below: a quoted key, or
 * one word in any script ("作者: 某", "शीर्षक: x"). YAML would also take words
 * between blanks as a key ("date created"), but so would it a line of prose
 * ("She said: wait."): such a block stays the chapter's text.
 */
const KEY_LINE = /^(?:[\p{L}_][\p{L}\p{M}\p{N}_-]*|"(?:[^"\\]|\\.)*"|'(?:[^']|'')*')[ \t]*:(?=[ \t]|$)/u;
/** A quoted scalar closed on its line. */
const QUOTED = /^(?:"(?:[^"\\]|\\.)*"|'(?:[^']|'')*')/;

/**
 * Whether what follows a key's colon is a value YAML (and so Pandoc) reads
 * there: not a second "key: value" in a plain value, nor words after a closed
 * quoted one, nor a character YAML reserves or reads otherwise opening it.
 * Pandoc refuses the whole block for such a line.
 */
function readableValue(raw: string): boolean {
  const value = raw.replace(/^[ \t]+/, '');
  // Reserved, an alias ("*wait*" after a colon reads as one), a directive,
  // a closing bracket or a comma; an entry of a list or mapping; a block
  // scalar's indicator with words after it.
  if (/^[@`*%\]},]|^[-?:]([ \t]|$)|^[|>](?![+-]?[0-9]?[+-]?([ \t]|$))/.test(value)) return false;
  const quoted = QUOTED.exec(value);
  // A quote not closed on its line goes on over the next ones.
  if (quoted) return /^(?:[ \t]+#.*|[ \t]*)$/.test(value.slice(quoted[0].length));
  const plain = value.replace(/(^|[ \t])#.*$/, '');
  return !/:([ \t]|$)/.test(plain);
}

/** Whether `line` is "key: value" with a value YAML reads. */
function isKeyLine(line: string): boolean {
  const key = KEY_LINE.exec(line);
  return key !== null && readableValue(line.slice(key[0].length));
}
/** A line of the value above it: indented, or a list item. */
export const VALUE_LINE = /^([ \t]+\S|-([ \t]|$))/;
const COMMENT_LINE = /^[ \t]*#/;

/** The front matter that opens a text: its lines between the fences, and where the text after it starts. */
export interface FrontMatterBlock {
  lines: string[];
  end: number;
}

/**
 * The block at the very start between a "---" line and a "---" (or "...")
 * line whose lines are "key: value" pairs (with their indented or listed
 * values, comments and blank lines); null when the text has none. Any other
 * text between two "---" lines at the start is the chapter's own, such as a
 * scene break opening it.
 */
export function frontMatterBlock(text: string): FrontMatterBlock | null {
  let start = 0;
  let keys = 0;
  let comments = 0;
  const lines: string[] = [];
  for (let index = 0; ; index++) {
    const newline = text.indexOf('\n', start);
    const end = newline === -1 ? text.length : newline + 1;
    const line = text
      .slice(start, end)
      .replace(/\r?\n$/, '')
      .replace(/\r$/, '');
    start = end;
    if (index === 0) {
      if (!OPENING.test(line)) return null;
    } else if (CLOSING.test(line)) {
      // Only comments, and no key, make a block of notes, not front matter.
      return keys > 0 || comments === 0 ? { lines, end } : null;
    } else if (isKeyLine(line)) {
      keys += 1;
      lines.push(line);
    } else if (COMMENT_LINE.test(line)) {
      comments += 1;
    } else if (line.trim() !== '' && !(keys > 0 && VALUE_LINE.test(line))) {
      return null;
    } else {
      lines.push(line);
    }
    if (newline === -1) return null;
  }
}

const FENCE_OPENERS = ['```', '~~~'];

/**
 * The text of the first level-1 heading ("# Heading", its closing "#"s
 * dropped, or a line underlined with "=") after the front matter, outside
 * fenced and indented code; "" for a heading with no text, null when there
 * is none. A line ends at a line feed, with or without a carriage return.
 */
export function firstHeading(text: string): string | null {
  const start = frontMatterBlock(text)?.end ?? 0;
  const lines = text
    .slice(start)
    .split('\n')
    .map((line) => (line.endsWith('\r') ? line.slice(0, -1) : line));
  let fence: string | undefined;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    const afterBlanks = line.replace(/^[ \t]+/, '');
    if (fence !== undefined) {
      if (afterBlanks.startsWith(fence)) fence = undefined;
      continue;
    }
    fence = FENCE_OPENERS.find((marker) => afterBlanks.startsWith(marker));
    if (fence !== undefined || line.startsWith('    ')) continue;
    const atx = /^#(?:[ \t]+(.*))?$/.exec(line);
    if (atx) return (atx[1] ?? '').replace(/(?:^|[ \t]+)#+[ \t]*$/, '').trim();
    if (line.trim() !== '' && i + 1 < lines.length && /^=+[ \t]*$/.test(lines[i + 1])) return line.trim();
  }
  return null;
}
