import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import entryDocument from '../../index.html?raw';

// The inline script of the entry document, run as the web view runs it: before
// any module, against the page's local storage and colour-scheme query.
const prepaintSource = (() => {
  const match = /<script>([\s\S]*?)<\/script>/.exec(entryDocument);
  if (!match) throw new Error('the entry document has no inline pre-paint script');
  return match[1];
})();

function runPrepaint(prefersDark: boolean) {
  const original = window.matchMedia;
  window.matchMedia = (query: string) =>
    ({ matches: prefersDark && query === '(prefers-color-scheme: dark)', media: query }) as MediaQueryList;
  try {
    new Function(prepaintSource)();
  } finally {
    window.matchMedia = original;
  }
  const style = document.documentElement.style;
  return { background: style.background, colorScheme: style.colorScheme };
}

function customThemes(value: unknown) {
  localStorage.setItem('kestrane-custom-themes', typeof value === 'string' ? value : JSON.stringify(value));
}

describe('pre-paint theme script', () => {
  beforeEach(() => {
    localStorage.clear();
    document.documentElement.removeAttribute('style');
  });
  afterEach(() => localStorage.clear());

  it('follows the system preference when nothing or an empty id is stored', () => {
    expect(runPrepaint(true)).toEqual({ background: '#1c1c1e', colorScheme: 'dark' });
    expect(runPrepaint(false)).toEqual({ background: '#fcfcfa', colorScheme: 'light' });
    localStorage.setItem('kestrane-theme', '');
    expect(runPrepaint(true).background).toBe('#1c1c1e');
  });

  it.each([
    ['light', '#fcfcfa', 'light'],
    ['dark', '#1c1c1e', 'dark'],
    ['sepia', '#f5f0e8', 'light'],
    ['nord', '#2e3440', 'dark'],
    ['github', '#ffffff', 'light'],
    ['dracula', '#282a36', 'dark'],
  ])('colours the root for the built-in theme %s whatever the system prefers', (id, background, colorScheme) => {
    localStorage.setItem('kestrane-theme', id);
    expect(runPrepaint(id === 'light' || id === 'sepia' || id === 'github')).toEqual({ background, colorScheme });
  });

  it('uses the background and dark flag of the first stored custom theme with that id', () => {
    localStorage.setItem('kestrane-theme', 'typora-1');
    customThemes([
      { id: 'typora-0', dark: false, vars: { '--kestrane-bg': '#111111' } },
      { id: 'typora-1', dark: true, vars: { '--kestrane-bg': '#202020' } },
      { id: 'typora-1', dark: false, vars: { '--kestrane-bg': '#eeeeee' } },
    ]);
    expect(runPrepaint(false)).toEqual({ background: '#202020', colorScheme: 'dark' });

    customThemes([{ id: 'typora-1', vars: { '--kestrane-bg': '#eeeeee' } }]);
    expect(runPrepaint(true)).toEqual({ background: '#eeeeee', colorScheme: 'light' });
  });

  it.each([
    ['a custom theme without a background', [{ id: 'typora-1', dark: true, vars: {} }]],
    ['a custom theme without variables', [{ id: 'typora-1', dark: true }]],
    ['an unknown id', [{ id: 'typora-2', dark: false, vars: { '--kestrane-bg': '#eeeeee' } }]],
    ['invalid JSON', '[{"id": "typora-1",'],
    ['JSON that is not a list', '{"id": "typora-1"}'],
  ])('falls back to the system preference for %s', (_case, stored) => {
    localStorage.setItem('kestrane-theme', 'typora-1');
    customThemes(stored);
    expect(runPrepaint(true)).toEqual({ background: '#1c1c1e', colorScheme: 'dark' });
    expect(runPrepaint(false)).toEqual({ background: '#fcfcfa', colorScheme: 'light' });
  });

  it('does not treat inherited object names as built-in themes', () => {
    localStorage.setItem('kestrane-theme', 'constructor');
    expect(runPrepaint(false)).toEqual({ background: '#fcfcfa', colorScheme: 'light' });
  });

  it('lets no error escape when storage cannot be read', () => {
    vi.stubGlobal('localStorage', {
      getItem() {
        throw new Error('storage disabled');
      },
    });
    try {
      expect(() => runPrepaint(true)).not.toThrow();
      expect(document.documentElement.style.background).toBe('');
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe('pre-paint copy of the built-in backgrounds', () => {
  beforeEach(() => localStorage.clear());

  it('matches the theme table', async () => {
    const { BUILT_IN_THEMES } = await import('./themes');
    for (const theme of BUILT_IN_THEMES) {
      localStorage.setItem('kestrane-theme', theme.id);
      expect(runPrepaint(!theme.dark), theme.id).toEqual({
        background: theme.vars['--kestrane-bg'],
        colorScheme: theme.dark ? 'dark' : 'light',
      });
    }
  });
});
