// @vitest-environment node
// The page's import check on a small tree of each fault it refuses, and on one
// that keeps every rule.
import { describe, expect, it } from 'vitest';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

// @ts-expect-error: a plain script of the build, without types
import { checkImports } from './check-imports.mjs';

const fixtures = join(dirname(fileURLToPath(import.meta.url)), 'fixtures', 'check-imports');
const fixture = (name: string) => join(fixtures, name, 'src');
const check = (name: string) => checkImports(fixture(name)) as string[];

describe('checkImports', () => {
  it('passes a tree that keeps every rule', () => {
    expect(check('clean')).toEqual([]);
  });

  it('refuses the bridge reached by its address outside lib/ipc', () => {
    expect(check('bridgeAddress')).toEqual([
      'components/Raw.svelte:2 reaches the bridge by its address: call commands and the shell through lib/ipc/bindings',
    ]);
  });

  it('refuses an import without `from` against the direction', () => {
    expect(check('bareImport')).toEqual(['lib/setup.ts imports ../stores/window/window.svelte']);
  });

  it('refuses a store built when a lib module loads, and lets tables through', () => {
    expect(check('libStore')).toEqual([
      "lib/editor/cache.svelte.ts:7 builds cache on import: the composition builds the window's stores",
      "lib/editor/cache.svelte.ts:8 builds open on import: the composition builds the window's stores",
    ]);
  });

  it('refuses the whole window taken outside the listed modules', () => {
    expect(check('wholeWindow')).toEqual([
      'components/Panel.svelte:4 takes the whole window: take the part of it its concern needs (stores/window/context.ts) or props',
    ]);
  });
});
