import { ZOOM_USER_SET_KEY, applyZoom, normaliseZoom } from '../../lib/zoom/zoom';
import { LIGHT_THEME, applyTheme, loadThemeId, resolveTheme, saveThemeId, type Theme } from '../../lib/themes';
import {
  DEFAULT_EDITOR_SETTINGS,
  EDITOR_SETTINGS_KEY,
  RIGHT_PANEL_WIDTH,
  SIDEBAR_WIDTH,
  SPLIT_RATIO,
  ZOOM,
  ZOOM_KEY,
  clamp,
  pageStorage,
  readEditorSettings,
  readNumber,
  type EditorSettings,
  type NumberPreference,
  type PreferenceStorage,
} from '../../lib/settings/viewPreferences';
import type { RightPanelId } from '../../lib/layout/rightPanel';

export type { RightPanelId };

/** What the store needs from the page; tests replace it. */
export interface UiStoreEnvironment {
  storage: PreferenceStorage;
  /** Puts a theme on the page and tells the back end (themes' applyTheme). */
  applyTheme(theme: Theme): void;
  /** The element that carries the page's style variables. */
  root(): HTMLElement;
  prefersDark(): boolean;
}

const pageEnvironment: UiStoreEnvironment = {
  storage: pageStorage,
  applyTheme: (theme) => applyTheme(theme),
  root: () => document.documentElement,
  prefersDark: () => typeof matchMedia === 'function' && matchMedia('(prefers-color-scheme: dark)').matches,
};

/**
 * The window's layout and appearance: visible areas and their sizes, zen
 * mode, the settings dialog, editor typography, zoom and theme. Visibility
 * starts from the defaults in every window; sizes, editor settings, zoom and
 * theme come from local storage and are written back at once.
 */
export class UiStore {
  sidebarVisible = $state(true);
  outlineVisible = $state(false);
  activeRightPanel = $state<RightPanelId | null>(null);
  zenMode = $state(false);
  settingsOpen = $state(false);
  /** The section the settings screen opens at next, when one was asked for. */
  settingsSection = $state<string | null>(null);
  sidebarFileDragActive = $state(false);
  #sidebarWidth = $state(SIDEBAR_WIDTH.fallback);
  #rightPanelWidth = $state(RIGHT_PANEL_WIDTH.fallback);
  #splitRatio = $state(SPLIT_RATIO.fallback);
  #zoomLevel = $state(ZOOM.fallback);
  #editorSettings = $state.raw<EditorSettings>(DEFAULT_EDITOR_SETTINGS);
  #themeId = $state('system');
  #currentTheme = $state.raw<Theme>(LIGHT_THEME);
  readonly #env: UiStoreEnvironment;

  constructor(env: UiStoreEnvironment = pageEnvironment) {
    this.#env = env;
    this.#sidebarWidth = readNumber(SIDEBAR_WIDTH, env.storage);
    this.#rightPanelWidth = readNumber(RIGHT_PANEL_WIDTH, env.storage);
    this.#splitRatio = readNumber(SPLIT_RATIO, env.storage);
    this.#zoomLevel = readNumber(ZOOM, env.storage);
    this.#editorSettings = readEditorSettings(env.storage);
    this.#themeId = loadThemeId(env.storage);
    this.#currentTheme = resolveTheme(this.#themeId, env.prefersDark, env.storage);
  }

  get sidebarWidth(): number {
    return this.#sidebarWidth;
  }
  get rightPanelWidth(): number {
    return this.#rightPanelWidth;
  }
  get splitRatio(): number {
    return this.#splitRatio;
  }
  get zoomLevel(): number {
    return this.#zoomLevel;
  }
  get editorSettings(): EditorSettings {
    return this.#editorSettings;
  }
  get themeId(): string {
    return this.#themeId;
  }
  get currentTheme(): Theme {
    return this.#currentTheme;
  }
  get draftVisible(): boolean {
    return this.activeRightPanel === 'draft';
  }
  get snapshotVisible(): boolean {
    return this.activeRightPanel === 'snapshot';
  }
  get statsVisible(): boolean {
    return this.activeRightPanel === 'stats';
  }
  get templateVisible(): boolean {
    return this.activeRightPanel === 'template';
  }

  toggleSidebar = (): void => {
    this.sidebarVisible = !this.sidebarVisible;
  };
  toggleOutline = (): void => {
    this.outlineVisible = !this.outlineVisible;
  };
  toggleZen = (): void => {
    this.zenMode = !this.zenMode;
  };
  toggleSettings = (): void => {
    this.settingsOpen = !this.settingsOpen;
  };
  /** Opens the settings screen at `section` (a section id, such as "plugin:ai-talk"). */
  openSettingsAt = (section: string): void => {
    this.settingsSection = section;
    this.settingsOpen = true;
  };
  /** The section asked for, once: the screen opens there and later openings start as usual. */
  takeSettingsSection = (): string | null => {
    const section = this.settingsSection;
    this.settingsSection = null;
    return section;
  };

  /** Opens `panel`, closing the other built-in right panel, or closes it when it is the open one. */
  toggleRightPanel = (panel: RightPanelId): void => {
    this.activeRightPanel = this.activeRightPanel === panel ? null : panel;
  };
  toggleDraft = (): void => this.toggleRightPanel('draft');
  toggleSnapshot = (): void => this.toggleRightPanel('snapshot');
  toggleStats = (): void => this.toggleRightPanel('stats');
  toggleTemplate = (): void => this.toggleRightPanel('template');

  #store(preference: NumberPreference, value: number): number {
    const clamped = clamp(value, preference.min, preference.max);
    this.#env.storage().setItem(preference.key, String(clamped));
    return clamped;
  }

  setSidebarWidth = (px: number): void => {
    this.#sidebarWidth = this.#store(SIDEBAR_WIDTH, px);
  };
  setRightPanelWidth = (px: number): void => {
    this.#rightPanelWidth = this.#store(RIGHT_PANEL_WIDTH, px);
  };
  setSplitRatio = (ratio: number): void => {
    this.#splitRatio = this.#store(SPLIT_RATIO, ratio);
  };

  /** Scales the whole page; every change is stored, and one the writer asked for is marked so. */
  setZoom = (level: number, byUser = false): void => {
    const zoom = normaliseZoom(level);
    this.#zoomLevel = zoom;
    applyZoom(this.#env.root(), zoom);
    try {
      const storage = this.#env.storage();
      storage.setItem(ZOOM_KEY, String(zoom));
      if (byUser) storage.setItem(ZOOM_USER_SET_KEY, '1');
    } catch (error) {
      console.warn('[zoom] could not store the zoom:', error);
    }
  };
  zoomIn = (): void => this.setZoom(Math.min(this.#zoomLevel + 0.1, 2), true);
  zoomOut = (): void => this.setZoom(Math.max(this.#zoomLevel - 0.1, 0.5), true);
  resetZoom = (): void => this.setZoom(1, true);

  /** Chooses a theme: stores the id, then applies what it resolves to. */
  setTheme = (id: string): void => {
    this.#themeId = id;
    this.#currentTheme = resolveTheme(id, this.#env.prefersDark, this.#env.storage);
    saveThemeId(id, this.#env.storage);
    this.#env.applyTheme(this.#currentTheme);
  };

  /** Applies the current theme again (start-up, or a change of the system's preference). */
  applyCurrentTheme = (): void => {
    this.#env.applyTheme(this.#currentTheme);
  };

  /** While "system" is chosen, follows the system's light or dark preference. Returns the removal. */
  followSystemTheme = (query: MediaQueryList): (() => void) => {
    const onChange = () => {
      if (this.#themeId !== 'system') return;
      this.#currentTheme = resolveTheme('system', this.#env.prefersDark, this.#env.storage);
      this.#env.applyTheme(this.#currentTheme);
    };
    query.addEventListener('change', onChange);
    return () => query.removeEventListener('change', onChange);
  };

  /** Merges `changes` over the editor settings, applies them and stores the whole record. */
  updateEditorSettings = (changes: Partial<EditorSettings>): void => {
    this.#editorSettings = { ...this.#editorSettings, ...changes };
    this.applyEditorSettings();
    this.#env.storage().setItem(EDITOR_SETTINGS_KEY, JSON.stringify(this.#editorSettings));
  };

  /** Takes the editor settings and theme that another window stored meanwhile. */
  reloadDevicePreferences = (): void => {
    this.#editorSettings = readEditorSettings(this.#env.storage);
    this.applyEditorSettings();
    this.#themeId = loadThemeId(this.#env.storage);
    this.#currentTheme = resolveTheme(this.#themeId, this.#env.prefersDark, this.#env.storage);
    this.#env.applyTheme(this.#currentTheme);
  };

  /** Hands the editor's typography to its styles through root variables. */
  applyEditorSettings = (): void => {
    const style = this.#env.root().style;
    const settings = this.#editorSettings;
    style.setProperty('--kestrane-editor-font', settings.fontFamily);
    style.setProperty('--kestrane-editor-font-size', `${settings.fontSize}px`);
    style.setProperty('--kestrane-editor-line-height', String(settings.lineHeight));
    style.setProperty('--kestrane-editor-max-width', `${settings.maxWidth}px`);
  };
}
