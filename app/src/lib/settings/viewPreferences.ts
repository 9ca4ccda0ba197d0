// The view preferences the shell keeps in the web view's local storage. All
// windows share that storage and read it when they start; values are text.

/** Local storage as the stores use it; the getter may throw when storage is unavailable. */
export type PreferenceStorage = () => Pick<Storage, 'getItem' | 'setItem'>;

export const pageStorage: PreferenceStorage = () => localStorage;

export const SIDEBAR_WIDTH_KEY = 'kestrane-sidebar-width';
export const RIGHT_PANEL_WIDTH_KEY = 'kestrane-right-panel-width';
export const SPLIT_RATIO_KEY = 'kestrane-split-ratio';
export const EDITOR_SETTINGS_KEY = 'kestrane-settings';
export const ZOOM_KEY = 'kestrane-zoom';

/** A stored size with the range it is clamped to and its default. */
export interface NumberPreference {
  key: string;
  min: number;
  max: number;
  fallback: number;
}

export const SIDEBAR_WIDTH: NumberPreference = { key: SIDEBAR_WIDTH_KEY, min: 160, max: 480, fallback: 240 };
export const RIGHT_PANEL_WIDTH: NumberPreference = { key: RIGHT_PANEL_WIDTH_KEY, min: 180, max: 500, fallback: 280 };
export const SPLIT_RATIO: NumberPreference = { key: SPLIT_RATIO_KEY, min: 0.2, max: 0.8, fallback: 0.5 };
export const ZOOM: NumberPreference = { key: ZOOM_KEY, min: 0.5, max: 2, fallback: 1 };

export function clamp(value: number, min: number, max: number): number {
  return Math.min(max, Math.max(min, value));
}

/** The stored number clamped to its range; the default when absent, not a number or unreadable. */
export function readNumber(preference: NumberPreference, storage: PreferenceStorage = pageStorage): number {
  let text: string | null;
  try {
    text = storage().getItem(preference.key);
  } catch {
    return preference.fallback;
  }
  // Number('') is 0, so an empty value must be caught before parsing.
  const value = text === null || text.trim() === '' ? NaN : Number(text);
  return Number.isFinite(value) ? clamp(value, preference.min, preference.max) : preference.fallback;
}

/** Typography and behaviour of the editor. */
export interface EditorSettings {
  fontFamily: string;
  fontSize: number;
  lineHeight: number;
  maxWidth: number;
  autoSaveMinutes: number;
  indentStyle: number | 'tab';
  highlightMatches: boolean;
  renderImages: boolean;
  /** Keys written by other builds are kept as they are. */
  [other: string]: unknown;
}

export const DEFAULT_EDITOR_SETTINGS: Readonly<EditorSettings> = {
  fontFamily: '"LXGW WenKai Screen", "LXGW WenKai", "Noto Serif SC", Georgia, serif',
  fontSize: 16,
  lineHeight: 1.8,
  maxWidth: 720,
  autoSaveMinutes: 5,
  indentStyle: 4,
  highlightMatches: true,
  renderImages: true,
};

/** The stored editor settings laid over the defaults; the defaults when absent or not a JSON object. */
export function readEditorSettings(storage: PreferenceStorage = pageStorage): EditorSettings {
  try {
    const parsed: unknown = JSON.parse(storage().getItem(EDITOR_SETTINGS_KEY) ?? 'null');
    if (typeof parsed === 'object' && parsed !== null && !Array.isArray(parsed)) {
      return { ...DEFAULT_EDITOR_SETTINGS, ...(parsed as Record<string, unknown>) } as EditorSettings;
    }
  } catch {
    // unreadable storage or invalid JSON: the defaults
  }
  return { ...DEFAULT_EDITOR_SETTINGS };
}
