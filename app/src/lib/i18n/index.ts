import { Translator } from './translator.svelte';

export { availableLocales, LOCALE_STORAGE_KEY, Translator } from './translator.svelte';
export type { LocaleCode, LocaleInfo, Message, MessageParams } from './types';

/** The page's one translation service. */
export const i18n = new Translator({
  storage: () => localStorage,
  systemLanguage: () => (typeof navigator === 'undefined' ? '' : navigator.language),
  loaders: { 'zh-CN': () => import('./zh-CN').then((module) => module.zhCN) },
});

/** Looks a key up in the current locale; see Translator.t. */
export const t = i18n.t;

/** Looks a key up in a given locale; see Translator.tIn. */
export const tIn = i18n.tIn;
