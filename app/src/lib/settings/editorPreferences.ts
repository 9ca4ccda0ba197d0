// The choices of the settings screen's Editor section and the ranges its
// number fields keep to. A typed value outside its range is clamped, and the
// screen says so, so nothing out of range is ever stored.

import type { EditorSettings } from './viewPreferences';

/** A font choice: its label and the font list stored as `fontFamily`. */
export interface FontChoice {
  /** The font's own name; `labelKey` translates a label that is no font's name. */
  label: string;
  labelKey?: 'settings.fontSystemSerif' | 'settings.fontSystemSans';
  families: readonly string[];
}

/** The six font choices, in the order the screen lists them. */
export const FONT_CHOICES: readonly FontChoice[] = [
  { label: 'LXGW WenKai', families: ['LXGW WenKai', 'Noto Serif SC', 'Georgia', 'serif'] },
  { label: 'Noto Serif SC', families: ['Noto Serif SC', 'Georgia', 'serif'] },
  { label: 'System Serif', labelKey: 'settings.fontSystemSerif', families: ['Georgia', 'Times New Roman', 'serif'] },
  {
    label: 'System Sans',
    labelKey: 'settings.fontSystemSans',
    families: ['-apple-system', 'BlinkMacSystemFont', 'Segoe UI', 'Roboto', 'sans-serif'],
  },
  { label: 'Source Han Serif', families: ['Source Han Serif SC', 'Noto Serif SC', 'Georgia', 'serif'] },
  { label: 'PingFang SC', families: ['PingFang SC', 'Hiragino Sans GB', 'Microsoft YaHei', 'sans-serif'] },
];

/** A style-sheet font-family value: names with a space in double quotes. */
export function fontFamilyValue(families: readonly string[]): string {
  return families.map((name) => (name.includes(' ') ? `"${name}"` : name)).join(', ');
}

export const FONT_SIZES = [13, 14, 15, 16, 17, 18, 20, 22, 24] as const;
export const LINE_HEIGHTS = [1.4, 1.5, 1.6, 1.8, 2, 2.2] as const;
export const AUTO_SAVE_CHOICES = [
  { minutes: 0, key: 'settings.autoSave.off' },
  { minutes: 1, key: 'settings.autoSave.1min' },
  { minutes: 2, key: 'settings.autoSave.2min' },
  { minutes: 5, key: 'settings.autoSave.5min' },
  { minutes: 10, key: 'settings.autoSave.10min' },
] as const;
export const INDENT_CHOICES = [
  { value: 2, key: 'settings.indent.2spaces' },
  { value: 4, key: 'settings.indent.4spaces' },
  { value: 8, key: 'settings.indent.8spaces' },
  { value: 'tab', key: 'settings.indent.tab' },
] as const;

/** The preset file-name templates, in the order the screen lists them. */
export const TEMPLATE_PRESETS = [
  '{title}',
  '第{N}章-{title}',
  '第{N}章',
  '第{CN}章',
  'Untitled {N}',
  'Chapter {N}',
  'Chapter {rN}',
  '{N}-{title}',
  '{2N}-{title}',
  '{3N}-{title}',
  '{date:YYMMDD}-{N}',
  '{date:YYYYMMDD}-{title}',
] as const;

/** A number field's range; the slider of the width stops at `sliderMax`. */
export interface NumberRange {
  min: number;
  max: number;
  step: number;
}

export const WIDTH_RANGE: NumberRange & { sliderMax: number } = { min: 480, max: 9999, step: 20, sliderMax: 1600 };
export const SIDEBAR_FONT_RANGE: NumberRange = { min: 12, max: 18, step: 1 };

/** What a typed number becomes: rounded and kept in range; `clamped` tells that it differs from what was typed. */
export interface KeptNumber {
  value: number;
  clamped: boolean;
}

/** A typed value rounded and kept in `range`; undefined for text that is no number (nothing is stored then). */
export function keepInRange(typed: string | number, range: NumberRange): KeptNumber | undefined {
  const raw = typeof typed === 'number' ? typed : typed.trim() === '' ? NaN : Number(typed);
  if (!Number.isFinite(raw)) return undefined;
  const rounded = Math.round(raw);
  const value = Math.min(range.max, Math.max(range.min, rounded));
  return { value, clamped: value !== rounded };
}

/**
 * An editor-settings change as it may be stored: sizes, line heights,
 * auto-save minutes and indents from their choices, the width kept in its
 * range. A value that fits none of its choices is left out.
 */
export function sanitizeEditorChange(change: Partial<EditorSettings>): Partial<EditorSettings> {
  const kept: Partial<EditorSettings> = {};
  if (change.fontFamily !== undefined && FONT_CHOICES.some((c) => fontFamilyValue(c.families) === change.fontFamily)) {
    kept.fontFamily = change.fontFamily;
  }
  if ((FONT_SIZES as readonly number[]).includes(change.fontSize as number)) kept.fontSize = change.fontSize;
  if ((LINE_HEIGHTS as readonly number[]).includes(change.lineHeight as number)) kept.lineHeight = change.lineHeight;
  if (AUTO_SAVE_CHOICES.some((c) => c.minutes === change.autoSaveMinutes))
    kept.autoSaveMinutes = change.autoSaveMinutes;
  if (INDENT_CHOICES.some((c) => c.value === change.indentStyle)) kept.indentStyle = change.indentStyle;
  if (change.maxWidth !== undefined) {
    const width = keepInRange(change.maxWidth, WIDTH_RANGE);
    if (width) kept.maxWidth = width.value;
  }
  if (typeof change.highlightMatches === 'boolean') kept.highlightMatches = change.highlightMatches;
  if (typeof change.renderImages === 'boolean') kept.renderImages = change.renderImages;
  return kept;
}
