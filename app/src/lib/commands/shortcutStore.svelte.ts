import { en } from '../i18n/en';
import { ALL_COMMAND_IDS, APP_COMMAND_IDS, DEFAULT_SHORTCUTS, type ShortcutDefault } from './shortcuts';

export const SHORTCUTS_STORAGE_KEY = 'kestrane-shortcuts';

function englishOrLastPart(key: string): string {
  const text = (en as Record<string, unknown>)[key];
  return typeof text === 'string' ? text : (key.split('.').pop() ?? key);
}

type Storage = () => Pick<globalThis.Storage, 'getItem' | 'setItem'>;

function readOverrides(storage: Storage): Record<string, string> {
  try {
    const parsed: unknown = JSON.parse(storage().getItem(SHORTCUTS_STORAGE_KEY) ?? '{}');
    if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return {};
    return Object.fromEntries(Object.entries(parsed).filter(([, value]) => typeof value === 'string')) as Record<
      string,
      string
    >;
  } catch {
    return {};
  }
}

/**
 * The key of every command: the fixed defaults under the writer's overrides,
 * which all windows share through local storage and read when they start.
 */
export class ShortcutStore {
  readonly defaults: readonly ShortcutDefault[] = DEFAULT_SHORTCUTS;
  readonly allCommandIds = ALL_COMMAND_IDS;
  readonly appCommandIds = APP_COMMAND_IDS;
  /** The id whose new key the settings screen is recording; the key handler stands aside meanwhile. */
  recording = $state<string | null>(null);
  #overrides = $state<Record<string, string>>({});
  #translate = $state.raw<((key: string) => string) | null>(null);
  readonly #storage: Storage;

  constructor(storage: Storage = () => localStorage) {
    this.#storage = storage;
    this.#overrides = readOverrides(storage);
  }

  /** The override (empty means none), else the default, else empty. */
  get(id: string): string {
    if (Object.hasOwn(this.#overrides, id)) return this.#overrides[id];
    return this.defaults.find((d) => d.id === id)?.shortcut ?? '';
  }

  isCustomized(id: string): boolean {
    return Object.hasOwn(this.#overrides, id);
  }

  set(id: string, shortcut: string): void {
    this.#overrides = { ...this.#overrides, [id]: shortcut };
    this.#write();
  }

  reset(id: string): void {
    const { [id]: _dropped, ...rest } = this.#overrides;
    this.#overrides = rest;
    this.#write();
  }

  resetAll(): void {
    this.#overrides = {};
    this.#write();
  }

  /** The root hands over its translation function when it mounts. */
  useTranslation(translate: (key: string) => string): void {
    this.#translate = translate;
  }

  /** id -> label of every table id. */
  get labels(): Record<string, string> {
    const translate = this.#translate ?? englishOrLastPart;
    return Object.fromEntries(this.defaults.map((d) => [d.id, translate(d.labelKey)]));
  }

  #write(): void {
    try {
      this.#storage().setItem(SHORTCUTS_STORAGE_KEY, JSON.stringify(this.#overrides));
    } catch (error) {
      console.warn('[shortcuts] could not store the shortcuts:', error);
    }
  }
}

export const shortcutStore = new ShortcutStore();
