import { EditorSelection, EditorState, type TransactionSpec } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { undo, history } from '@codemirror/commands';
import { describe, expect, it } from 'vitest';

import { convertChinese, copyPinyin, copyPlainText, copyRichText, type TextCommandEnvironment } from './actions';
import { simplifiedToTraditional, toPinyin, traditionalToSimplified } from './chinese';

// Enough of an editor view for the commands: a state and dispatch.
function fakeView(doc: string, from = 0, to = from) {
  const view = {
    state: EditorState.create({ doc, selection: EditorSelection.single(from, to), extensions: [history()] }),
    dispatch(spec: TransactionSpec) {
      view.state = view.state.update(spec).state;
    },
  };
  return view;
}

function environment(view: ReturnType<typeof fakeView> | null, refuseRich = false) {
  const clipboard: { text: string[]; html: string[] } = { text: [], html: [] };
  const env: TextCommandEnvironment = {
    activeView: () => view as unknown as EditorView | null,
    writeText: async (text) => void clipboard.text.push(text),
    writeHtmlAndText: async (html, text) => {
      if (refuseRich) throw new Error('refused');
      clipboard.html.push(html);
      clipboard.text.push(text);
    },
  };
  return { env, clipboard };
}

describe('Chinese conversion', () => {
  it('converts with the real dictionaries both ways', async () => {
    expect(await simplifiedToTraditional('汉字里的头发')).toBe('漢字裡的頭髮');
    expect(await traditionalToSimplified('漢字裡的頭髮')).toBe('汉字里的头发');
    expect(await toPinyin('汉语')).toBe('hàn yǔ');
    // Loading the dictionaries takes seconds on a busy machine.
  }, 30_000);

  it('converts the whole document in one undo step when nothing is selected', async () => {
    const view = fakeView('第一章\n简体字', 2);
    await convertChinese(environment(view).env, 'to-traditional');
    expect(view.state.doc.toString()).toBe('第一章\n簡體字');
    expect(view.state.selection.main.head).toBe(2);
    undo({ state: view.state, dispatch: (tr) => (view.state = tr.state) });
    expect(view.state.doc.toString()).toBe('第一章\n简体字');
  });

  it('replaces only the selection and selects the new text', async () => {
    const view = fakeView('简体 简体', 3, 5);
    await convertChinese(environment(view).env, 'to-traditional');
    expect(view.state.doc.toString()).toBe('简体 簡體');
    expect(view.state.selection.main).toMatchObject({ from: 3, to: 5 });
  });

  it('does nothing without an editor', async () => {
    const { env, clipboard } = environment(null);
    await convertChinese(env, 'to-simplified');
    await copyPinyin(env);
    await copyRichText(env);
    await copyPlainText(env);
    expect(clipboard).toEqual({ text: [], html: [] });
  });
});

describe('copy commands', () => {
  it('pinyin copies the selection and leaves the document alone', async () => {
    const view = fakeView('我爱汉语', 2, 4);
    const { env, clipboard } = environment(view);
    await copyPinyin(env);
    expect(clipboard.text).toEqual(['hàn yǔ']);
    expect(view.state.doc.toString()).toBe('我爱汉语');
  });

  it('pinyin with an empty selection leaves the clipboard alone', async () => {
    const { env, clipboard } = environment(fakeView('我爱汉语', 1));
    await copyPinyin(env);
    expect(clipboard.text).toEqual([]);
  });

  it('rich text puts HTML beside the Markdown, or the Markdown alone when refused', async () => {
    const doc = '# Title\n**bold**';
    const rich = environment(fakeView(doc, 0));
    await copyRichText(rich.env);
    expect(rich.clipboard).toEqual({ html: ['<h1>Title</h1>\n<p><strong>bold</strong></p>'], text: [doc] });

    const refused = environment(fakeView(doc, 8, 16), true);
    await copyRichText(refused.env);
    expect(refused.clipboard).toEqual({ html: [], text: ['**bold**'] });
  });

  it('plain text strips the marks of the selection or the whole document', async () => {
    const { env, clipboard } = environment(fakeView('## Title\n- *item*', 0));
    await copyPlainText(env);
    expect(clipboard.text).toEqual(['Title\nitem']);
  });
});
