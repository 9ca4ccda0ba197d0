import * as library from '@codemirror/autocomplete';
import { ensureSyntaxTree } from '@codemirror/language';
import { EditorSelection, EditorState, type Extension, type StateCommand } from '@codemirror/state';
import { beforeAll, describe, expect, it } from 'vitest';
import * as ours from './brackets';
import { codeLanguageFor, markdownLanguageSupport } from './language';

interface Closer {
  closeBrackets: () => Extension;
  insertBracket: (state: EditorState, bracket: string) => ReturnType<typeof ours.insertBracket>;
  deleteBracketPair: StateCommand;
}

/**
 * `|` marks the cursor (or `[` … `]` with `{` `}` for a selection: anchor at
 * `{`, head at `}`); the keys are typed one by one, `⌫` for Backspace.
 */
function type(closer: Closer, marked: string, keys: string[]): string {
  let doc = marked;
  let selection: EditorSelection;
  if (doc.includes('|')) {
    const at = doc.indexOf('|');
    doc = doc.replace('|', '');
    selection = EditorSelection.single(at);
  } else {
    const anchor = doc.indexOf('{');
    doc = doc.replace('{', '');
    const head = doc.indexOf('}');
    doc = doc.replace('}', '');
    selection = EditorSelection.single(anchor, head);
  }
  let state = EditorState.create({
    doc,
    selection,
    extensions: [markdownLanguageSupport(), closer.closeBrackets()],
  });
  const parse = () => {
    ensureSyntaxTree(state, state.doc.length, 5000);
    state = state.update({}).state;
  };
  parse();
  for (const key of keys) {
    if (key === '⌫') {
      if (!closer.deleteBracketPair({ state, dispatch: (tr) => (state = tr.state) })) {
        const { from, to } = state.selection.main;
        state = state.update({
          changes: { from: from === to ? from - 1 : from, to },
          userEvent: 'delete.backward',
        }).state;
      }
    } else {
      const tr = closer.insertBracket(state, key);
      state = tr ? tr.state : state.update(state.replaceSelection(key)).state;
    }
    parse();
  }
  const { anchor, head } = state.selection.main;
  const text = state.doc.toString();
  if (anchor === head) return text.slice(0, head) + '|' + text.slice(head);
  const [from, to] = [Math.min(anchor, head), Math.max(anchor, head)];
  return `${text.slice(0, from)}[${text.slice(from, to)}]${text.slice(to)}@${head === to ? 'end' : 'start'}`;
}

const fence = (lang: string, body: string) => `\`\`\`${lang}\n${body}\n\`\`\`\n`;

// Each case: the text with the cursor, the keys typed, what the editor has after them.
const cases: [string, string, string[], string][] = [
  ['an opening bracket gets its closing one', 'Say |', ['('], 'Say (|)'],
  ['every pair of the defaults', '|', ['[', '{', '"', "'"], `[{"'|'"}]`],
  ['typing the closing bracket steps over it', 'a |', ['(', 'x', ')'], 'a (x)|'],
  ['a closing bracket not put by typing is typed', 'a |)', [')'], 'a )|)'],
  ['no pair before a word', '|word', ['('], '(|word'],
  ['a pair before a closing bracket or punctuation', '|;', ['['], '[|];'],
  ['an apostrophe inside a word stays one', 'don|', ["'", 't'], "don't|"],
  ['a quote after a word stays one', 'said|', ['"'], 'said"|'],
  ['Backspace between a pair takes both', 'x |', ['(', '⌫'], 'x |'],
  ['Backspace after a pair typed apart', '(|)', ['⌫'], '|'],
  ['a selection is wrapped', 'the {word} here', ['('], 'the ([word]) here@end'],
  ['a selection is wrapped in quotes', 'the {word} here', ['"'], 'the "[word]" here@end'],
  ['CJK brackets and other characters are typed as they are', '|', ['「', '（', '<'], '「（<|'],
  ['the pair is forgotten on another line', 'a |\nb', ['(', 'x'], 'a (x|)\nb'],
  ['a backtick in prose is typed alone', 'code |', ['`'], 'code `|'],
  [
    'a backtick in a JavaScript block is paired',
    fence('js', 'let s = |;'),
    ['`', 'a', '`'],
    fence('js', 'let s = `a`|;'),
  ],
  ['a string in a JavaScript block', fence('js', 'f|'), ['(', '"', 'x', '"', ')'], fence('js', 'f("x")|')],
  ['a Python string prefix', fence('python', 'x = f|'), ["'"], fence('python', "x = f'|'")],
  ['Python triple quotes', fence('python', 'x = |'), ['"', '"', '"'], fence('python', 'x = """|"""')],
  ['a quote closing a Python string', fence('python', 'x = |'), ['"', 'a', '"'], fence('python', 'x = "a"|')],
  ['a quote inside a Python string stays one', fence('python', 'x = "ab|"'), ['"'], fence('python', 'x = "ab"|"')],
  ['JSON has no parentheses to pair', fence('json', '|'), ['(', '{'], fence('json', '({|}')],
];

describe('closing brackets as they are typed', () => {
  beforeAll(async () => {
    for (const lang of ['js', 'python', 'json']) await codeLanguageFor(lang)!.load();
  });

  it.each(cases)('%s, as the autocompletion package does', (_name, marked, keys, expected) => {
    expect(type(ours, marked, keys)).toBe(type(library, marked, keys));
    expect(type(ours, marked, keys)).toBe(expected);
  });

  it('deletes no pair in a read-only editor', () => {
    const state = EditorState.create({ doc: '(|)', extensions: [EditorState.readOnly.of(true), ours.closeBrackets()] });
    expect(ours.deleteBracketPair({ state, dispatch: () => {} })).toBe(false);
  });
});
