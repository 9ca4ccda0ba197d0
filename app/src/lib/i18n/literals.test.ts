// @vitest-environment node
import { describe, expect, it } from 'vitest';

// Texts a writer reads come from the translation tables. This scan finds
// English written straight into the markup of a component, or into the
// places an editor extension puts text on screen.

const components = import.meta.glob(['/src/**/*.svelte'], { query: '?raw', import: 'default', eager: true }) as Record<
  string,
  string
>;
const modules = import.meta.glob(['/src/**/*.ts', '!/src/**/*.test.ts', '!/src/lib/i18n/**'], {
  query: '?raw',
  import: 'default',
  eager: true,
}) as Record<string, string>;

// Written on purpose: the font sample shows both scripts.
const ALLOWED = new Set(['The quick brown fox jumps over the lazy dog.']);

// A word of at least two letters: single letters are keys and symbols ("B",
// "×"); units after a number ("{size}px") are no words either.
const WORD = /[A-Za-z]{2,}/;
const UNIT = /(?<![A-Za-z])(?:px|pt|em|rem|ms|KB|MB|GB)(?![A-Za-z])/g;
// Character references ("&nbsp;") are no words.
const ENTITY = /&(?:[A-Za-z]+|#\d+|#x[0-9A-Fa-f]+);/g;
const isWords = (text: string) => WORD.test(text.replace(ENTITY, ' ').replace(UNIT, ''));

/** The markup of a component without its script, style, comments and `{…}` expressions. */
function markup(source: string): string {
  let text = source.replace(/<script[\s\S]*?<\/script>|<style[\s\S]*?<\/style>|<!--[\s\S]*?-->/g, '');
  let out = '';
  let depth = 0;
  for (const c of text) {
    if (c === '{') depth++;
    if (depth === 0) out += c;
    if (c === '}' && depth > 0) {
      depth--;
      if (depth === 0) out += '\u0000';
    }
  }
  text = out;
  return text;
}

/** English literals in a component's markup: text between tags and the attributes people read. */
function markupLiterals(source: string): string[] {
  const text = markup(source);
  const found: string[] = [];
  for (const [, between] of text.matchAll(/>([^<>]+)</g)) {
    const words = between.replace(/\u0000/g, ' ').trim();
    if (isWords(words)) found.push(words);
  }
  for (const [, , value] of text.matchAll(/\s(title|placeholder|aria-label|alt|label)="([^"]*)"/g)) {
    const words = value.replace(/\u0000/g, ' ').trim();
    if (isWords(words)) found.push(words);
  }
  return found.filter((words) => !ALLOWED.has(words));
}

/** English literals a module puts on screen: element texts, tooltips and the editor's prompt. */
function moduleLiterals(source: string): string[] {
  const patterns = [
    /\.(?:textContent|innerText|title|placeholder)\s*=\s*(['"`])((?:(?!\1).)*)\1/g,
    /setAttribute\(\s*'(?:aria-label|title|placeholder)'\s*,\s*(['"`])((?:(?!\1).)*)\1/g,
    /\bplaceholder\(\s*(['"`])((?:(?!\1).)*)\1/g,
  ];
  const found: string[] = [];
  for (const pattern of patterns) {
    for (const [, , value] of source.matchAll(pattern)) {
      const words = value.replace(/\$\{[^}]*\}/g, ' ').trim();
      if (isWords(words)) found.push(words);
    }
  }
  return found;
}

describe('texts written into the source', () => {
  it('finds English in markup and in modules, and lets translated and computed texts through', () => {
    expect(
      markupLiterals(`<script>const a = 'Hello';</script>
        <button title="Close panel" aria-label={t('x.close')}>{t('x.ok')} ✕</button>
        <p>Nothing here yet</p><span>{count} · {t('status.words')}</span><option>{size}px</option><style>p { color: red; }</style>`),
    ).toEqual(['Nothing here yet', 'Close panel']);
    expect(
      moduleLiterals(
        "el.textContent = 'No results'; box.textContent = `Mermaid error: ${e}`; row.textContent = item.label; " +
          "b.setAttribute('aria-label', 'Close'); placeholder('Start writing...'); x.textContent = t('a.b'); y.textContent = `${n}`;",
      ),
    ).toEqual(['No results', 'Mermaid error:', 'Close', 'Start writing...']);
  });

  it('has none in the components and editor extensions', () => {
    const found: string[] = [];
    for (const [file, source] of Object.entries(components))
      for (const words of markupLiterals(source)) found.push(`${file}: ${words}`);
    for (const [file, source] of Object.entries(modules))
      for (const words of moduleLiterals(source)) found.push(`${file}: ${words}`);
    expect(found).toEqual([]);
  });
});
