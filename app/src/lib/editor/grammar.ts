// The Markdown additions the editor understands on top of GitHub-flavoured
// Markdown: ==highlight==, footnotes, $inline$ and $$display$$ math, and a
// front-matter block at the very start of a document.
import type { Input } from '@lezer/common';
import { tags } from '@lezer/highlight';
import {
  GFM,
  parser as baseParser,
  type BlockContext,
  type Line,
  type MarkdownConfig,
  type MarkdownExtension,
} from '@lezer/markdown';

const EQUALS = 61;
const DOLLAR = 36;
const BRACKET_OPEN = 91;
const BRACKET_CLOSE = 93;
const CARET = 94;
const NEWLINE = 10;

const Punctuation = /[\p{S}\p{P}]/u;
const HighlightDelim = { resolve: 'Highlight', mark: 'HighlightMark' };

export const highlightExtension: MarkdownConfig = {
  defineNodes: [
    { name: 'Highlight', style: { 'Highlight/...': tags.special(tags.content) } },
    { name: 'HighlightMark', style: tags.processingInstruction },
  ],
  parseInline: [
    {
      name: 'Highlight',
      parse(cx, next, pos) {
        // Exactly two: a run of three or more is left as text.
        if (next !== EQUALS || cx.char(pos + 1) !== EQUALS) return -1;
        if (cx.char(pos + 2) === EQUALS || cx.char(pos - 1) === EQUALS) return -1;
        const before = cx.slice(pos - 1, pos);
        const after = cx.slice(pos + 2, pos + 3);
        const sBefore = /\s|^$/.test(before);
        const sAfter = /\s|^$/.test(after);
        const pBefore = Punctuation.test(before);
        const pAfter = Punctuation.test(after);
        return cx.addDelimiter(
          HighlightDelim,
          pos,
          pos + 2,
          !sAfter && (!pAfter || sBefore || pBefore),
          !sBefore && (!pBefore || sAfter || pAfter),
        );
      },
      after: 'Emphasis',
    },
  ],
};

export const footnoteExtension: MarkdownConfig = {
  defineNodes: [
    { name: 'FootnoteReference' },
    { name: 'FootnoteMark', style: tags.processingInstruction },
    { name: 'FootnoteLabel', style: tags.labelName },
    { name: 'FootnoteDefinition', block: true },
  ],
  parseInline: [
    {
      name: 'FootnoteReference',
      parse(cx, next, pos) {
        if (next !== BRACKET_OPEN || cx.char(pos + 1) !== CARET) return -1;
        let end = pos + 2;
        while (end < cx.end) {
          const ch = cx.char(end);
          if (ch === BRACKET_CLOSE || ch === NEWLINE) break;
          end++;
        }
        if (end >= cx.end || cx.char(end) !== BRACKET_CLOSE || end === pos + 2) return -1;
        return cx.addElement(
          cx.elt('FootnoteReference', pos, end + 1, [
            cx.elt('FootnoteMark', pos, pos + 2),
            cx.elt('FootnoteLabel', pos + 2, end),
            cx.elt('FootnoteMark', end, end + 1),
          ]),
        );
      },
      before: 'Link',
    },
  ],
  parseBlock: [
    {
      name: 'FootnoteDefinition',
      parse(cx, line) {
        const m = /^\[\^([^\]]+)\]:(\s|$)/.exec(line.text.slice(line.pos));
        if (!m) return false;
        const from = cx.lineStart + line.pos;
        const labelEnd = from + 2 + m[1].length;
        cx.addElement(
          cx.elt('FootnoteDefinition', from, cx.lineStart + line.text.length, [
            cx.elt('FootnoteMark', from, from + 2),
            cx.elt('FootnoteLabel', from + 2, labelEnd),
            cx.elt('FootnoteMark', labelEnd, labelEnd + 2),
          ]),
        );
        cx.nextLine();
        return true;
      },
      before: 'LinkReference',
    },
  ],
};

export const inlineMathExtension: MarkdownConfig = {
  defineNodes: [
    { name: 'InlineMath', style: { 'InlineMath/...': tags.special(tags.string) } },
    { name: 'InlineMathMark', style: tags.processingInstruction },
  ],
  parseInline: [
    {
      name: 'InlineMath',
      parse(cx, next, pos) {
        if (next !== DOLLAR || cx.char(pos - 1) === DOLLAR) return -1;
        const first = cx.char(pos + 1);
        if (first === DOLLAR || first === 32 || first === NEWLINE || pos + 1 >= cx.end) return -1;
        let close = pos + 2;
        while (close < cx.end && cx.char(close) !== DOLLAR && cx.char(close) !== NEWLINE) close++;
        if (close >= cx.end || cx.char(close) !== DOLLAR) return -1;
        if (cx.char(close - 1) === 32 || cx.char(close + 1) === DOLLAR) return -1;
        return cx.addElement(
          cx.elt('InlineMath', pos, close + 1, [
            cx.elt('InlineMathMark', pos, pos + 1),
            cx.elt('InlineMathMark', close, close + 1),
          ]),
        );
      },
      before: 'Emphasis',
    },
  ],
};

// Block parsers only see one line ahead; whether a block is closed further
// down is answered from the raw input, which the context keeps but does not
// declare.
function inputOf(cx: BlockContext): Input {
  return (cx as unknown as { input: Input }).input;
}

const LOOKAHEAD_CHUNK = 65536;

/** Whether a line matching `isClose` follows the line that ends at `from`. */
function closedBelow(cx: BlockContext, from: number, isClose: (line: string) => boolean): boolean {
  const input = inputOf(cx);
  let pos = from;
  let carry = '';
  while (pos < input.length) {
    const end = Math.min(input.length, pos + LOOKAHEAD_CHUNK);
    const text = carry + input.read(pos, end);
    const lines = text.split('\n');
    carry = end < input.length ? (lines.pop() ?? '') : '';
    // The first piece is the remainder of the opening line.
    for (let i = pos === from ? 1 : 0; i < lines.length; i++) if (isClose(lines[i])) return true;
    pos = end;
  }
  return carry !== '' && isClose(carry);
}

const isDisplayFence = (text: string) => /^\$\$[ \t]*$/.test(text);
const isFrontMatterFence = (text: string) => /^---[ \t]*$/.test(text);

function fencedBlock(type: string, mark: string, isFence: (text: string) => boolean, markLen: number) {
  return (cx: BlockContext, line: Line): boolean => {
    if (!isFence(line.text.slice(line.pos))) return false;
    const from = cx.lineStart + line.pos;
    if (!closedBelow(cx, cx.lineStart, (t) => isFence(t.trimStart()))) return false;
    const children = [cx.elt(mark, from, from + markLen)];
    while (cx.nextLine()) {
      if (isFence(line.text.slice(line.pos))) {
        const at = cx.lineStart + line.pos;
        children.push(cx.elt(mark, at, at + markLen));
        const end = cx.lineStart + line.text.length;
        cx.nextLine();
        cx.addElement(cx.elt(type, from, end, children));
        return true;
      }
    }
    cx.addElement(cx.elt(type, from, cx.prevLineEnd(), children));
    return true;
  };
}

export const displayMathExtension: MarkdownConfig = {
  defineNodes: [
    { name: 'DisplayMath', block: true, style: { 'DisplayMath/...': tags.special(tags.string) } },
    { name: 'DisplayMathMark', style: tags.processingInstruction },
  ],
  parseBlock: [
    {
      name: 'DisplayMath',
      parse: fencedBlock('DisplayMath', 'DisplayMathMark', isDisplayFence, 2),
      before: 'FencedCode',
    },
  ],
};

const frontMatterBlock = fencedBlock('FrontMatter', 'FrontMatterMark', isFrontMatterFence, 3);

export const frontMatterExtension: MarkdownConfig = {
  defineNodes: [
    { name: 'FrontMatter', block: true, style: { 'FrontMatter/...': tags.meta } },
    { name: 'FrontMatterMark', style: tags.processingInstruction },
  ],
  parseBlock: [
    {
      name: 'FrontMatter',
      parse: (cx, line) => cx.lineStart === 0 && line.pos === 0 && frontMatterBlock(cx, line),
      before: 'LinkReference',
    },
  ],
};

/** The program's additions, in the order their parsers are registered. */
export const kestraneMarkdown: MarkdownExtension = [
  frontMatterExtension,
  footnoteExtension,
  displayMathExtension,
  inlineMathExtension,
  highlightExtension,
];

/** The full grammar without an editor: GFM plus the additions. */
export const markdownParser = baseParser.configure([GFM, kestraneMarkdown]);
