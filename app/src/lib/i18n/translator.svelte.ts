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
}

/**
 * The page's translation service: the current locale, the loaded tables, and
 * lookups that fall back to English and then to the key itself. Lookups read
 * the reactive locale and table cache, so texts on screen follow a switch.
 */
export class Translator {
  #locale = $state<LocaleCode>('en');
  #tables = $state.raw<Partial<Record<LocaleCode, Table>>>({ en });
  #pending = new Map<LocaleCode, Promise<Table>>();
  readonly #env: TranslatorEnvironment;

  constructor(env: TranslatorEnvironment) {
    this.#env = env;
  }

  /** The current locale code. */
  get locale(): LocaleCode {
    return this.#locale;
  }

  set locale(code: LocaleCode) {
    this.#locale = code;
  }

  /** The current locale's table once loaded, else English. */
  get messages(): Table {
    return this.#tables[this.#locale] ?? en;
  }

  /** The text of `key` in the current locale. */
  t = (key: string, params?: MessageParams): string => this.tIn(this.#locale, key, params);

  /** The text of `key` in `code`'s table (English while that table is not loaded). */
  tIn = (code: LocaleCode, key: string, params?: MessageParams): string => {
    const table: Table = this.#tables[code] ?? en;
    const message = table[key] ?? (en as Table)[key] ?? key;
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

  /** Loads every table; the boot starts it without waiting. */
  async preloadAll(): Promise<void> {
    await Promise.all(availableLocales.map((locale) => this.load(locale.code)));
  }

  /** The table of `code`, loaded once and cached; English for a code without a loader. */
  async load(code: LocaleCode): Promise<Table> {
    const cached = this.#tables[code];
    if (cached) return cached;
    const loader = this.#env.loaders[code];
    if (!loader) return en;
    let pending = this.#pending.get(code);
    if (!pending) {
      pending = loader();
      this.#pending.set(code, pending);
      // A failed load may be tried again.
      pending.catch(() => this.#pending.delete(code));
    }
    const table = await pending;
    if (!this.#tables[code]) this.#tables = { ...this.#tables, [code]: table };
    return table;
  }
}
