import { EditorSelection, EditorState, type TransactionSpec } from '@codemirror/state';
import { describe, expect, it } from 'vitest';

import { markdownLanguageSupport } from '../editor/language';
import { toggleHeading, toggleInlineMarker, wrapSelection, type FormattingTarget } from './formatting';

// "[" and "]" in the fixture mark the selection; a lone "|" marks a cursor.
function viewOf(marked: string): FormattingTarget & { text(): string } {
  let doc = marked;
  let from: number;
  let to: number;
  if (marked.includes('|')) {
    from = to = marked.indexOf('|');
    doc = marked.replace('|', '');
  } else {
    from = marked.indexOf('[');
    to = marked.indexOf(']') - 1;
    doc = marked.replace('[', '').replace(']', '');
  }
  let state = EditorState.create({
    doc,
    selection: EditorSelection.single(from, to),
    extensions: [markdownLanguageSupport()],
  });
  const view = {
    get state() {
      return state;
    },
    dispatch(spec: TransactionSpec) {
      state = state.update(spec).state;
    },
    text() {
      const { from: a, to: b } = state.selection.main;
      const d = state.doc.toString();
      return a === b ? `${d.slice(0, a)}|${d.slice(a)}` : `${d.slice(0, a)}[${d.slice(a, b)}]${d.slice(b)}`;
    },
  };
  return view;
}

describe('toggling an inline marker', () => {
  it.each([
    ['bold on a selection holding the markers', '**', 'a [**word**] b', 'a [word] b'],
    ['bold with the markers just outside', '**', 'a **[word]** b', 'a [word] b'],
    ['bold on a plain word', '**', 'a [word] b', 'a **[word]** b'],
    ['bold on a cursor', '**', 'a | b', 'a **|** b'],
    ['italic does not unwrap strong emphasis', '*', 'a [**word**] b', 'a *[**word**]* b'],
    ['italic does not strip one star of strong emphasis', '*', 'a **[word]** b', 'a ***[word]*** b'],
    ['italic on a selection holding stars', '*', 'a [*word*] b', 'a [word] b'],
    ['bold on part of a strong span', '**', '**some [word] here**', 'some [word] here'],
    ['strike inside a span', '~~', 'x ~~on[e t]wo~~ y', 'x on[e t]wo y'],
    ['inline code around', '`', 'run [ls] now', 'run `[ls]` now'],
    ['inline code inside a span', '`', 'run `l[s]` now', 'run l[s] now'],
  ])('%s', (_what, marker, before, after) => {
    const view = viewOf(before);
    toggleInlineMarker(view, marker);
    expect(view.text()).toBe(after);
  });
});

describe('links and headings', () => {
  it.each([
    ['see [here] now', 'see [[here]](url) now'],
    ['see | now', 'see [|](url) now'],
  ])('a link around %j', (before, after) => {
    const view = viewOf(before);
    wrapSelection(view, '[', '](url)');
    expect(view.text()).toBe(after);
  });

  it.each([
    ['Tit|le', '# Tit|le'],
    ['# Tit|le', 'Tit|le'],
    ['### Tit|le', '# Tit|le'],
    ['##|# Title', '# |Title'],
    ['#|No blank', '# |No blank'],
    ['first\nsec|ond', 'first\n# sec|ond'],
    ['|', '# |'],
  ])('%j becomes %j', (before, after) => {
    const view = viewOf(before);
    toggleHeading(view);
    expect(view.text()).toBe(after);
  });
});
