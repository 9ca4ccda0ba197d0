// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';

import { en } from './en';
import { STRING_PARTS } from './parts';
import { allEnglish, partTables } from './testing/tables';
import { Translator, type TranslatorEnvironment } from './translator.svelte';
import type { Message } from './types';
import { zhCN } from './zh-CN';

function memoryStorage(initial: Record<string, string> = {}) {
  const values = new Map(Object.entries(initial));
  return {
    values,
    getItem: (key: string) => values.get(key) ?? null,
    setItem: (key: string, value: string) => void values.set(key, value),
  };
}

function translator(options: { stored?: string; language?: string; loadChinese?: () => Promise<typeof zhCN> } = {}) {
  const storage = memoryStorage(options.stored === undefined ? {} : { 'kestrane-locale': options.stored });
  const loadChinese = vi.fn(options.loadChinese ?? (async () => zhCN));
  const env: TranslatorEnvironment = {
    storage: () => storage,
    systemLanguage: () => options.language ?? 'en-US',
    loaders: { 'zh-CN': loadChinese },
    parts: STRING_PARTS,
  };
  return { i18n: new Translator(env), storage, loadChinese };
}

describe('choosing the language at start-up', () => {
  it.each([
    ['a stored "zh-CN"', { stored: 'zh-CN', language: 'en-US' }, 'zh-CN'],
    ['a stored "en" over a Chinese system', { stored: 'en', language: 'zh-CN' }, 'en'],
    ['a Traditional Chinese system', { language: 'zh-TW' }, 'zh-CN'],
    ['a stored "fr", which is ignored', { stored: 'fr', language: 'zh-HK' }, 'zh-CN'],
    ['an English system', { language: 'en-GB' }, 'en'],
    ['a French system', { stored: 'fr', language: 'fr-FR' }, 'en'],
  ] as [string, { stored?: string; language: string }, string][])('%s', async (_case, options, expected) => {
    const { i18n, storage } = translator(options);
    await i18n.init();
    expect(i18n.locale).toBe(expected);
    // Only an explicit choice is stored.
    expect(storage.values.get('kestrane-locale')).toBe(options.stored);
  });

  it('loads the chosen table before it finishes, and a failed load fails it', async () => {
    const { i18n } = translator({ language: 'zh-CN' });
    await i18n.init();
    expect(i18n.t('app.openFile')).toBe('在此窗格中打开文件');

    const failing = translator({ language: 'zh', loadChinese: () => Promise.reject(new Error('no chunk')) });
    await expect(failing.i18n.init()).rejects.toThrow('no chunk');
    expect(failing.i18n.t('app.openFile')).toBe('Open a file in this pane');
  });
});

describe('looking texts up', () => {
  it('fills placeholders and picks plural forms in both languages', async () => {
    const { i18n } = translator();
    // The status bar's texts come with the working layout.
    expect(i18n.t('status.words', { count: 1 })).toBe('status.words');
    await i18n.loadParts(['layout']);
    expect(i18n.t('status.words', { count: 1 })).toBe('1 word');
    expect(i18n.t('status.words', { count: 0 })).toBe('0 words');
    expect(i18n.t('status.words', { count: 2 })).toBe('2 words');
    expect(i18n.t('status.words')).toBe('{count} words');
    expect(i18n.t('status.lineCol', { line: 3, col: 7 })).toBe('Ln 3, Col 7');
    await i18n.setLocale('zh-CN');
    expect(i18n.t('status.words', { count: 1 })).toBe('1 字');
    expect(i18n.t('status.lineCol', { line: 3, col: 7 })).toBe('第 3 行，第 7 列');
  });

  it('ignores parameters the text does not name and keeps placeholders without one', async () => {
    const { i18n } = translator();
    await i18n.loadParts(['layout']);
    expect(i18n.t('status.goalProgress', { percent: 40, unused: 'x' })).toBe('40% of {goal}');
    expect(i18n.t('status.goalProgress', { percent: 40, goal: 2000 })).toBe('40% of 2000');
  });

  it('uses a zero form only where one exists, and counts a count that is not a number as 0', async () => {
    const { formatMessage } = await import('./format');
    const withZero = { zero: 'none', one: 'one', other: 'many' };
    expect(formatMessage(withZero, { count: 0 })).toBe('none');
    expect(formatMessage(withZero, { count: '1' })).toBe('none');
    expect(formatMessage({ one: 'one', other: 'many' }, { count: 0 })).toBe('many');
  });

  it('falls back to English, then to the key', async () => {
    const { i18n } = translator({
      loadChinese: async () => {
        const partial: Record<string, unknown> = { ...zhCN };
        delete partial['app.openFile'];
        return partial as typeof zhCN;
      },
    });
    await i18n.setLocale('zh-CN');
    expect(i18n.t('app.openFile')).toBe('Open a file in this pane');
    expect(i18n.t('no.such.key')).toBe('no.such.key');
  });

  it('gives another language with tIn while the current one stays', async () => {
    const { i18n } = translator();
    await i18n.loadParts(['layout']);
    expect(i18n.tIn('zh-CN', 'outline.title')).toBe('OUTLINE');
    await i18n.preloadAll();
    expect(i18n.tIn('zh-CN', 'outline.title')).toBe('大纲');
    expect(i18n.locale).toBe('en');
    expect(i18n.t('outline.title')).toBe('OUTLINE');
  });
});

describe('switching the language', () => {
  it('switches at once, stores the choice and loads the table only once', async () => {
    const { i18n, storage, loadChinese } = translator();
    const switching = i18n.setLocale('zh-CN');
    expect(i18n.locale).toBe('zh-CN');
    expect(storage.values.get('kestrane-locale')).toBe('zh-CN');
    await switching;
    await i18n.setLocale('en');
    await i18n.setLocale('zh-CN');
    expect(loadChinese).toHaveBeenCalledTimes(1);
    expect(i18n.t('app.openFolder')).toBe(zhCN['app.openFolder']);
  });
});

describe('the texts of screens that load on first use', () => {
  // Two parts in both languages, fetched by recorded loaders.
  const partTable = {
    board: {
      en: { 'board.title': 'Board', 'board.cards': { one: '{count} card', other: '{count} cards' } },
      'zh-CN': { 'board.title': '看板', 'board.cards': { one: '{count} 张卡片', other: '{count} 张卡片' } },
    },
    chart: { en: { 'chart.title': 'Chart' }, 'zh-CN': { 'chart.title': '图表' } },
  } as const;

  function withParts(options: { language?: string; failChinese?: string } = {}) {
    const fetched: string[] = [];
    const parts = Object.fromEntries(
      Object.entries(partTable).map(([name, tables]) => [
        name,
        Object.fromEntries(
          Object.entries(tables).map(([code, table]) => [
            code,
            async () => {
              fetched.push(`${name}.${code}`);
              if (code === 'zh-CN' && options.failChinese === name) throw new Error(`no ${name} chunk`);
              return table;
            },
          ]),
        ),
      ]),
    );
    const env: TranslatorEnvironment = {
      storage: () => memoryStorage(),
      systemLanguage: () => options.language ?? 'en-US',
      loaders: { 'zh-CN': async () => zhCN },
      parts,
    };
    return { i18n: new Translator(env), fetched };
  }

  it('shows a part\u2019s key until the part is loaded, then its text in the current language', async () => {
    const { i18n, fetched } = withParts({ language: 'zh-CN' });
    await i18n.init();
    expect(i18n.t('board.title')).toBe('board.title');
    expect(i18n.t('app.openFile')).toBe('在此窗格中打开文件');
    await i18n.loadParts(['board']);
    expect(i18n.t('board.title')).toBe('看板');
    expect(i18n.t('board.cards', { count: 2 })).toBe('2 张卡片');
    expect(i18n.tIn('en', 'board.cards', { count: 1 })).toBe('1 card');
    // Only what was asked for, once, in the current language and English.
    await i18n.loadParts(['board']);
    expect(fetched.sort()).toEqual(['board.en', 'board.zh-CN']);
    expect(i18n.t('chart.title')).toBe('chart.title');
  });

  it('loads the parts asked for in a language switched to before the switch shows texts of it', async () => {
    const { i18n, fetched } = withParts();
    await i18n.init();
    await i18n.loadParts(['board', 'chart']);
    expect(i18n.t('board.title')).toBe('Board');
    expect(fetched.sort()).toEqual(['board.en', 'chart.en']);
    await i18n.setLocale('zh-CN');
    expect(i18n.t('board.title')).toBe('看板');
    expect(i18n.t('chart.title')).toBe('图表');
    expect(i18n.tIn('en', 'chart.title')).toBe('Chart');
  });

  it('loads the texts of a language set directly on the locale, without storing it', async () => {
    const { i18n } = withParts();
    await i18n.init();
    await i18n.loadParts(['board']);
    i18n.locale = 'zh-CN';
    await vi.waitFor(() => expect(i18n.t('board.title')).toBe('看板'));
    expect(i18n.t('app.openFile')).toBe('在此窗格中打开文件');
  });

  it('loads a part in a preloaded language as well, so a later switch finds it', async () => {
    const { i18n, fetched } = withParts();
    await i18n.init();
    await i18n.preloadAll();
    await i18n.loadParts(['chart']);
    await vi.waitFor(() => expect(fetched).toContain('chart.zh-CN'));
    await vi.waitFor(() => expect(i18n.tIn('zh-CN', 'chart.title')).toBe('图表'));
  });

  it('fails the load of a screen whose texts do not arrive, and tries again next time', async () => {
    const { i18n, fetched } = withParts({ language: 'zh-CN', failChinese: 'chart' });
    await i18n.init();
    await expect(i18n.loadParts(['chart'])).rejects.toThrow('no chart chunk');
    // The screen does not render; a lookup meanwhile falls back to English.
    expect(i18n.t('chart.title')).toBe('Chart');
    await expect(i18n.loadParts(['chart'])).rejects.toThrow('no chart chunk');
    expect(fetched.filter((name) => name === 'chart.zh-CN')).toHaveLength(2);
    await expect(i18n.loadParts(['nothing'])).rejects.toThrow('no texts named "nothing"');
  });
});

describe('the tables', () => {
  // The entry's pair and each part's pair, by name.
  const pairs: [string, Record<string, Message>, Record<string, Message>][] = [
    ['entry', en, zhCN],
    ...Object.keys(STRING_PARTS).map((part): [string, Record<string, Message>, Record<string, Message>] => [
      part,
      partTables[`${part}.en`],
      partTables[`${part}.zh-CN`],
    ]),
  ];

  it('exist for every part, in both languages', () => {
    expect(Object.keys(partTables).sort()).toEqual(
      Object.keys(STRING_PARTS)
        .flatMap((part) => [`${part}.en`, `${part}.zh-CN`])
        .sort(),
    );
  });

  it.each(pairs)('%s: have the same keys in the same order', (_name, english, chinese) => {
    expect(Object.keys(chinese)).toEqual(Object.keys(english));
  });

  it('translate every English text into Chinese', () => {
    // Names that read the same in both languages (the program's, the services').
    const sameInBoth = new Set([
      'app.name',
      'canvas.noteFilter',
      'publish.platform.ghost',
      'publish.platform.wordpress_com',
      'publish.platform.medium',
      'settings.imageHosts.provider.imgur',
      'settings.imageHosts.provider.smms',
    ]);
    const forms = (message: unknown): string[] =>
      typeof message === 'string' ? [message] : Object.values(message as object);
    const chinese = /[\u3000-\u303f\u4e00-\u9fff\uff00-\uffef]/;
    const untranslated: string[] = [];
    for (const [name, english, zh] of pairs) {
      for (const key of Object.keys(english)) {
        if (sameInBoth.has(key)) continue;
        const text = zh[key];
        // Missing, the English text again, or a text with no Chinese in it.
        if (
          text === undefined ||
          JSON.stringify(text) === JSON.stringify(english[key]) ||
          forms(text).some((form) => !chinese.test(form))
        ) {
          untranslated.push(`${name}: ${key}`);
        }
      }
    }
    expect(untranslated).toEqual([]);
  });

  it('keep every placeholder of an English text in its Chinese text', () => {
    const placeholders = (message: unknown) =>
      [...JSON.stringify(message).matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();
    for (const [, english, zh] of pairs) {
      for (const key of Object.keys(english)) {
        expect([...new Set(placeholders(zh[key]))], key).toEqual([...new Set(placeholders(english[key]))]);
      }
    }
  });

  it('have an English text for every key the page looks up by a literal', () => {
    const sources = import.meta.glob(['/src/**/*.svelte', '/src/**/*.ts', '!/src/**/*.test.ts'], {
      query: '?raw',
      import: 'default',
      eager: true,
    }) as Record<string, string>;
    const literal = /\bt\(\s*['"]([\w.-]+)['"]/g;
    const otherLanguage = /\btIn\(\s*[^,()]+,\s*['"]([\w.-]+)['"]/g;
    const titleKey = /\b(?:title|label):\s*'([a-z]+\.[\w.]+)'/g;
    const missing: string[] = [];
    let found = 0;
    for (const [file, text] of Object.entries(sources)) {
      for (const pattern of [literal, otherLanguage, titleKey]) {
        for (const [, key] of text.matchAll(pattern)) {
          found++;
          if (!(key in allEnglish)) missing.push(`${file}: ${key}`);
        }
      }
    }
    expect(found).toBeGreaterThan(10);
    expect(missing).toEqual([]);
  });
});
