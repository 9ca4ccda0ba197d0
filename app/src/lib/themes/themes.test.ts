import { beforeEach, describe, expect, it, vi } from 'vitest';

import { isCssColour, lighten } from './colour';
import { BUILT_IN_THEMES, LIGHT_THEME, THEME_VARIABLES, type Theme } from './theme';
import {
  addCustomTheme,
  applyTheme,
  loadCustomThemes,
  loadThemeId,
  removeCustomTheme,
  resolveTheme,
  saveThemeId,
  themeToCss,
} from './themeService';
import { importTyporaTheme } from './typoraImport';

const v = (theme: Theme, name: string) => theme.vars[`--kestrane-${name}`];

describe('importing a Typora theme', () => {
  it('maps a dark sheet by its root variables, lightening the background', () => {
    const theme = importTyporaTheme(
      ':root {\n  --bg-color: #1e1e1e;\n  --text-color: #dddddd;\n}',
      'Night',
      1700000000000,
    );
    expect(theme).toMatchObject({ id: 'typora-1700000000000', name: 'Night', dark: true });
    expect(v(theme, 'bg')).toBe('#1e1e1e');
    expect(v(theme, 'bg-secondary')).toBe('#292929');
    expect(v(theme, 'text')).toBe('#dddddd');
    expect(v(theme, 'accent')).toBe('#7ba7c2');
    expect(Object.keys(theme.vars)).toEqual([...THEME_VARIABLES]);
  });

  it('gives a light theme with the defaults for a sheet without colours', () => {
    const theme = importTyporaTheme('p { margin: 0 }', 'Plain');
    expect(theme.dark).toBe(false);
    expect([v(theme, 'bg'), v(theme, 'text'), v(theme, 'accent'), v(theme, 'bg-secondary')]).toEqual([
      '#ffffff',
      '#333333',
      '#5b7e9a',
      '#f7f7f7',
    ]);
    expect([v(theme, 'text-secondary'), v(theme, 'text-tertiary'), v(theme, 'link-color')]).toEqual([
      '#8a8a8a',
      '#b0b0b0',
      '#5b7e9a',
    ]);
  });

  it('reads selector rules, var() references, first words and the quote border', () => {
    const css = `
      @import url("fonts.css");
      /* :root { --bg-color: #000000; } */
      :root { --accent: #aa3300; --side-bar-bg-color: #eeeeee; }
      :root { --accent: #bb4400; }
      html, body { background: #fafafa url(paper.png) repeat; color: #222222 }
      #write h1 { color: #111111; }
      h1, h2 { color: #101010; }
      a { color: var(--accent); }
      #write code { background-color: #f0f0f0 }
      blockquote { border-left: 4px solid rgb(200, 100, 50); }
    `;
    const theme = importTyporaTheme(css, 'Paper');
    expect(theme.dark).toBe(false);
    expect(v(theme, 'bg')).toBe('#fafafa');
    expect(v(theme, 'bg-secondary')).toBe('#eeeeee');
    expect(v(theme, 'text')).toBe('#222222');
    expect(v(theme, 'heading-color')).toBe('#101010');
    expect(v(theme, 'accent')).toBe('#bb4400');
    expect(v(theme, 'link-color')).toBe('#bb4400');
    expect(v(theme, 'code-bg')).toBe('#f0f0f0');
    expect(v(theme, 'border')).toBe('rgb(200, 100, 50)');
    expect(v(theme, 'blockquote-border')).toBe('rgb(200, 100, 50)');
  });

  it('takes only plain colours from the sheet, so a crafted value cannot add rules', () => {
    const css = `:root {
      --bg-color: #000000;
      --text-color: #fff</style><script>alert(1)</script><style>;
      --primary-color: url(https://example.com/track.png);
      --border-color: expression(alert(1));
    }
    a { color: #12345z }`;
    const theme = importTyporaTheme(css, 'Crafted');
    for (const value of Object.values(theme.vars)) expect(isCssColour(value), value).toBe(true);
    expect(v(theme, 'text')).toBe('#333333');
    expect(v(theme, 'accent')).toBe('#7ba7c2');
    expect(v(theme, 'border')).toBe(lighten('#000000', 0.12));
    expect(themeToCss(theme)).not.toMatch(/<|url\(|script/);
  });

  it('gives two themes with different ids when the same sheet is imported twice', () => {
    const now = vi.spyOn(Date, 'now').mockReturnValueOnce(1000).mockReturnValueOnce(1001);
    const first = importTyporaTheme('', 'Twice');
    const second = importTyporaTheme('', 'Twice');
    now.mockRestore();
    expect(first.id).not.toBe(second.id);
    expect(second.name).toBe(first.name);
  });
});

describe('colour values', () => {
  it.each([
    ['#fff', true],
    ['#1E1E1E', true],
    ['#11223344', true],
    ['rgb(1, 2, 3)', true],
    ['rgba(1 2 3 / 50%)', true],
    ['hsl(210deg 40% 50%)', true],
    ['Tomato', true],
    ['transparent', true],
    ['#12345', false],
    ['red;', false],
    ['rgb(1,2,3) }', false],
    ['url(x.png)', false],
    ['var(--x)', false],
    ['inherit', false],
    ['rgb(calc(1), 2, 3)', false],
  ])('%s is a colour: %s', (value, expected) => {
    expect(isCssColour(value)).toBe(expected);
  });
});

describe('theme storage and choice', () => {
  beforeEach(() => localStorage.clear());

  it('reads "system" for an absent or empty id and stores the choice', () => {
    expect(loadThemeId()).toBe('system');
    localStorage.setItem('kestrane-theme', '');
    expect(loadThemeId()).toBe('system');
    saveThemeId('sepia');
    expect(localStorage.getItem('kestrane-theme')).toBe('sepia');
    expect(loadThemeId()).toBe('sepia');
  });

  it('keeps imported themes in order and removes every entry of an id', () => {
    const a = importTyporaTheme(':root{--bg-color:#101010}', 'A', 1);
    const b = importTyporaTheme(':root{--bg-color:#f0f0f0}', 'B', 2);
    addCustomTheme(a);
    addCustomTheme(b);
    addCustomTheme(a);
    expect(loadCustomThemes().map((t) => t.name)).toEqual(['A', 'B', 'A']);
    removeCustomTheme(a.id);
    expect(loadCustomThemes()).toEqual([b]);
  });

  it.each([
    ['absent', null],
    ['invalid JSON', '[{'],
    ['not a list', '{"id":"x"}'],
  ])('reads an empty list of imported themes when the value is %s', (_case, stored) => {
    if (stored !== null) localStorage.setItem('kestrane-custom-themes', stored);
    expect(loadCustomThemes()).toEqual([]);
  });

  it('drops stored records without an id and replaces values that are not colours', () => {
    localStorage.setItem(
      'kestrane-custom-themes',
      JSON.stringify([
        { name: 'no id' },
        {
          id: 'typora-5',
          name: 'Odd',
          dark: true,
          vars: { '--kestrane-bg': '#000;}</style>', '--kestrane-text': '#eeeeee', '--x': 'red' },
        },
      ]),
    );
    const [theme, ...rest] = loadCustomThemes();
    expect(rest).toEqual([]);
    expect(theme.vars['--kestrane-bg']).toBe(LIGHT_THEME.vars['--kestrane-bg']);
    expect(theme.vars['--kestrane-text']).toBe('#eeeeee');
    expect(Object.keys(theme.vars)).toEqual([...THEME_VARIABLES]);
  });

  it('resolves "system" by the preference, ids to built-in then imported themes, and unknown ids to light', () => {
    addCustomTheme(importTyporaTheme('', 'Mine', 9));
    expect(resolveTheme('system', () => true).id).toBe('dark');
    expect(resolveTheme('system', () => false).id).toBe('light');
    expect(resolveTheme('nord').vars['--kestrane-bg']).toBe('#2e3440');
    expect(resolveTheme('typora-9').name).toBe('Mine');
    expect(resolveTheme('typora-removed')).toBe(LIGHT_THEME);
  });
});

describe('applying a theme', () => {
  it('sets the variables, the derived ones and the colour scheme, then reports the appearance', () => {
    const root = document.createElement('div');
    root.style.background = '#2e3440';
    const report = vi.fn();
    const dracula = BUILT_IN_THEMES.find((t) => t.id === 'dracula')!;
    applyTheme(dracula, root, report);
    expect(root.style.getPropertyValue('--kestrane-bg')).toBe('#282a36');
    expect(root.style.getPropertyValue('--kestrane-blockquote-border')).toBe('#44475a');
    expect(root.style.getPropertyValue('--kestrane-sidebar-hover')).toBe('color-mix(in srgb, #bd93f9 8%, #21222c)');
    expect(root.style.getPropertyValue('--kestrane-accent-soft')).toBe('color-mix(in srgb, #bd93f9 10%, transparent)');
    expect(root.style.getPropertyValue('--kestrane-editor-bg')).toBe('#282a36');
    expect(root.style.colorScheme).toBe('dark');
    // The first frame's colour gives way to the style sheet's variable.
    expect(root.style.background).toBe('');
    expect(report).toHaveBeenCalledWith(true);
  });

  it('writes a :root block with one line per variable', () => {
    const css = themeToCss(LIGHT_THEME);
    const lines = css.split('\n');
    expect(lines[0]).toBe(':root {');
    expect(lines[1]).toBe('  --kestrane-bg: #fcfcfa;');
    expect(lines.at(-1)).toBe('}');
    expect(lines).toHaveLength(15);
  });
});
