import { ensureSyntaxTree, syntaxTree } from '@codemirror/language';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { describe, expect, it, vi } from 'vitest';
import { languagesFor, loadHtmlTags, markdownLanguageSupport } from './language';

// The HTML grammar is loaded once per page, so these cases run in order: first
// a page that has not loaded it, then the same page once it has.
const chapter = [
  '# One',
  '',
  '<div class="note">',
  'Kept <span>apart</span>.',
  '</div>',
  '',
  '<!-- a comment -->',
  '',
  'Text with an <em>inline</em> tag.',
].join('\n');

/** The innermost node at each tag's name and inside the comment (nested trees included). */
function inner(state: EditorState): string[] {
  const text = state.doc.toString();
  return ['<div', '<span', '</span', '</div', '<!--', '<em'].map(
    (mark) => syntaxTree(state).resolveInner(text.indexOf(mark) + mark.length, -1).name,
  );
}
const asHtml = ['TagName', 'TagName', 'TagName', 'TagName', 'Comment', 'TagName'];

function parsed(state: EditorState): EditorState {
  ensureSyntaxTree(state, state.doc.length, 5000);
  return state.update({}).state;
}

describe('HTML inside Markdown, loaded on first use', () => {
  it('asks for the grammar only for a text that may hold HTML', () => {
    expect(languagesFor('Plain prose, a < b and 3 > 2.')).toBeNull();
    expect(languagesFor(chapter)).toBeInstanceOf(Promise);
    expect(languagesFor('<!-- note -->')).toBeInstanceOf(Promise);
  });

  it('parses the HTML again once the grammar is there, and then closes tags as they are typed', async () => {
    const host = document.createElement('div');
    document.body.append(host);
    const view = new EditorView({
      parent: host,
      state: EditorState.create({ doc: chapter, extensions: [markdownLanguageSupport()] }),
    });
    ensureSyntaxTree(view.state, view.state.doc.length, 5000);
    view.dispatch({});
    // Markdown's own nodes are there at once; the HTML inside them waits for
    // its grammar (the parts skipped hold an empty tree).
    expect(syntaxTree(view.state).topNode.getChildren('HTMLBlock')).toHaveLength(1);
    expect(syntaxTree(view.state).topNode.getChildren('CommentBlock')).toHaveLength(1);
    expect(inner(view.state)).toEqual(asHtml.map(() => ''));

    await loadHtmlTags();
    await expect.poll(() => inner(view.state), { timeout: 10_000 }).toEqual(asHtml);

    // Typing ">" at the end of an HTML block's opening tag closes it, as the
    // grammar's own support does.
    const typed = (text: string) => {
      const at = view.state.selection.main.head;
      const insert = () =>
        view.state.update({ changes: { from: at, insert: text }, selection: { anchor: at + text.length } });
      if (!view.state.facet(EditorView.inputHandler).some((handler) => handler(view, at, at, text, insert)))
        view.dispatch(insert());
    };
    const end = view.state.doc.length;
    const tag = '\n\n<aside class="x"';
    view.dispatch({ changes: { from: end, insert: tag }, selection: { anchor: end + tag.length } });
    ensureSyntaxTree(view.state, view.state.doc.length, 5000);
    view.dispatch({});
    // The typed character's transaction parses for a few milliseconds only,
    // and the handler reads the tree it leaves; on a loaded machine that slice
    // ends early. The clock stands still meanwhile, so the slice runs to the end.
    vi.useFakeTimers({ toFake: ['Date'] });
    try {
      typed('>');
    } finally {
      vi.useRealTimers();
    }
    expect(view.state.doc.sliceString(end)).toBe('\n\n<aside class="x"></aside>');
    view.destroy();
    host.remove();
  });

  it('parses HTML at once in a state made after the grammar loaded', () => {
    expect(languagesFor(chapter)).toBeNull();
    const state = parsed(EditorState.create({ doc: chapter, extensions: [markdownLanguageSupport()] }));
    expect(inner(state)).toEqual(asHtml);
  });
});
