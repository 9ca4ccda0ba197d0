// @vitest-environment node
import { describe, expect, it } from 'vitest';

import { en } from './en';
import { STRING_PARTS } from './parts';
import { partTables } from './testing/tables';

// Every text a module looks up must be loaded before that module can run: the
// entry's table is there from the start, and a part's table is there once a
// `withStrings([...parts], () => import(...))` on every way to the module has
// asked for it. This walks the page's imports (static ones run with their
// importer; a dynamic one adds the parts it names) and finds each module's
// guaranteed parts, then checks the keys the module names against them.

type Sources = Record<string, string>;

const STATIC_IMPORT = /(?:^|[\s;{}])(?:import|export)\s+(type\s+)?(?:[^'";]*?\sfrom\s*)?['"](\.[^'"]+)['"]/gm;
// (A call broken over lines may end its arguments with a comma.)
const WITH_STRINGS =
  /withStrings\(\s*\[([^\]]*)\]\s*,\s*\(\)\s*=>\s*import\(\s*['"](\.[^'"]+)['"]\s*,?\s*\)\s*,?\s*\)/g;
const DYNAMIC_IMPORT = /(typeof\s+)?import\(\s*['"](\.[^'"]+)['"]\s*,?\s*\)/g;
const KEY_LITERAL = /['"`]([\w.-]+)['"`]/g;
const KEY_PREFIX = /`([\w.-]+\.)\$\{/g;

interface Edge {
  to: string;
  parts: string[];
}

function resolveImport(sources: Sources, from: string, spec: string): string | null {
  const parts = from.split('/').slice(0, -1);
  for (const piece of spec.split('/')) {
    if (piece === '..') parts.pop();
    else if (piece !== '.') parts.push(piece);
  }
  const base = parts.join('/');
  return [base, `${base}.ts`, `${base}.svelte.ts`, `${base}/index.ts`].find((path) => path in sources) ?? null;
}

function edgesOf(sources: Sources, file: string): Edge[] {
  const text = sources[file];
  const edges: Edge[] = [];
  const add = (spec: string, parts: string[]) => {
    const to = resolveImport(sources, file, spec);
    if (to) edges.push({ to, parts });
  };
  for (const [, typeOnly, spec] of text.matchAll(STATIC_IMPORT)) if (!typeOnly) add(spec, []);
  const withStrings = new Set<number>();
  for (const match of text.matchAll(WITH_STRINGS)) {
    const parts = [...match[1].matchAll(/['"](\w+)['"]/g)].map((m) => m[1]);
    add(match[2], parts);
    withStrings.add(match.index + match[0].indexOf('import('));
  }
  for (const match of text.matchAll(DYNAMIC_IMPORT)) {
    if (!match[1] && !withStrings.has(match.index)) add(match[2], []);
  }
  return edges;
}

/** For every module reachable from `entry`, the parts loaded on every way to it. */
function guaranteedParts(sources: Sources, entry: string): Map<string, Set<string>> {
  const guaranteed = new Map<string, Set<string>>([[entry, new Set()]]);
  const work = [entry];
  while (work.length > 0) {
    const from = work.pop()!;
    for (const { to, parts } of edgesOf(sources, from)) {
      const offered = new Set([...guaranteed.get(from)!, ...parts]);
      const known = guaranteed.get(to);
      const next = known ? new Set([...known].filter((part) => offered.has(part))) : offered;
      if (!known || next.size < known.size) {
        guaranteed.set(to, next);
        work.push(to);
      }
    }
  }
  return guaranteed;
}

/** The keys of `tableOf` a module names: as a literal, or by a prefix it completes at run time. */
function keysNamed(text: string, tableOf: Map<string, string>): string[] {
  const named = new Set<string>();
  for (const [, literal] of text.matchAll(KEY_LITERAL)) if (tableOf.has(literal)) named.add(literal);
  for (const [, prefix] of text.matchAll(KEY_PREFIX))
    for (const key of tableOf.keys()) if (key.startsWith(prefix)) named.add(key);
  return [...named];
}

/** Each key a module may look up before its table is loaded, as "module: key (table)". */
function textsNotLoaded(sources: Sources, entry: string, tableOf: Map<string, string>, entryTable: string): string[] {
  const found: string[] = [];
  for (const [file, parts] of guaranteedParts(sources, entry)) {
    for (const key of keysNamed(sources[file], tableOf)) {
      const table = tableOf.get(key)!;
      if (table !== entryTable && !parts.has(table))
        found.push(`${file}: ${key} (${table}; loaded: ${[...parts].join(', ') || 'none'})`);
    }
  }
  return found.sort();
}

describe('the check that every text is loaded before it is looked up', () => {
  const tableOf = new Map([
    ['home.title', 'entry'],
    ['panel.title', 'panel'],
    ['panel.row.one', 'panel'],
  ]);
  const check = (sources: Sources) => textsNotLoaded(sources, '/main.ts', tableOf, 'entry');

  it('accepts entry texts anywhere and a part\u2019s texts in what is imported with it', () => {
    expect(
      check({
        '/main.ts':
          "import { t } from './i18n';\nconst open = withStrings(['panel'], () => import('./Panel.svelte'));\nt('home.title');",
        '/i18n.ts': '',
        '/Panel.svelte': "<script>import Row from './Row.svelte'; import('./heavy');</script>{t('panel.title')}",
        '/Row.svelte': "{t(`panel.row.${id}`)} {t('home.title')}",
        '/heavy.ts': "t('panel.title')",
      }),
    ).toEqual([]);
  });

  it('finds a part\u2019s text named in the entry, behind a plain import, or on one way of two', () => {
    expect(
      check({
        '/main.ts':
          "import './Shared.svelte';\nimport('./Lazy.svelte');\nwithStrings(['panel'], () => import('./Panel.svelte'));",
        '/Shared.svelte': "{t('panel.title')}",
        '/Lazy.svelte': '{t(`panel.row.${id}`)}',
        '/Panel.svelte': "<script>import Both from './Both.svelte';</script>",
        '/Both.svelte': "{t('panel.title')}",
      }),
    ).toEqual([
      '/Lazy.svelte: panel.row.one (panel; loaded: none)',
      '/Shared.svelte: panel.title (panel; loaded: none)',
    ]);
    // Also imported without its part: the weaker way counts.
    expect(
      check({
        '/main.ts': "withStrings(['panel'], () => import('./Panel.svelte'));\nimport('./Both.svelte');",
        '/Panel.svelte': "<script>import Both from './Both.svelte';</script>",
        '/Both.svelte': "{t('panel.title')}",
      }),
    ).toEqual(['/Both.svelte: panel.title (panel; loaded: none)']);
  });
});

describe('the page\u2019s texts', () => {
  const sources = import.meta.glob(['/src/**/*.svelte', '/src/**/*.ts', '!/src/**/*.test.ts', '!/src/lib/i18n/**'], {
    query: '?raw',
    import: 'default',
    eager: true,
  }) as Sources;

  const tableOf = new Map<string, string>(Object.keys(en).map((key) => [key, 'entry']));
  for (const part of Object.keys(STRING_PARTS))
    for (const key of Object.keys(partTables[`${part}.en`])) tableOf.set(key, part);

  it('are each in one table only', () => {
    const seen = new Map<string, string>();
    const twice: string[] = [];
    for (const [name, table] of [
      ['entry', en] as const,
      ...Object.entries(partTables).filter(([name]) => name.endsWith('.en')),
    ]) {
      for (const key of Object.keys(table)) {
        if (seen.has(key)) twice.push(`${key}: ${seen.get(key)} and ${name}`);
        seen.set(key, name);
      }
    }
    expect(twice).toEqual([]);
  });

  it('are loaded before any module that names them can run', () => {
    expect(textsNotLoaded(sources, '/src/main.ts', tableOf, 'entry')).toEqual([]);
  });

  it('of the entry\u2019s table are each named by a module that runs without a part', () => {
    const named = new Set<string>();
    for (const [file, parts] of guaranteedParts(sources, '/src/main.ts')) {
      if (parts.size === 0) for (const key of keysNamed(sources[file], tableOf)) named.add(key);
    }
    // Named by screens of different parts (the working layout's panel strip and the new-project
    // dialog; the working layout, the updates and the launcher install), so each may show them.
    const shared = new Set(['template.title', 'dialog.ok']);
    // A key only screens that load on first use name belongs in their part, out of the entry.
    expect(Object.keys(en).filter((key) => !named.has(key) && !shared.has(key))).toEqual([]);
  });

  it('of the native menu are in the entry\u2019s table, there whenever the menu is built', async () => {
    const { MENU_LABEL_KEYS } = await import('../menu/menuBridge');
    expect(Object.values(MENU_LABEL_KEYS).filter((key) => tableOf.get(key) !== 'entry')).toEqual([]);
  });
});
