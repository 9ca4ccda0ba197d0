import { darken, firstColourIn, isCssColour, lighten, luminance } from './colour';
import { THEME_VARIABLES, type Theme } from './theme';

type Declarations = Map<string, string>;

interface Rule {
  selectors: string;
  body: string;
}

/** Innermost `selectors { body }` blocks, comments removed; at-rule wrappers fall away. */
function rulesOf(css: string): Rule[] {
  const text = css.replace(/\/\*[\s\S]*?\*\//g, '');
  const rules: Rule[] = [];
  for (const match of text.matchAll(/([^{}]*)\{([^{}]*)\}/g)) {
    // Statements such as @import end with ";" and are no part of the selector list.
    const selectors = match[1].slice(match[1].lastIndexOf(';') + 1);
    rules.push({ selectors, body: match[2] });
  }
  return rules;
}

function declarationsOf(body: string): [string, string][] {
  const out: [string, string][] = [];
  for (const piece of body.split(';')) {
    const colon = piece.indexOf(':');
    if (colon < 0) continue;
    const name = piece.slice(0, colon).trim();
    const value = piece
      .slice(colon + 1)
      .replace(/!\s*important\s*$/i, '')
      .trim();
    if (name && value) out.push([name.startsWith('--') ? name : name.toLowerCase(), value]);
  }
  return out;
}

function rootVariables(rules: Rule[]): Declarations {
  const vars: Declarations = new Map();
  for (const rule of rules) {
    if (rule.selectors.trim() !== ':root') continue;
    for (const [name, value] of declarationsOf(rule.body)) if (name.startsWith('--')) vars.set(name, value);
  }
  return vars;
}

const escapeForRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\#]/g, '\\$&');

/**
 * Declarations for `selector`: rules listing it as a whole member of their
 * selector list first (later ones win), then any rule whose selector ends in
 * it right before the block, for properties not yet set.
 */
function selectorDeclarations(rules: Rule[], selector: string): Declarations {
  const found: Declarations = new Map();
  for (const rule of rules) {
    if (!rule.selectors.split(',').some((member) => member.trim() === selector)) continue;
    for (const [name, value] of declarationsOf(rule.body)) found.set(name, value);
  }
  const endsWithSelector = new RegExp(`(?:^|[\\s>+~,}])${escapeForRegExp(selector)}\\s*$`);
  for (const rule of rules) {
    if (!endsWithSelector.test(rule.selectors)) continue;
    for (const [name, value] of declarationsOf(rule.body)) if (!found.has(name)) found.set(name, value);
  }
  return found;
}

/**
 * Turns a Typora theme style sheet into a theme: reads its root variables and
 * the rules of a few selectors, and derives the thirteen colours. Only values
 * that are plain colours are taken from the text; anything else counts as
 * absent, so the result is always safe to write into a style sheet.
 */
export function importTyporaTheme(css: string, name: string, now: number = Date.now()): Theme {
  const rules = rulesOf(css);
  const root = rootVariables(rules);
  const of = (selector: string) => selectorDeclarations(rules, selector);
  const body = of('body');
  const write = of('#write');
  const h1 = of('h1');
  const a = of('a');
  const code = of('code');
  const pre = of('pre');
  const blockquote = of('blockquote');

  const resolve = (value: string) =>
    value.replace(/var\(\s*(--[\w-]+)\s*\)/g, (whole, variable: string) => root.get(variable) ?? whole);
  const firstWord = (value: string) => value.trim().split(/\s+/)[0] ?? '';
  // The first candidate that is present and, once resolved, a colour.
  const pick = (candidates: (string | undefined)[], shape: (value: string) => string = (v) => v.trim()) => {
    for (const candidate of candidates) {
      if (candidate === undefined) continue;
      const value = shape(resolve(candidate));
      if (isCssColour(value)) return value;
    }
    return undefined;
  };

  const bg =
    pick(
      [
        root.get('--bg-color'),
        root.get('--body-color'),
        body.get('background-color'),
        body.get('background'),
        write.get('background-color'),
        write.get('background'),
      ],
      firstWord,
    ) ?? '#ffffff';
  const text = pick([root.get('--text-color'), body.get('color'), write.get('color')]) ?? '#333333';
  const dark = luminance(bg) < 0.4;
  const shade = (lightenBy: number, darkenBy: number) => (dark ? lighten(bg, lightenBy) : darken(bg, darkenBy));

  const accent =
    pick([root.get('--primary-color'), root.get('--select-text-bg-color'), a.get('color')]) ??
    (dark ? '#7ba7c2' : '#5b7e9a');
  const quoteBorder = blockquote.get('border-left');
  const quoteColour = quoteBorder === undefined ? undefined : pick([firstColourIn(resolve(quoteBorder))]);
  const border = quoteColour ?? pick([root.get('--border-color')]) ?? shade(0.12, 0.1);

  const colours = [
    bg,
    pick([root.get('--side-bar-bg-color')]) ?? shade(0.05, 0.03),
    shade(0.1, 0.06),
    text,
    pick([root.get('--control-text-color')]) ?? (dark ? '#808080' : '#8a8a8a'),
    dark ? '#5a5a5a' : '#b0b0b0',
    accent,
    border,
    shade(0.06, 0.05),
    pick([h1.get('color')]) ?? (dark ? lighten(text, 0.15) : darken(text, 0.15)),
    pick([a.get('color')]) ?? accent,
    pick(
      [code.get('background-color'), code.get('background'), pre.get('background-color'), pre.get('background')],
      firstWord,
    ) ?? shade(0.08, 0.04),
    quoteColour ?? border,
  ];
  return {
    id: `typora-${now}`,
    name,
    dark,
    vars: Object.fromEntries(THEME_VARIABLES.map((variable, i) => [variable, colours[i]])),
  };
}
