/** The thirteen colour variables of a theme, in the order themes list them. */
export const THEME_VARIABLES = [
  '--kestrane-bg',
  '--kestrane-bg-secondary',
  '--kestrane-bg-tertiary',
  '--kestrane-text',
  '--kestrane-text-secondary',
  '--kestrane-text-tertiary',
  '--kestrane-accent',
  '--kestrane-border',
  '--kestrane-border-subtle',
  '--kestrane-heading-color',
  '--kestrane-link-color',
  '--kestrane-code-bg',
  '--kestrane-blockquote-border',
] as const;

export type ThemeVariable = (typeof THEME_VARIABLES)[number];

/** A named set of colours; imported themes have ids "typora-" + milliseconds. */
export interface Theme {
  id: string;
  name: string;
  dark: boolean;
  vars: Record<string, string>;
}

function builtIn(id: string, name: string, dark: boolean, colours: readonly string[]): Theme {
  return { id, name, dark, vars: Object.fromEntries(THEME_VARIABLES.map((name, i) => [name, colours[i]])) };
}

/** The six built-in themes, in the order the theme section lists them. */
export const BUILT_IN_THEMES: readonly Theme[] = [
  builtIn('light', 'Light', false, [
    '#fcfcfa',
    '#f4f3ef',
    '#eae8e3',
    '#2c2c2c',
    '#8a8a8a',
    '#b0b0b0',
    '#5b7e9a',
    '#e8e6e1',
    '#f0eeea',
    '#1a1a1a',
    '#5b7e9a',
    '#f0eeea',
    '#d0cec8',
  ]),
  builtIn('dark', 'Dark', true, [
    '#1c1c1e',
    '#232326',
    '#2c2c2f',
    '#d4d4d4',
    '#808080',
    '#5a5a5a',
    '#7ba7c2',
    '#2e2e31',
    '#272729',
    '#e8e8e8',
    '#7ba7c2',
    '#28282b',
    '#3e3e42',
  ]),
  builtIn('sepia', 'Sepia', false, [
    '#f5f0e8',
    '#ebe5d9',
    '#dfd8ca',
    '#3b3228',
    '#8c7e6e',
    '#b3a694',
    '#8b6914',
    '#d8d0c0',
    '#e8e0d2',
    '#2a2118',
    '#7a5c1f',
    '#ebe4d4',
    '#c8bfa8',
  ]),
  builtIn('nord', 'Nord', true, [
    '#2e3440',
    '#3b4252',
    '#434c5e',
    '#d8dee9',
    '#7b88a1',
    '#4c566a',
    '#88c0d0',
    '#3b4252',
    '#353c4a',
    '#eceff4',
    '#88c0d0',
    '#3b4252',
    '#4c566a',
  ]),
  builtIn('github', 'GitHub', false, [
    '#ffffff',
    '#f6f8fa',
    '#eef1f5',
    '#1f2328',
    '#656d76',
    '#8b949e',
    '#0969da',
    '#d0d7de',
    '#e8ecf0',
    '#1f2328',
    '#0969da',
    '#f6f8fa',
    '#d0d7de',
  ]),
  builtIn('dracula', 'Dracula', true, [
    '#282a36',
    '#21222c',
    '#343746',
    '#f8f8f2',
    '#7a7c93',
    '#545669',
    '#bd93f9',
    '#343746',
    '#2e303e',
    '#f8f8f2',
    '#8be9fd',
    '#21222c',
    '#44475a',
  ]),
];

/** The theme every page starts from and falls back to. */
export const LIGHT_THEME: Theme = BUILT_IN_THEMES[0];
