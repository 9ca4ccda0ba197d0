import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { openSearchPanel } from '@codemirror/search';
import { EditorView } from '@codemirror/view';
import { i18n } from '../i18n';
import { buildEditorExtensions, createEditorState } from './extensions';
import { EditorSession } from './session';

// The texts this screen brings with it, loaded as the page loads them before it renders.
beforeAll(() => i18n.loadParts(['layout']));

afterEach(async () => {
  await i18n.setLocale('en');
  document.body.replaceChildren();
});

const texts = (selector: string) => [...document.querySelectorAll(selector)].map((el) => el.textContent?.trim());

describe("the editor's texts in the interface language", () => {
  it('shows the find bar and the empty editor in Chinese', async () => {
    await i18n.setLocale('zh-CN');
    const view = new EditorView({ state: createEditorState('', buildEditorExtensions({})), parent: document.body });
    openSearchPanel(view);
    expect(texts('.cm-search button')).toEqual(['下一个', '上一个', '全部', '替换', '全部替换', '×']);
    expect(document.querySelector('.cm-search [name=close]')!.getAttribute('aria-label')).toBe('关闭');
    expect(texts('.cm-search label')).toEqual(['区分大小写', '正则表达式', '全词匹配']);
    expect(document.querySelector<HTMLInputElement>('.cm-search [name=search]')!.placeholder).toBe('查找');
    expect(document.querySelector<HTMLInputElement>('.cm-search [name=replace]')!.placeholder).toBe('替换为');
    expect(texts('.cm-placeholder')).toEqual(['开始写作…']);
    // The read-only and plain modes have the phrases but no prompt.
    for (const mode of [{ readOnly: true }, { largeFile: true }]) {
      expect(createEditorState('', buildEditorExtensions(mode)).phrase('next')).toBe('下一个');
    }
    view.destroy();
  });

  it('follows a change of language in an open editor', async () => {
    const host = document.createElement('div');
    document.body.append(host);
    const session = new EditorSession(host, {
      text: '',
      mode: {},
      onChange: () => {},
      onSave: () => {},
      onCursor: () => {},
      onStats: () => {},
      onWritingPeriod: () => {},
    });
    expect(texts('.cm-placeholder')).toEqual(['Start writing...']);
    await i18n.setLocale('zh-CN');
    session.refreshLanguage();
    expect(texts('.cm-placeholder')).toEqual(['开始写作…']);
    expect(session.view.state.phrase('replace all')).toBe('全部替换');
    session.destroy();
  });
});
