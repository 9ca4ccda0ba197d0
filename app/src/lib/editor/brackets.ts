// Closing brackets and quotes as they are typed: a typed opening bracket gets
// its closing one after the cursor, typing that closing one steps over it, and
// Backspace between the two takes both. The brackets are the language's own
// ("closeBrackets" language data, as code blocks' languages give it), else
// ( [ { ' ". The same rules as CodeMirror's autocompletion package, kept here
// so that the editor does not load that whole package (completion, snippets)
// for this part of it.
import { syntaxTree } from '@codemirror/language';
import {
  CharCategory,
  EditorSelection,
  MapMode,
  RangeSet,
  RangeValue,
  StateEffect,
  StateField,
  codePointAt,
  codePointSize,
  fromCodePoint,
  type EditorState,
  type Extension,
  type SelectionRange,
  type StateCommand,
  type Transaction,
  type TransactionSpec,
} from '@codemirror/state';
import { EditorView, type KeyBinding } from '@codemirror/view';

interface BracketConfig {
  brackets?: string[];
  before?: string;
  stringPrefixes?: string[];
}

const defaults: Required<BracketConfig> = {
  brackets: ['(', '[', '{', "'", '"'],
  before: ')]}:;>',
  stringPrefixes: [],
};

/** A closing bracket put in by typing its opening one, at the position it was put. */
const closedBracketAdded = StateEffect.define<number>({
  map(value, mapping) {
    const mapped = mapping.mapPos(value, -1, MapMode.TrackAfter);
    return mapped == null ? undefined : mapped;
  },
});

class ClosedBracket extends RangeValue {
  startSide = 1;
  endSide = -1;
}
let closedBracket: ClosedBracket | null = null;

/** The closing brackets put in by typing, forgotten once the cursor leaves their line. */
const closedBrackets = StateField.define<RangeSet<ClosedBracket>>({
  create: () => RangeSet.empty,
  update(value, tr) {
    value = value.map(tr.changes);
    if (tr.selection) {
      const line = tr.state.doc.lineAt(tr.selection.main.head);
      value = value.update({ filter: (from) => from >= line.from && from <= line.to });
    }
    for (const effect of tr.effects)
      if (effect.is(closedBracketAdded))
        value = value.update({ add: [(closedBracket ??= new ClosedBracket()).range(effect.value, effect.value + 1)] });
    return value;
  },
});

const pairs = '()[]{}<>«»»«［］｛｝';

function closing(ch: number): string {
  for (let i = 0; i < pairs.length; i += 2) if (pairs.charCodeAt(i) === ch) return pairs.charAt(i + 1);
  return fromCodePoint(ch < 128 ? ch : ch + 1);
}

function configAt(state: EditorState, pos: number): BracketConfig {
  return state.languageDataAt<BracketConfig>('closeBrackets', pos)[0] || defaults;
}

function nextChar(state: EditorState, pos: number): string {
  const next = state.doc.sliceString(pos, pos + 2);
  return next.slice(0, codePointSize(codePointAt(next, 0)));
}

function prevChar(state: EditorState, pos: number): string {
  const prev = state.doc.sliceString(pos - 2, pos);
  return codePointSize(codePointAt(prev, 0)) === prev.length ? prev : prev.slice(1);
}

function closedBracketAt(state: EditorState, pos: number): boolean {
  let found = false;
  state.field(closedBrackets).between(0, state.doc.length, (from) => {
    if (from === pos) found = true;
  });
  return found;
}

/** One change per range, or null when any range is left alone (then nothing is done). */
function byRange(
  state: EditorState,
  each: (
    range: SelectionRange,
  ) => { changes: TransactionSpec['changes']; range: SelectionRange; effects?: StateEffect<number> } | null,
): Transaction | null {
  let refused = false;
  const changes = state.changeByRange((range) => {
    const result = each(range);
    if (!result) refused = true;
    return result ?? { range };
  });
  return refused ? null : state.update(changes, { scrollIntoView: true, userEvent: 'input.type' });
}

function openBracket(state: EditorState, open: string, close: string, closeBefore: string): Transaction | null {
  return byRange(state, (range) => {
    if (!range.empty)
      return {
        changes: [
          { insert: open, from: range.from },
          { insert: close, from: range.to },
        ],
        effects: closedBracketAdded.of(range.to + open.length),
        range: EditorSelection.range(range.anchor + open.length, range.head + open.length),
      };
    const next = nextChar(state, range.head);
    if (!next || /\s/.test(next) || closeBefore.indexOf(next) > -1)
      return {
        changes: { insert: open + close, from: range.head },
        effects: closedBracketAdded.of(range.head + open.length),
        range: EditorSelection.cursor(range.head + open.length),
      };
    return null;
  });
}

function closeBracket(state: EditorState, close: string): Transaction | null {
  return byRange(state, (range) =>
    range.empty && nextChar(state, range.head) === close
      ? {
          changes: { from: range.head, to: range.head + close.length, insert: close },
          range: EditorSelection.cursor(range.head + close.length),
        }
      : null,
  );
}

function nodeStart(state: EditorState, pos: number): boolean {
  const tree = syntaxTree(state).resolveInner(pos + 1);
  return !!tree.parent && tree.from === pos;
}

function probablyInString(state: EditorState, pos: number, quote: string, prefixes: string[]): boolean {
  let node = syntaxTree(state).resolveInner(pos, -1);
  const maxPrefix = prefixes.reduce((m, p) => Math.max(m, p.length), 0);
  for (let i = 0; i < 5; i++) {
    const start = state.sliceDoc(node.from, Math.min(node.to, node.from + quote.length + maxPrefix));
    const quotePos = start.indexOf(quote);
    if (!quotePos || (quotePos > -1 && prefixes.indexOf(start.slice(0, quotePos)) > -1)) {
      let first = node.firstChild;
      while (first && first.from === node.from && first.to - first.from > quote.length + quotePos) {
        if (state.sliceDoc(first.to - quote.length, first.to) === quote) return false;
        first = first.firstChild;
      }
      return true;
    }
    const parent = node.to === pos && node.parent;
    if (!parent) break;
    node = parent;
  }
  return false;
}

function canStartStringAt(state: EditorState, pos: number, prefixes: string[]): number {
  const category = state.charCategorizer(pos);
  if (category(state.sliceDoc(pos - 1, pos)) !== CharCategory.Word) return pos;
  for (const prefix of prefixes) {
    const start = pos - prefix.length;
    if (state.sliceDoc(start, pos) === prefix && category(state.sliceDoc(start - 1, start)) !== CharCategory.Word)
      return start;
  }
  return -1;
}

/** A quote whose opening and closing forms are the same (and """ where the language has it). */
function sameBracket(state: EditorState, token: string, allowTriple: boolean, prefixes: string[]): Transaction | null {
  return byRange(state, (range) => {
    if (!range.empty)
      return {
        changes: [
          { insert: token, from: range.from },
          { insert: token, from: range.to },
        ],
        effects: closedBracketAdded.of(range.to + token.length),
        range: EditorSelection.range(range.anchor + token.length, range.head + token.length),
      };
    const pos = range.head;
    const next = nextChar(state, pos);
    let start;
    if (next === token) {
      if (nodeStart(state, pos))
        return {
          changes: { insert: token + token, from: pos },
          effects: closedBracketAdded.of(pos + token.length),
          range: EditorSelection.cursor(pos + token.length),
        };
      if (closedBracketAt(state, pos)) {
        const triple = allowTriple && state.sliceDoc(pos, pos + token.length * 3) === token + token + token;
        const content = triple ? token + token + token : token;
        return {
          changes: { from: pos, to: pos + content.length, insert: content },
          range: EditorSelection.cursor(pos + content.length),
        };
      }
    } else if (
      allowTriple &&
      state.sliceDoc(pos - 2 * token.length, pos) === token + token &&
      (start = canStartStringAt(state, pos - 2 * token.length, prefixes)) > -1 &&
      nodeStart(state, start)
    ) {
      return {
        changes: { insert: token + token + token + token, from: pos },
        effects: closedBracketAdded.of(pos + token.length),
        range: EditorSelection.cursor(pos + token.length),
      };
    } else if (state.charCategorizer(pos)(next) !== CharCategory.Word) {
      if (canStartStringAt(state, pos, prefixes) > -1 && !probablyInString(state, pos, token, prefixes))
        return {
          changes: { insert: token + token, from: pos },
          effects: closedBracketAdded.of(pos + token.length),
          range: EditorSelection.cursor(pos + token.length),
        };
    }
    return null;
  });
}

/** What typing `bracket` over the main selection does instead of inserting it, or null. */
export function insertBracket(state: EditorState, bracket: string): Transaction | null {
  const config = configAt(state, state.selection.main.head);
  const tokens = config.brackets || defaults.brackets;
  for (const token of tokens) {
    const closed = closing(codePointAt(token, 0));
    if (bracket === token)
      return closed === token
        ? sameBracket(
            state,
            token,
            tokens.indexOf(token + token + token) > -1,
            config.stringPrefixes || defaults.stringPrefixes,
          )
        : openBracket(state, token, closed, config.before || defaults.before);
    if (bracket === closed && closedBracketAt(state, state.selection.main.from)) return closeBracket(state, closed);
  }
  return null;
}

/** Backspace between an opening bracket and its closing one deletes both. */
export const deleteBracketPair: StateCommand = ({ state, dispatch }) => {
  if (state.readOnly) return false;
  const tokens = configAt(state, state.selection.main.head).brackets || defaults.brackets;
  let refused = false;
  const changes = state.changeByRange((range) => {
    if (range.empty) {
      const before = prevChar(state, range.head);
      for (const token of tokens)
        if (token === before && nextChar(state, range.head) === closing(codePointAt(token, 0)))
          return {
            changes: { from: range.head - token.length, to: range.head + token.length },
            range: EditorSelection.cursor(range.head - token.length),
          };
    }
    refused = true;
    return { range };
  });
  if (!refused) dispatch(state.update(changes, { scrollIntoView: true, userEvent: 'delete.backward' }));
  return !refused;
};

const typedBracket = EditorView.inputHandler.of((view, from, to, insert) => {
  if (view.compositionStarted || view.state.readOnly) return false;
  const sel = view.state.selection.main;
  if (
    insert.length > 2 ||
    (insert.length === 2 && codePointSize(codePointAt(insert, 0)) === 1) ||
    from !== sel.from ||
    to !== sel.to
  )
    return false;
  const tr = insertBracket(view.state, insert);
  if (!tr) return false;
  view.dispatch(tr);
  return true;
});

/** Closing brackets as they are typed. */
export function closeBrackets(): Extension {
  return [typedBracket, closedBrackets];
}

/** Backspace between a pair deletes both. */
export const closeBracketsKeymap: readonly KeyBinding[] = [{ key: 'Backspace', run: deleteBracketPair }];
