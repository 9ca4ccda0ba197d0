// The page's folders depend in one direction: components on stores and lib,
// stores on lib, and lib (pure logic, the bridge, editor extensions) on
// nothing of the other two. This check fails when a module imports against
// that direction.
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const src = resolve(dirname(fileURLToPath(import.meta.url)), '../src');
const LAYER = { lib: 0, stores: 1, components: 2 };

function* modules(folder) {
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) yield* modules(path);
    else if (/\.(ts|svelte)$/.test(entry.name) && !/\.test\.ts$/.test(entry.name)) yield path;
  }
}

const layerOf = (path) => LAYER[relative(src, path).split(/[\\/]/)[0]];

const wrong = [];
for (const file of modules(src)) {
  const own = layerOf(file);
  if (own === undefined) continue;
  const text = readFileSync(file, 'utf8');
  const found = [...text.matchAll(/(?:import|export)\s[^'"]*?from\s+['"](\.[^'"]+)['"]|import\(\s*['"](\.[^'"]+)['"]\s*\)/g)];
  for (const spec of found.map((m) => m[1] ?? m[2])) {
    const target = layerOf(resolve(dirname(file), spec));
    const name = relative(src, file);
    if (target !== undefined && target > own) wrong.push(`${name} imports ${spec}`);
  }
}

if (wrong.length > 0) {
  console.error('Imports against the direction components → stores → lib:');
  for (const line of wrong) console.error(`  ${line}`);
  process.exit(1);
}
console.log('imports follow the direction components → stores → lib');
