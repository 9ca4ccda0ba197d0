import { flushSync } from 'svelte';
import { describe, expect, it } from 'vitest';

import { Translator } from './translator.svelte';

describe('asking for a screen\u2019s texts from a reactive place', () => {
  it('does not make that place follow the language (a screen loaded in markup is not loaded again on a switch)', async () => {
    const i18n = new Translator({
      storage: () => ({ getItem: () => null, setItem: () => {} }),
      systemLanguage: () => 'en',
      loaders: { 'zh-CN': async () => ({}) },
      parts: {
        board: { en: async () => ({ 'board.title': 'Board' }), 'zh-CN': async () => ({ 'board.title': '看板' }) },
      },
    });
    let runs = 0;
    const stop = $effect.root(() => {
      $effect(() => {
        runs++;
        void i18n.loadParts(['board']);
      });
    });
    flushSync();
    await i18n.setLocale('zh-CN');
    flushSync();
    expect(runs).toBe(1);
    expect(i18n.t('board.title')).toBe('看板');
    stop();
  });
});

describe('texts on screen follow the tables they read', () => {
  function translator() {
    return new Translator({
      storage: () => ({ getItem: () => null, setItem: () => {} }),
      systemLanguage: () => 'en',
      loaders: { 'zh-CN': async () => ({ 'app.name': '红隼' }) },
      parts: {
        board: { en: async () => ({ 'board.title': 'Board' }), 'zh-CN': async () => ({ 'board.title': '看板' }) },
      },
    });
  }

  it('are not worked out again when another language is preloaded, and are when their own table or language changes', async () => {
    const i18n = translator();
    await i18n.init();
    const shown: string[] = [];
    const stop = $effect.root(() => {
      $effect(() => {
        shown.push(i18n.t('board.title'));
      });
    });
    flushSync();
    await i18n.preloadAll();
    await i18n.loadParts(['board']);
    flushSync();
    // The Chinese table (and its board part) arrived meanwhile: only the English part's arrival counts.
    expect(shown).toEqual(['board.title', 'Board']);
    await i18n.setLocale('zh-CN');
    flushSync();
    expect(shown).toEqual(['board.title', 'Board', '看板']);
    stop();
  });
});
