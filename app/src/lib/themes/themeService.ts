import { commands } from '../ipc/bindings';
import { isCssColour } from './colour';
import { BUILT_IN_THEMES, LIGHT_THEME, THEME_VARIABLES, type Theme } from './theme';

/** Local-storage keys of the chosen theme and the imported themes (also read by the pre-paint script). */
export const THEME_STORAGE_KEY = 'kestrane-theme';
export const CUSTOM_THEMES_STORAGE_KEY = 'kestrane-custom-themes';

/** The page's storage as the theme service uses it; may throw when storage is unavailable. */
export type ThemeStorage = Pick<Storage, 'getItem' | 'setItem'>;

const pageStorage = (): ThemeStorage => localStorage;

/** The chosen theme id; "system" when none is stored or storage fails. */
export function loadThemeId(storage: () => ThemeStorage = pageStorage): string {
  try {
    return storage().getItem(THEME_STORAGE_KEY) || 'system';
  } catch {
    return 'system';
  }
}

export function saveThemeId(id: string, storage: () => ThemeStorage = pageStorage): void {
  storage().setItem(THEME_STORAGE_KEY, id);
}

// Stored themes are read back as untrusted data (another window, an older
// build or a hand edit may have written them): a record needs a text id and
// name, and keeps only known variables whose values are plain colours. A
// variable that is missing takes the light theme's value, so applying the
// theme never leaves the previous theme's colour behind.
function sanitizeTheme(value: unknown): Theme | undefined {
  if (typeof value !== 'object' || value === null) return undefined;
  const record = value as Record<string, unknown>;
  if (typeof record.id !== 'string' || typeof record.name !== 'string') return undefined;
  const stored =
    typeof record.vars === 'object' && record.vars !== null ? (record.vars as Record<string, unknown>) : {};
  const vars: Record<string, string> = {};
  for (const name of THEME_VARIABLES) {
    const colour = stored[name];
    vars[name] = typeof colour === 'string' && isCssColour(colour) ? colour.trim() : LIGHT_THEME.vars[name];
  }
  return { id: record.id, name: record.name, dark: record.dark === true, vars };
}

/** The imported themes in stored order; an empty list on any failure. */
export function loadCustomThemes(storage: () => ThemeStorage = pageStorage): Theme[] {
  try {
    const parsed: unknown = JSON.parse(storage().getItem(CUSTOM_THEMES_STORAGE_KEY) ?? '[]');
    if (!Array.isArray(parsed)) return [];
    return parsed.map(sanitizeTheme).filter((theme): theme is Theme => theme !== undefined);
  } catch {
    return [];
  }
}

export function saveCustomThemes(themes: readonly Theme[], storage: () => ThemeStorage = pageStorage): void {
  storage().setItem(CUSTOM_THEMES_STORAGE_KEY, JSON.stringify(themes));
}

/** Appends `theme` to the imported themes (a second theme with the same id is kept too). */
export function addCustomTheme(theme: Theme, storage: () => ThemeStorage = pageStorage): Theme {
  saveCustomThemes([...loadCustomThemes(storage), theme], storage);
  return theme;
}

/** Drops every imported theme with this id. */
export function removeCustomTheme(id: string, storage: () => ThemeStorage = pageStorage): void {
  saveCustomThemes(
    loadCustomThemes(storage).filter((theme) => theme.id !== id),
    storage,
  );
}

/** The built-in theme of this id, else the first imported one. */
export function findTheme(id: string, storage: () => ThemeStorage = pageStorage): Theme | undefined {
  return BUILT_IN_THEMES.find((theme) => theme.id === id) ?? loadCustomThemes(storage).find((theme) => theme.id === id);
}

/** Whether the system asks for dark colours. */
export function systemPrefersDark(): boolean {
  return typeof matchMedia === 'function' && matchMedia('(prefers-color-scheme: dark)').matches;
}

/** The theme an id stands for: "system" follows the system's preference; an unknown id is "light". */
export function resolveTheme(
  id: string,
  prefersDark: () => boolean = systemPrefersDark,
  storage: () => ThemeStorage = pageStorage,
): Theme {
  if (id === 'system') return prefersDark() ? BUILT_IN_THEMES[1] : LIGHT_THEME;
  return findTheme(id, storage) ?? LIGHT_THEME;
}

/** The variables derived from a theme's colours. */
export function derivedVariables(theme: Theme): Record<string, string> {
  const accent = theme.vars['--kestrane-accent'];
  const secondary = theme.vars['--kestrane-bg-secondary'];
  return {
    '--kestrane-accent-soft': `color-mix(in srgb, ${accent} 10%, transparent)`,
    '--kestrane-sidebar-bg': secondary,
    '--kestrane-sidebar-text': theme.vars['--kestrane-text'],
    '--kestrane-sidebar-hover': `color-mix(in srgb, ${accent} 8%, ${secondary})`,
    '--kestrane-sidebar-active': `color-mix(in srgb, ${accent} 14%, ${secondary})`,
    '--kestrane-editor-bg': theme.vars['--kestrane-bg'],
  };
}

function reportAppearance(dark: boolean): void {
  commands.setWindowAppearance(dark).catch(() => {});
}

/**
 * Puts a theme on the page: its variables and the derived ones on the root,
 * the root's colour scheme, and the window's appearance to the back end
 * (neither awaited nor checked).
 */
export function applyTheme(
  theme: Theme,
  root: HTMLElement = document.documentElement,
  report: (dark: boolean) => void = reportAppearance,
): void {
  for (const [name, value] of Object.entries(theme.vars)) root.style.setProperty(name, value);
  for (const [name, value] of Object.entries(derivedVariables(theme))) root.style.setProperty(name, value);
  // The pre-paint script coloured the root directly for the first frame; from
  // now on the style sheet's var(--kestrane-bg) must decide, or a later theme
  // switch would keep the first theme's background.
  root.style.removeProperty('background');
  root.style.colorScheme = theme.dark ? 'dark' : 'light';
  report(theme.dark);
}

/** A ":root" block with the theme's variables, for the head of an exported document. */
export function themeToCss(theme: Theme): string {
  const lines = Object.entries(theme.vars)
    .filter(([name, value]) => /^--[\w-]+$/.test(name) && isCssColour(value))
    .map(([name, value]) => `  ${name}: ${value};`);
  return [':root {', ...lines, '}'].join('\n');
}
