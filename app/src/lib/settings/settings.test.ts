// @vitest-environment node
import { describe, expect, it } from 'vitest';

import { formatMessage } from '../i18n/format';
import type { Message } from '../i18n/types';
import { allChinese as zhCN, allEnglish as en } from '../i18n/testing/tables';
import { displayShortcut } from '../shortcuts/display';
import {
  FONT_CHOICES,
  fontFamilyValue,
  keepInRange,
  sanitizeEditorChange,
  SIDEBAR_FONT_RANGE,
  WIDTH_RANGE,
} from './editorPreferences';
import { searchSettings } from './sections';

const english = (key: string) => formatMessage((en as Record<string, Message>)[key] ?? key);
const chinese = (key: string) => formatMessage((zhCN as Record<string, Message>)[key] ?? key);
const ids = (query: string, t = english) =>
  searchSettings(query, t).map((g) => [g.section, g.entries.map((e) => e.id)]);

describe('searching settings', () => {
  it.each([
    ['sidebar font', [['editor', ['editor.sidebarFontSize']]]],
    ['  SIDEBAR   Font ', [['editor', ['editor.sidebarFontSize']]]],
    ['truncating', [['editor', ['editor.sidebarWrapFileNames']]]],
    ['webdav', [['sync', ['sync.list']]]],
    ['ai-agent', [['plugin:ai-agent', ['plugin:ai-agent']]]],
    ['plugin settings talk', [['plugin:ai-talk', ['plugin:ai-talk']]]],
    ['api key', [['plugin:ai-talk', ['plugin:ai-talk']]]],
    ['claude', [['plugin:ai-agent', ['plugin:ai-agent']]]],
    ['nothing like this', []],
    ['   ', []],
  ])('%j finds %j', (query, expected) => {
    expect(ids(query)).toEqual(expected);
  });

  it('matches the translated texts of the current language and keywords in both', () => {
    expect(ids('侧边栏 字号', chinese)).toEqual([['editor', ['editor.sidebarFontSize']]]);
    expect(ids('主题', chinese)[0]).toEqual(['theme', ['theme.mode', 'theme.importTypora']]);
    expect(ids('深色')).toEqual([['theme', ['theme.mode']]]);
  });

  it('groups results by section in index order', () => {
    expect(ids('s').map(([section]) => section)).toEqual([
      'editor',
      'theme',
      'shortcuts',
      'templates',
      'plugins',
      'image-hosts',
      'publish',
      'sync',
      'plugin:ai-talk',
      'plugin:ai-agent',
    ]);
  });
});

describe('number fields', () => {
  it.each([
    ['30', SIDEBAR_FONT_RANGE, { value: 18, clamped: true }],
    ['11', SIDEBAR_FONT_RANGE, { value: 12, clamped: true }],
    ['14.4', SIDEBAR_FONT_RANGE, { value: 14, clamped: false }],
    ['2000', WIDTH_RANGE, { value: 2000, clamped: false }],
    ['100000', WIDTH_RANGE, { value: 9999, clamped: true }],
    ['', WIDTH_RANGE, undefined],
    ['abc', WIDTH_RANGE, undefined],
  ] as const)('%j is kept as %j', (typed, range, expected) => {
    expect(keepInRange(typed, range)).toEqual(expected);
  });
});

describe('editor-settings changes', () => {
  it('keeps values from the choices and refuses the rest', () => {
    const font = fontFamilyValue(FONT_CHOICES[3].families);
    expect(font).toBe('-apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, sans-serif');
    expect(
      sanitizeEditorChange({ fontFamily: font, fontSize: 20, lineHeight: 2.2, autoSaveMinutes: 0, indentStyle: 'tab' }),
    ).toEqual({
      fontFamily: font,
      fontSize: 20,
      lineHeight: 2.2,
      autoSaveMinutes: 0,
      indentStyle: 'tab',
    });
    expect(
      sanitizeEditorChange({
        fontFamily: 'Comic; }',
        fontSize: 500,
        lineHeight: 9,
        autoSaveMinutes: -3,
        indentStyle: 3,
      }),
    ).toEqual({});
    expect(sanitizeEditorChange({ maxWidth: 20000 })).toEqual({ maxWidth: 9999 });
    expect(sanitizeEditorChange({ maxWidth: 100.4 })).toEqual({ maxWidth: 480 });
  });
});

describe('shortcut display', () => {
  it.each([
    ['Cmd+Shift+P', false, 'Ctrl+Shift+P'],
    ['Cmd+Shift+P', true, '⇧⌘P'],
    ['Ctrl+Alt+Escape', false, 'Ctrl+Alt+Esc'],
    ['', false, ''],
  ])('%s (apple %s) shows as %s', (text, apple, shown) => expect(displayShortcut(text, apple)).toBe(shown));
});
