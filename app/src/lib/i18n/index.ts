import { STRING_PARTS, type StringPart } from './parts';
import { Translator } from './translator.svelte';

export { availableLocales, LOCALE_STORAGE_KEY, Translator } from './translator.svelte';
export type { StringPart } from './parts';
export type { LocaleCode, LocaleInfo, Message, MessageParams } from './types';

/** The page's one translation service. */
export const i18n = new Translator({
  storage: () => localStorage,
  systemLanguage: () => (typeof navigator === 'undefined' ? '' : navigator.language),
  loaders: { 'zh-CN': () => import('./zh-CN').then((module) => module.zhCN) },
  parts: STRING_PARTS,
});

/** Looks a key up in the current locale; see Translator.t. */
export const t = i18n.t;

/** Looks a key up in a given locale; see Translator.tIn. */
export const tIn = i18n.tIn;

/** How long a module that loads on first use may take before its load counts as failed. */
export const LOAD_LIMIT_MS = 15_000;

/**
 * The import of a module that loads on first use, joined with the texts it
 * shows: the returned loader resolves once both are there, so the module
 * never renders a key or a text of another language. Every dynamic import of
 * a screen, panel or flow with texts of its own goes through it. A load that
 * has not come within LOAD_LIMIT_MS fails (short of descriptors, the web
 * engine may lose the request and never answer): called again, the loader
 * asks anew.
 */
export function withStrings<T>(parts: readonly StringPart[], importer: () => Promise<T>): () => Promise<T> {
  return () =>
    Promise.race([
      Promise.all([importer(), i18n.loadParts(parts)]),
      new Promise<never>((_, fail) => setTimeout(fail, LOAD_LIMIT_MS, new Error())),
    ]).then(([module]) => module);
}
