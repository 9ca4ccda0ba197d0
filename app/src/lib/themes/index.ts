export { BUILT_IN_THEMES, LIGHT_THEME, THEME_VARIABLES, type Theme } from './theme';
export * from './themeService';
