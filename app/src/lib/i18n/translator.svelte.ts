import { untrack } from 'svelte';

import { en } from './en';
import { formatMessage } from './format';
import type { LocaleCode, LocaleInfo, Message, MessageParams } from './types';

type Table = Readonly<Record<string, Message>>;

/** The interface languages, in the order the language selector lists them. */
export const availableLocales: readonly LocaleInfo[] = [
  { code: 'en', name: 'English', nativeName: 'English' },
  { code: 'zh-CN', name: 'Chinese (Simplified)', nativeName: '简体中文' },
];

/** Local-storage key of the language the writer chose. */
export const LOCALE_STORAGE_KEY = 'kestrane-locale';

function isLocaleCode(value: unknown): value is LocaleCode {
  return availableLocales.some((locale) => locale.code === value);
}

/** What the translator reads from its surroundings; tests pass their own. */
export interface TranslatorEnvironment {
  /** The page's local storage; may throw when storage is unavailable. */
  storage(): Pick<Storage, 'getItem' | 'setItem'>;
  /** The language the web view reports (navigator.language). */
  systemLanguage(): string;
  /** Loaders of the tables that are not part of the entry module. */
  loaders: Partial<Record<LocaleCode, () => Promise<Table>>>;
  /** Loaders of the tables of the screens that load on first use, by part and language. */
  parts?: Readonly<Record<string, Partial<Record<LocaleCode, () => Promise<Table>>>>>;
}

/**
 * The page's translation service: the current locale, the loaded tables, and
 * lookups that fall back to English and then to the key itself. Lookups read
 * the reactive locale and table cache, so texts on screen follow a switch.
 *
 * A language's texts are its entry table and the tables of the parts loaded
 * so far: a screen that loads on first use asks for its parts (`loadParts`)
 * before it renders, and a part once asked for is loaded in every language
 * the page switches to.
 */
export class Translator {
  #locale = $state<LocaleCode>('en');
  /** Per language, its entry table merged with its loaded parts; present once the entry table is loaded. */
  #tables: Partial<Record<LocaleCode, Table>> = { en };
  /**
   * Per language, a count that moves whenever its merged table is replaced. A
   * lookup follows the counts of the languages it reads, so a text on screen
   * is not worked out again when a table it never reads arrives (the other
   * language, preloaded for a switch).
   */
  #revisions = $state<Record<LocaleCode, number>>({ en: 0, 'zh-CN': 0 });
  #entry: Partial<Record<LocaleCode, Table>> = { en };
  #parts = new Map<LocaleCode, Map<string, Table>>();
  /** The parts asked for so far, in the order asked. */
  #wanted = new Set<string>();
  #pending = new Map<string, Promise<Table>>();
  /** How many parts each language's merged table holds. */
  #mergedParts = new Map<LocaleCode, number>([['en', 0]]);
  readonly #env: TranslatorEnvironment;

  constructor(env: TranslatorEnvironment) {
    this.#env = env;
  }

  /** The current locale code. */
  get locale(): LocaleCode {
    return this.#locale;
  }

  /** Switches at once (storing nothing) and loads the language's texts without waiting. */
  set locale(code: LocaleCode) {
    this.#locale = code;
    this.load(code).catch(() => {});
  }

  get #english(): Table {
    return this.#table('en') ?? en;
  }

  /** The merged table of `code` when loaded; the caller follows its replacements. */
  #table(code: LocaleCode): Table | undefined {
    void this.#revisions[code];
    return this.#tables[code];
  }

  /** The text of `key` in the current locale. */
  t = (key: string, params?: MessageParams): string => this.tIn(this.#locale, key, params);

  /** The text of `key` in `code`'s table (English while that table is not loaded). */
  tIn = (code: LocaleCode, key: string, params?: MessageParams): string => {
    const english = this.#english;
    const table: Table = this.#table(code) ?? english;
    const message = table[key] ?? english[key] ?? key;
    return formatMessage(message, params);
  };

  /** Chooses the start-up locale (stored choice, else the system language) and loads its table. */
  async init(): Promise<void> {
    let stored: string | null = null;
    try {
      stored = this.#env.storage().getItem(LOCALE_STORAGE_KEY);
    } catch {
      // unreadable storage counts as no choice
    }
    if (isLocaleCode(stored)) {
      this.#locale = stored;
    } else if (this.#env.systemLanguage().toLowerCase().startsWith('zh')) {
      // Any Chinese variant gets the one Chinese table; the guess is not stored.
      this.#locale = 'zh-CN';
    }
    await this.load(this.#locale);
  }

  /** Switches at once, stores the choice, then loads the table. */
  async setLocale(code: LocaleCode): Promise<void> {
    this.#locale = code;
    this.#env.storage().setItem(LOCALE_STORAGE_KEY, code);
    await this.load(code);
  }

  /** Loads every language's entry table (and the parts asked for); the boot starts it without waiting. */
  async preloadAll(): Promise<void> {
    await Promise.all(availableLocales.map((locale) => this.load(locale.code)));
  }

  /**
   * Loads the tables of `parts` in English and the current language, and
   * resolves once their texts can be looked up. Languages whose entry table
   * is loaded as well (preloaded for a switch) get them too, without waiting.
   */
  loadParts(parts: readonly string[]): Promise<void> {
    // Screens ask from markup and effects: that must not make them depend on the language.
    return untrack(() => this.#loadParts(parts));
  }

  async #loadParts(parts: readonly string[]): Promise<void> {
    for (const part of parts) {
      if (!this.#env.parts?.[part]) throw new Error(`no texts named "${part}"`);
      this.#wanted.add(part);
    }
    const now = new Set<LocaleCode>(['en', this.#locale]);
    for (const locale of availableLocales) {
      // A failed load is tried again by the next switch or screen.
      if (!now.has(locale.code) && this.#entry[locale.code]) this.load(locale.code).catch(() => {});
    }
    await Promise.all([...now].map((code) => this.load(code)));
  }

  /**
   * The texts of `code`: its entry table and every part asked for, loaded
   * once and cached; English for a code without a loader. They are merged in
   * one step, so a language never shows up half loaded.
   */
  async load(code: LocaleCode): Promise<Table> {
    if (code !== 'en' && !this.#env.loaders[code]) return this.#english;
    const parts = [...this.#wanted];
    const [entry, ...loaded] = await Promise.all([
      this.#entry[code] ?? this.#fetch(code, null),
      ...parts.map((part) => this.#parts.get(code)?.get(part) ?? this.#fetch(code, part)),
    ]);
    this.#entry[code] ??= entry;
    const own = this.#parts.get(code) ?? new Map<string, Table>();
    this.#parts.set(code, own);
    parts.forEach((part, index) => own.set(part, loaded[index]));
    if (!this.#tables[code] || this.#mergedParts.get(code) !== own.size) {
      this.#tables = { ...this.#tables, [code]: Object.assign({}, this.#entry[code], ...own.values()) };
      this.#mergedParts.set(code, own.size);
      this.#revisions[code]++;
    }
    // Merged just now or before.
    return this.#tables[code]!;
  }

  /** Fetches one table (an entry table when `part` is null) once; a failed fetch may be tried again. */
  #fetch(code: LocaleCode, part: string | null): Promise<Table> {
    const loader = part === null ? this.#env.loaders[code] : this.#env.parts?.[part]?.[code];
    if (!loader) return Promise.resolve({});
    const id = `${code} ${part ?? ''}`;
    let pending = this.#pending.get(id);
    if (!pending) {
      pending = loader();
      this.#pending.set(id, pending);
      pending.catch(() => this.#pending.delete(id));
    }
    return pending;
  }
}
